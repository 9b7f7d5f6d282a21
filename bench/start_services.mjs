// Starts the services the pages start on demand, as the pages would: the vask watches the system
// figures and the downloads, the dock watches flashing windows. For benches that measure the
// program with every service running (bench/idle_cpu.sh). The program must run with the test
// rig's debugging port (VELMOTH_RIG_CDP=1 and the rig's account); the tool leaves the browser
// as it found it.
//
//   node bench/start_services.mjs
import { program_browser, program_page } from "./program_pages.mjs";

const browser = await program_browser();
const page = (path) => program_page(browser, path);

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
