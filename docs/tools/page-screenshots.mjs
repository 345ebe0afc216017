// The browser client's pictures, into the folder given: its log-on form, and amy in a call with
// bob after a line each way.
const { chromium } = await import(process.env.PLAYWRIGHT_CORE);

const folder = process.argv[2];
const gateway = process.env.GATEWAY;
const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync"],
});
const desk = async () => {
    const context = await browser.newContext({
        ignoreHTTPSErrors: true,
        locale: "zh-CN",
        viewport: { width: 760, height: 420 },
    });
    const page = await context.newPage();
    await page.goto(`${gateway}/`);
    await page.locator("form.logon").waitFor();
    return page;
};
const logOn = async (page, name) => {
    await page.locator("input[name=name]").fill(name);
    await page.locator("input[name=password]").fill("pw");
    await page.locator("button[type=submit]").click();
    await page.locator("table.online td", { hasText: name }).first().waitFor();
};
const say = async (page, text) => {
    await page.locator("input[name=talk]").fill(text);
    await page.locator("input[name=talk]").press("Enter");
};

const amy = await desk();
await amy.locator("input[name=name]").fill("amy");
await amy.screenshot({ path: `${folder}/page-logon.png` });
await logOn(amy, "amy");
const bob = await desk();
await logOn(bob, "bob");
const bobRow = amy.locator("table.online tr", { hasText: "bob" });
await bobRow.waitFor({ timeout: 35000 });
for (let attempt = 0; attempt < 10; ++attempt) {
    await bobRow.dblclick();
    try {
        await amy.waitForFunction(() => document.title.includes("正与bob连接"), null, { timeout: 2000 });
        break;
    } catch {
        // The server has not told bob's hub yet: called again.
    }
}
await say(amy, "你好，bob，今天的会在三楼");
await bob.locator(".board", { hasText: "amy:你好" }).waitFor();
await say(bob, "好的，我马上到");
await amy.locator(".board", { hasText: "bob:好的" }).waitFor();
await amy.locator("input[name=talk]").fill("");
await amy.screenshot({ path: `${folder}/page-call.png` });
await browser.close();
