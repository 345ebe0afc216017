// The browser client as a user meets it, in Debian's Chromium: log-on, the list, calls with
// talk lines between two browser users, a reload, and what a forged cookie, a page of another
// site, a malformed frame and markup in a remark get.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { connect } from "node:net";
import { chromium } from "playwright-core";

const gateway = process.env.GATEWAY;
const elsewhere = process.env.ELSEWHERE;
let browser;

before(async () => {
    browser = await chromium.launch({
        executablePath: process.env.CHROMIUM,
        args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync"],
    });
});
after(async () => {
    await browser?.close();
});

// A new browser (its own cookies) with the gateway's page open.
async function desk() {
    const context = await browser.newContext({ ignoreHTTPSErrors: true, locale: "zh-CN" });
    const page = await context.newPage();
    page.on("dialog", (dialog) => {
        throw new Error(`a dialog opened: ${dialog.message()}`);
    });
    await page.goto(`${gateway}/`);
    return { context, page };
}

async function logOn(page, name) {
    await page.locator("input[name=name]").fill(name);
    await page.locator("input[name=password]").fill("pw");
    await page.locator("button[type=submit]").click();
    await rowOf(page, name).waitFor({ timeout: 5000 });
}

async function callUntilConnected(page, name) {
    for (let attempt = 0; attempt < 10; ++attempt) {
        await rowOf(page, name).dblclick();
        try {
            await page.waitForFunction((callee) => document.title.includes(`正与${callee}连接`), name,
                { timeout: 2000 });
            return;
        } catch {
            // Not yet: called again.
        }
    }
    throw new Error(`never connected to ${name}`);
}

function rowOf(page, name) {
    return page.locator("table.online tbody tr").filter({
        has: page.locator("td:first-child", { hasText: new RegExp(`^${name}$`) }),
    });
}

// First, while no session stands: the first session's hub takes the first port of the range.
test("a caller proving no name is asked about in the page, and the answer is no by default", async () => {
    const { context, page } = await desk();
    await logOn(page, "amy");
    // Only once the session's certificate stands does its hub ask about callers that prove
    // nothing (before, it takes them as an older client's hub does): called until it asks.
    const question = page.getByRole("alertdialog").filter({ hasText: "mallory" });
    let caller;
    const heard = [];
    for (let attempt = 0; attempt < 20; ++attempt) {
        caller?.destroy();
        heard.length = 0;
        caller = connect(20000, "127.0.0.1");
        caller.on("data", (bytes) => heard.push(bytes.toString("latin1")));
        await new Promise((resolve) => caller.on("connect", resolve));
        caller.write("Invite:mallory");
        try {
            await question.waitFor({ timeout: 500 });
            break;
        } catch {
            // Taken without a question: not certified yet.
        }
    }
    await question.waitFor({ timeout: 1000 });
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "否");
    await page.keyboard.press("Enter");
    await question.waitFor({ state: "detached", timeout: 5000 });
    for (let tick = 0; tick < 50 && !heard.join("").includes("Refuse"); ++tick) {
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.ok(heard.join("").includes("Refuse"), `the caller heard ${JSON.stringify(heard)}`);
    caller.destroy();
    await context.close();
});

test("a browser user logs on and is listed", async () => {
    const { context, page } = await desk();
    await logOn(page, "amy");
    assert.equal(await page.title(), "Kelvam-amy");
    await context.close();
});

test("a newcomer registers in the page, in Chinese, and logs on", async () => {
    const { context, page } = await desk();
    await page.getByRole("button", { name: "注册" }).click();
    await page.locator("input[name=name]").fill("王小明");
    await page.locator("input[name=password]").fill("pw");
    await page.locator("input[name=again]").fill("pw");
    await page.locator("input[name=remark]").fill("二楼");
    await page.getByRole("button", { name: "确定" }).click();
    await page.getByRole("alert").filter({ hasText: "注册成功" }).waitFor({ timeout: 10000 });
    await page.getByRole("button", { name: "返回登录" }).click();
    await logOn(page, "王小明");
    assert.equal(await rowOf(page, "王小明").locator("td").nth(2).textContent(), "二楼");
    await context.close();
});

