// Whole-program figures of the web-view shell: the round trip of a trivial command from a
// page to native code and back, how long a 16 MB call from one window holds up the short calls
// of another, and the resident memory of the program with its browser processes once `bar` and
// `top` are open. The round trip is judged against the browser's own part of it, measured in the
// same run: the same browser binary with the program's flags, bare, its page's binding call
// answered at once over the debugging pipe by a host that does nothing else.
//
//   node bench/webview_bridge.mjs [path/to/velmoth]    (default build/velmoth)
//
// Starts the program in a fresh stand-in machine with the test rig and the test commands on,
// attaches playwright-core (from tests/e2e/node_modules) to its browser, measures, quits it.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { install_poster, program_browser, program_page, sleep, start_program } from "./program_pages.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const exe = process.argv[2] ?? join(root, "build", "velmoth");
const calls = Number(process.env.BENCH_CALLS ?? 5000);

// Every process under `pid` (the program, its browser and the browser's helpers).
function tree(pid) {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const walk = (p) => {
    out.push(p);
    for (const c of children.get(p) ?? []) walk(c);
  };
  walk(pid);
  return out;
}

function memory(pid) {
  let rss = 0,
    pss = 0,
    renderers = 0;
  const kinds = {};
  for (const p of tree(pid)) {
    try {
      const status = readFileSync(`/proc/${p}/status`, "utf8");
      rss += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, "utf8");
      pss += Number(/Pss:\s+(\d+)/.exec(rollup)?.[1] ?? 0);
      // Chromium rewrites its helpers' command lines into one blank-separated text.
      const cmd = readFileSync(`/proc/${p}/cmdline`, "utf8");
      const type = /--type=([\w-]+)/.exec(cmd)?.[1] ?? (p === pid ? "velmoth" : "browser");
      kinds[type] = (kinds[type] ?? 0) + 1;
      if (type === "renderer") renderers += 1;
    } catch {
      // gone meanwhile
    }
  }
  return { rss_mb: rss / 1024, pss_mb: pss / 1024, renderers, kinds };
}

// The program's browser's binary and flags, without its pipe, port, profile and first page.
function browser_args(pid) {
  for (const p of tree(pid)) {
    let args;
    try {
      args = readFileSync(`/proc/${p}/cmdline`, "utf8").split("\0");
    } catch {
      continue;
    }
    if (!args.includes("--remote-debugging-pipe")) continue;
    return args.filter(
      (a) =>
        a !== "" &&
        a !== "--remote-debugging-pipe" &&
        a !== "about:blank" &&
        !a.startsWith("--remote-debugging-port=") &&
        !a.startsWith("--user-data-dir="),
    );
  }
  throw new Error("no browser below the program");
}

// The reference: a bare browser (`args`) with one blank page, whose binding call the bench answers
// at once with Runtime.evaluate over the debugging pipe, `calls` times in the loop the program's
// round trip is measured with. Returns each round trip in ms, as the page timed it.
async function bare_round_trips(args, calls) {
  const dir = mkdtempSync(join(tmpdir(), "velmoth-bare-"));
  const child = spawn(args[0], [...args.slice(1), "--remote-debugging-pipe", `--user-data-dir=${dir}`, "about:blank"], {
    stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"],
  });
  const [to, from] = [child.stdio[3], child.stdio[4]];
  const answers = new Map();
  let bound = () => {};
  let held = Buffer.alloc(0);
  from.on("data", (data) => {
    held = Buffer.concat([held, data]);
    for (let end = held.indexOf(0); end >= 0; end = held.indexOf(0)) {
      const m = JSON.parse(held.subarray(0, end).toString());
      held = held.subarray(end + 1);
      if (m.id !== undefined) answers.get(m.id)?.(m);
      else if (m.method === "Runtime.bindingCalled") bound(m);
    }
  });
  let id = 0;
  const send = (method, params, sessionId) =>
    new Promise((resolve) => {
      const n = ++id;
      answers.set(n, (m) => {
        answers.delete(n);
        resolve(m.result);
      });
      to.write(`${JSON.stringify({ id: n, method, params, ...(sessionId ? { sessionId } : {}) })}\0`);
    });
  try {
    const { targetId } = await send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
    await send("Runtime.enable", {}, sessionId);
    await send("Runtime.addBinding", { name: "__barePost" }, sessionId);
    bound = (m) => {
      if (m.sessionId !== sessionId) return;
      to.write(
        `${JSON.stringify({ id: ++id, method: "Runtime.evaluate", params: { expression: "__bareReply()", contextId: m.params.executionContextId }, sessionId })}\0`,
      );
    };
    const r = await send(
      "Runtime.evaluate",
      {
        expression: `(async (calls) => {
          const call = () => new Promise((resolve) => { window.__bareReply = resolve; window.__barePost("x"); });
          for (let i = 0; i < 200; i++) await call();
          const out = [];
          for (let i = 0; i < calls; i++) {
            const t = performance.now();
            await call();
            out.push(performance.now() - t);
          }
          return out;
        })(${calls})`,
        awaitPromise: true,
        returnByValue: true,
      },
      sessionId,
    );
    return r.result.value;
  } finally {
    child.kill("SIGKILL");
    await new Promise((resolve) => child.once("exit", resolve));
    rmSync(dir, { recursive: true, force: true });
  }
}

