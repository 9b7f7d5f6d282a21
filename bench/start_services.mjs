// Starts the services the pages start on demand, as the pages would: the vask watches the system
// figures and the downloads, the dock watches flashing windows. For benches that measure the
// program with every service running (bench/idle_cpu.sh). The program must run with the test
// rig's debugging port (VELMOTH_RIG_CDP=1 and the rig's account); the tool leaves the browser
// as it found it.
//
//   node bench/start_services.mjs
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const { chromium } = createRequire(join(root, "tests", "e2e", "package.json"))("playwright-core");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let browser;
for (let i = 0; i < 300 && !browser; i++) {
  try {
    browser = await chromium.connectOverCDP("http://127.0.0.1:9222");
  } catch {
    await sleep(100);
  }
}
if (!browser) throw new Error("the program's browser did not come up");

async function page(path) {
  for (let i = 0; i < 300; i++) {
    const p = browser
      .contexts()
      .flatMap((c) => c.pages())
      .find((x) => x.url().endsWith(path));
    if (p && (await p.evaluate(() => document.readyState === "complete").catch(() => false))) return p;
    await sleep(100);
  }
  throw new Error(`no page ${path}`);
}

// Calls each command from the page, one after the other, and answers their replies.
async function calls(p, list) {
  return p.evaluate(async (list) => {
    const bridge = window.__velmoth;
    const own = bridge.reply;
    const pending = new Map();
    bridge.reply = (id, ok, payload) => {
      const resolve = pending.get(id);
      if (!resolve) return own.call(bridge, id, ok, payload);
      pending.delete(id);
      resolve({ ok, payload });
    };
    const out = [];
    let id = 2e9;
    for (const [cmd, args] of list) {
      const n = ++id;
      out.push(
        await new Promise((resolve) => {
          pending.set(n, resolve);
          window.__velmothPost(JSON.stringify({ id: n, cmd, args }));
        }),
      );
    }
    bridge.reply = own;
    return out;
  }, list);
}

const top = await page("/top.html");
const bar = await page("/index.html");
const answers = [
  ...(await calls(top, [
    ["sysstat_watch", { mode: 6 }],
    ["watch_downloads", {}],
  ])),
  ...(await calls(bar, [["watch_flash", {}]])),
];
for (const a of answers) if (!a.ok) console.error(`a service did not start: ${JSON.stringify(a.payload)}`);
await browser.close().catch(() => {});