test("two browser users call each other and trade talk lines both ways", async () => {
    const amy = await desk();
    const bob = await desk();
    await logOn(amy.page, "amy");
    await logOn(bob.page, "bob");
    await rowOf(amy.page, "bob").waitFor({ timeout: 35000 });
    // Until the server has told where bob's hub listens (his first poll, a second after his
    // log-on), a call tries the usual port and goes nowhere: the user calls again.
    await callUntilConnected(amy.page, "bob");
    const say = async (desk, text) => {
        await desk.page.locator("input[name=talk]").fill(text);
        await desk.page.locator("input[name=talk]").press("Enter");
    };
    await say(amy, "你好 bob");
    await bob.page.locator(".board", { hasText: "amy:你好 bob" }).waitFor({ timeout: 10000 });
    await say(bob, "你好 amy");
    await amy.page.locator(".board", { hasText: "bob:你好 amy" }).waitFor({ timeout: 10000 });
    await amy.context.close();
    await bob.context.close();
});

test("a reloaded page finds its session again", async () => {
    const { context, page } = await desk();
    await logOn(page, "amy");
    await page.reload();
    await rowOf(page, "amy").waitFor({ timeout: 10000 });
    assert.equal(await page.locator("form.logon").count(), 0);
    await context.close();
});

test("a forged cookie gets the log-on form and nothing of anyone's session", async () => {
    const { context, page } = await desk();
    await logOn(page, "amy");
    const other = await browser.newContext({ ignoreHTTPSErrors: true });
    await other.addCookies([{ name: "kelvam", value: "A".repeat(43), url: gateway, secure: true }]);
    const forged = await other.newPage();
    await forged.goto(`${gateway}/`);
    await forged.locator("form.logon").waitFor({ timeout: 10000 });
    assert.equal(await forged.locator("table.online").count(), 0);
    await other.close();
    await context.close();
});

test("the cookie is out of the page's reach", async () => {
    const { context, page } = await desk();
    await logOn(page, "amy");
    const cookies = await context.cookies(gateway);
    const session = cookies.find((cookie) => cookie.name === "kelvam");
    assert.ok(session, "no session cookie");
    assert.equal(session.httpOnly, true);
    assert.equal(session.secure, true);
    assert.equal(session.sameSite, "Strict");
    assert.equal(await page.evaluate(() => document.cookie), "");
    await context.close();
});

test("a page of another site gets no WebSocket to the gateway", async () => {
    const context = await browser.newContext({ ignoreHTTPSErrors: true });
    const page = await context.newPage();
    await page.goto(`${elsewhere}/`);
    const outcome = await page.evaluate(
        (url) =>
            new Promise((resolve) => {
                const socket = new WebSocket(url);
                const heard = [];
                socket.onmessage = (event) => heard.push(event.data);
                socket.onopen = () => setTimeout(() => resolve({ opened: true, heard }), 1000);
                socket.onerror = () => resolve({ opened: false, heard });
            }),
        `${gateway.replace("https", "wss")}/ws`,
    );
    assert.deepEqual(outcome, { opened: false, heard: [] });
    await context.close();
});

test("a malformed frame from a page is answered and changes nothing", async () => {
    const { context, page } = await desk();
    await logOn(page, "amy");
    const answers = await page.evaluate(
        (url) =>
            new Promise((resolve) => {
                const socket = new WebSocket(url);
                const heard = [];
                socket.onmessage = (event) => {
                    const message = JSON.parse(event.data);
                    if (message.t === "error") {
                        heard.push(message.text);
                    }
                    if (heard.length === 2) {
                        resolve(heard);
                    }
                };
                socket.onopen = () => {
                    socket.send("not json at all");
                    socket.send(JSON.stringify({ t: "dial", name: "nobody here" }));
                };
            }),
        `${gateway.replace("https", "wss")}/ws`,
    );
    assert.deepEqual(answers, ["网关无法理解页面发来的消息", "对方不在在线列表中"]);
    await rowOf(page, "amy").waitFor({ timeout: 5000 });
    await context.close();
});

test("markup in a colleague's remark is shown as the text it is", async () => {
    const mallory = await desk();
    await logOn(mallory.page, "mallory");
    const amy = await desk();
    await logOn(amy.page, "amy");
    const row = rowOf(amy.page, "mallory");
    await row.waitFor({ timeout: 35000 });
    assert.equal(await row.locator("td").nth(2).textContent(), "<b>boss</b><img src=x onerror=alert(1)>");
    assert.equal(await amy.page.locator("table.online img, table.online b").count(), 0);
    await mallory.context.close();
    await amy.context.close();
});
