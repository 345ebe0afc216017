// A new browser's first visit to the gateway, on loopback: the bytes the page's files take on
// the wire and the time from the navigation to a log-on form that takes input, over 20 visits,
// each in a fresh browser context (nothing cached).
//   run through tests/browser/browser-e2e.sh (bench/page-load.sh)
const { chromium } = await import(process.env.PLAYWRIGHT_CORE);
const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync"],
});
const times = [];
let bytes = 0;
for (let visit = 0; visit < 20; ++visit) {
    const context = await browser.newContext({ ignoreHTTPSErrors: true });
    const page = await context.newPage();
    let received = 0;
    page.on("response", async (response) => {
        const length = Number((await response.allHeaders())["content-length"] ?? 0);
        received += length;
    });
    const start = performance.now();
    await page.goto(`${process.env.GATEWAY}/`);
    await page.locator("input[name=name]").waitFor({ state: "visible" });
    await page.locator("input[name=name]").fill("x");
    times.push(performance.now() - start);
    bytes = received;
    await context.close();
}
await browser.close();
times.sort((a, b) => a - b);
const at = (share) => times[Math.min(times.length - 1, Math.floor(share * times.length))];
console.log(`page bytes on the wire (bodies, uncompressed): ${bytes}`);
console.log(`to a log-on form taking input: median ${at(0.5).toFixed(1)} ms, ` +
    `p95 ${at(0.95).toFixed(1)} ms, max ${times[times.length - 1].toFixed(1)} ms (${times.length} visits)`);
