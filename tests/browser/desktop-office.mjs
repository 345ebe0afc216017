// The browser's side of an office with a desktop: 李四 logs on in Chromium, is called by the
// desktop's 张三 and answers, then calls 张三; reads the message 张三 left and leaves one for
// 张三. Each step waits for the desktop's side through files in the folder given, and says when
// it is done the same way.
//   node desktop-office.mjs FOLDER
import { existsSync, writeFileSync } from "node:fs";

const { chromium } = await import(process.env.PLAYWRIGHT_CORE);
const folder = process.argv[2];
const step = (name) => writeFileSync(`${folder}/${name}`, "");
const waitFor = async (name) => {
    for (let tick = 0; tick < 600 && !existsSync(`${folder}/${name}`); ++tick) {
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    if (!existsSync(`${folder}/${name}`)) {
        throw new Error(`the desktop never said ${name}`);
    }
};

const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync"],
});
try {
    const context = await browser.newContext({ ignoreHTTPSErrors: true, locale: "zh-CN" });
    const page = await context.newPage();
    await page.goto(`${process.env.GATEWAY}/`);
    await page.locator("input[name=name]").fill("李四");
    await page.locator("input[name=password]").fill("pw");
    await page.locator("button[type=submit]").click();
    const row = (name) => page.locator("table.online tbody tr").filter({
        has: page.locator("td:first-child", { hasText: new RegExp(`^${name}$`) }),
    });
    await row("张三").waitFor({ timeout: 35000 });
    step("browser-ready");

    await page.locator(".board", { hasText: "张三:你好李四" }).waitFor({ timeout: 30000 });
    await page.locator("input[name=talk]").fill("你好张三");
    await page.locator("input[name=talk]").press("Enter");
    step("browser-replied");

    await waitFor("desktop-home");
    for (let attempt = 0; ; ++attempt) {
        await row("张三").dblclick();
        try {
            await page.waitForFunction(() => document.title.includes("正与张三连接"), null,
                { timeout: 2000 });
            break;
        } catch (error) {
            if (attempt === 10) {
                throw error;
            }
        }
    }
    await page.locator("input[name=talk]").fill("李四打来");
    await page.locator("input[name=talk]").press("Enter");
    step("browser-called");

    // The new-message sign lights with the next answer to the session's poll.
    await waitFor("desktop-left");
    await page.locator("button.sign.lit").waitFor({ timeout: 40000 });
    await page.locator("button.sign.lit").click();
    await page.locator(".board", { hasText: "作者:张三" }).waitFor({ timeout: 10000 });
    await page.locator(".board", { hasText: "明天开会" }).waitFor({ timeout: 1000 });
    await page.getByRole("button", { name: "留言", exact: true }).click();
    await page.locator("form.leave input[name=to]").fill("张三");
    await page.locator("form.leave textarea[name=text]").fill("收到，三楼见");
    await page.getByRole("button", { name: "发送", exact: true }).click();
    await page.getByRole("status").filter({ hasText: "发送成功" }).waitFor({ timeout: 10000 });
    step("browser-left");
    await waitFor("desktop-done");
} finally {
    await browser.close();
}