const spread = (times) => {
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  return {
    median: at(0.5),
    text: `median ${at(0.5).toFixed(3)} ms, p90 ${at(0.9).toFixed(3)} ms, p99 ${at(0.99).toFixed(3)} ms, max ${times[times.length - 1].toFixed(3)} ms`,
  };
};

const { program, stop } = start_program(exe, { stderr: process.env.BENCH_LOG });
let bare_args;
let ours;
try {
  const browser = await program_browser();
  const find = (path) => program_page(browser, path);
  const bar = await find("/index.html");
  const top = await find("/top.html");

  // Each page gets `window.__benchCall(cmd, args)`, a call whose answer bypasses the page's own
  // handling; `__benchDone()` gives the page its bridge back.
  const install = () => {
    const bridge = window.__velmoth;
    const own = bridge.reply;
    const pending = new Map();
    bridge.reply = (id, ok, payload) => {
      const p = pending.get(id);
      if (!p) return own.call(bridge, id, ok, payload);
      pending.delete(id);
      p(payload);
    };
    let id = 1e9;
    window.__benchCall = (cmd, args) =>
      new Promise((resolve) => {
        const n = ++id;
        pending.set(n, resolve);
        window.__benchPost(JSON.stringify({ id: n, cmd, args }));
      });
    // A call given as its text's parts (`parts(id)`), for a text too long to make in one task.
    window.__benchCallParts = (parts) =>
      new Promise((resolve) => {
        const n = ++id;
        pending.set(n, resolve);
        window.__benchPost(parts(n));
      });
    window.__benchDone = () => {
      bridge.reply = own;
    };
  };
  // Posted as the page bridge posts.
  for (const page of [bar, top]) {
    await install_poster(page);
    await page.evaluate(install);
  }

  const times = await bar.evaluate(async (calls) => {
    const call = window.__benchCall;
    for (let i = 0; i < 200; i++) await call("test_echo", {}); // warm up
    const out = [];
    for (let i = 0; i < calls; i++) {
      const t = performance.now();
      await call("test_echo", {});
      out.push(performance.now() - t);
    }
    return out;
  }, calls);
  ours = spread(times);
  console.log(`round trip of test_echo, ${calls} calls: ${ours.text}`);
  bare_args = browser_args(program.pid);

  // A 16 MB call from one window while the other makes short calls: the longest of those is
  // how long the long call held them up.
  const [short, long] = await Promise.all([
    top.evaluate(async () => {
      const out = [];
      const end = performance.now() + 1500;
      while (performance.now() < end) {
        const t = performance.now();
        await window.__benchCall("test_echo", {});
        out.push(performance.now() - t);
      }
      return out;
    }),
    bar.evaluate(async () => {
      await new Promise((r) => setTimeout(r, 300));
      // Made of parts that need no escaping: JSON.stringify of a 16 MB string holds the
      // renderer every page shares for 100-300 ms, the bench's own work and not the program's.
      const mib = "x".repeat(1 << 20);
      const parts = (n) => [`{"id":${n},"cmd":"bench_no_such_command","args":{"s":"`, ...Array(16).fill(mib), '"}}'];
      const t = performance.now();
      await window.__benchCallParts(parts);
      return performance.now() - t;
    }),
  ]);
  short.sort((a, b) => a - b);
  console.log(
    `beside a 16 MB call from another window (answered in ${long.toFixed(1)} ms): ${short.length} short calls, median ${short[short.length >> 1].toFixed(3)} ms, longest ${short[short.length - 1].toFixed(1)} ms`,
  );
  for (const p of [bar, top]) await p.evaluate(() => window.__benchDone());

  await browser.close().catch(() => {});
  await sleep(2000); // let the tool's own session settle before measuring
  const m = memory(program.pid);
  console.log(
    `resident memory with bar and top open: RSS ${m.rss_mb.toFixed(1)} MB (proportional ${m.pss_mb.toFixed(1)} MB), renderer processes ${m.renderers}, processes ${JSON.stringify(m.kinds)}`,
  );
} finally {
  await stop();
}
// The reference, with the program gone.
if (bare_args) {
  const bare = spread(await bare_round_trips(bare_args, calls));
  console.log(`the bare browser's own round trip (binding out, Runtime.evaluate back), ${calls} calls: ${bare.text}`);
  console.log(`ratio of the medians, program to bare: ${(ours.median / bare.median).toFixed(2)}`);
}
