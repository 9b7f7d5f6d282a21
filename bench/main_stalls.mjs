// The main thread's longest stall at scale: while the vask calls test_echo every 10 ms, the dock
// page calls what grows with the user's data (agents_state over 10,000 recent transcripts,
// shelf_list over 10,000 shelf items, the first windows_list after 10,000 windows were opened)
// and sends huge arguments (save_config, set_prefs and set_hotkeys with about 16 MB each, and a
// call of 100,000 keys). Every echo should come back within 50 ms. Prints each step's time, the
// echoes' median and worst round trip, and the load average.
//
// An echo crosses the pages' renderer, which every window of the program shares, so a page busy
// in its own script (the bench building a 16 MB argument, the dock reading a 2 MB list) delays
// the other page's echoes whatever the program does. The main thread itself is timed apart:
// every 10 ms the desk sends the dock's window a message (the desk's `ping`), which the main
// thread takes only between two pieces of work; its wait is the stall any caller meets there.
//
//   node bench/main_stalls.mjs [path/to/velmoth]    (default build/velmoth)
//   BENCH_COUNT=1000 node bench/main_stalls.mjs     (transcripts, shelf items and windows)
//   BENCH_WINDOWS=1000 node bench/main_stalls.mjs   (windows only)
//   BENCH_PERF=main.data node bench/main_stalls.mjs  (also records the main thread with perf)
//   BENCH_TRACE=trace.json node bench/main_stalls.mjs (also records the browser's trace of the
//                                                      measured steps, for the Performance panel;
//                                                      BENCH_TRACE_CATEGORIES=a,b sets its categories)
//   BENCH_PROFILE=prefix node bench/main_stalls.mjs   (also writes prefix-bar.cpuprofile and
//                                                      prefix-top.cpuprofile: the pages' scripts)
//
// Starts the program in a fresh stand-in machine with the test rig and the test commands on,
// attaches playwright-core (from tests/e2e/node_modules) to its browser, measures, quits it.
import { spawn } from "node:child_process";
import { mkdirSync, utimesSync, writeFileSync } from "node:fs";
import { createConnection } from "node:net";
import { availableParallelism, loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { install_poster, program_browser, program_page, sleep, start_program } from "./program_pages.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const exe = process.argv[2] ?? join(root, "build", "velmoth");
const count = Number(process.env.BENCH_COUNT ?? 10000);
const windows = Number(process.env.BENCH_WINDOWS ?? count);

// The user's data, written before the program starts: recent Claude Code transcripts, 100 to a
// project, all written in the last minutes, and shelf items, newest first, none used yet (so
// every one is listed).
function write_data(work) {
  const home = join(work, "home");
  const local = join(work, "AppData", "Local");
  mkdirSync(home, { recursive: true });
  const now = Date.now();
  for (let i = 0; i < count; i++) {
    const folder = join(home, ".claude", "projects", `C--work-project-${Math.floor(i / 100)}`);
    if (i % 100 === 0) mkdirSync(folder, { recursive: true });
    const file = join(folder, `session-${i}.jsonl`);
    writeFileSync(
      file,
      `{"type":"user","cwd":"C:\\\\work\\\\project-${Math.floor(i / 100)}","message":{"content":"Task ${i}"}}\n` +
        (i % 2
          ? `{"type":"assistant","message":{"stop_reason":"tool_use","content":[{"type":"tool_use","name":"Bash","input":{"command":"make ${i}"}}]}}\n`
          : `{"type":"assistant","message":{"stop_reason":"end_turn"}}\n`),
    );
    const t = (now - 60_000 - i * 10) / 1000;
    utimesSync(file, t, t);
  }
  const shelf = join(local, "VelMoth", "shelf");
  for (let i = 0; i < count; i++) {
    const added = now - 1000 * (i + 1);
    const id = `${added.toString(16)}-${i.toString(16)}`;
    const name = ["report.pdf", "shot.png", "notes.txt"][i % 3];
    mkdirSync(join(shelf, id), { recursive: true });
    writeFileSync(join(shelf, id, name), "held");
    writeFileSync(
      join(shelf, id, ".meta.json"),
      JSON.stringify({ id, name, size: 4, added, pinned: false, used: null }),
    );
  }
}

const { program, env, stop } = start_program(exe, {
  prefix: "velmoth-stalls-",
  env: (work) => ({ USERPROFILE: join(work, "home") }),
  prepare: write_data,
  stderr: process.env.BENCH_LOG,
});
const machine = env.LARKSPAN_STANDIN;

// One request to the desk's control endpoint.
function desk(request) {
  return new Promise((resolve, reject) => {
    const socket = createConnection(join(machine, "desk", "control.sock"));
    let answer = "";
    socket.on("connect", () => socket.end(JSON.stringify(request)));
    socket.on("data", (d) => (answer += d));
    socket.on("end", () => resolve(answer ? JSON.parse(answer) : {}));
    socket.on("error", reject);
  });
}

// Calls from a page, posted as the page bridge posts: each answered with its round trip in
// milliseconds.
async function install(page) {
  await install_poster(page);
  await page.evaluate(() => {
    const bridge = window.__velmoth;
    const own = bridge.reply;
    const pending = new Map();
    bridge.reply = (id, ok, payload) => {
      const p = pending.get(id);
      if (!p) return own.call(bridge, id, ok, payload);
      pending.delete(id);
      p({ ok, payload });
    };
    let id = 1e9;
    // A call's text (or its parts, see __benchPost) under the id it was made with.
    window.__benchId = () => ++id;
    window.__benchSend = (n, text) =>
      new Promise((resolve) => {
        const t = performance.now();
        pending.set(n, (r) => resolve({ ...r, ms: performance.now() - t }));
        window.__benchPost(text);
      });
    window.__benchCall = (cmd, args) => {
      const n = window.__benchId();
      return window.__benchSend(n, JSON.stringify({ id: n, cmd, args }));
    };
  });
}

// BENCH_LOG=file keeps the program's standard error (its log and any crash report).
const perf = process.env.BENCH_PERF
  ? spawn("perf", ["record", "-q", "-F", "999", "-g", "-t", String(program.pid), "-o", process.env.BENCH_PERF], {
      stdio: "ignore",
    })
  : null;
try {
  const browser = await program_browser();
  const find = (path) => program_page(browser, path);
  const bar = await find("/index.html");
  const top = await find("/top.html");
  await install(bar);
  await install(top);
  // The pages' own start (their modules, first layouts and first data) runs long tasks on the
  // renderer they share for a second or two after they have loaded: the measuring begins once
  // that renderer has gone a second without a task over 50 ms (at most 15 s), so that the idle
  // step is a baseline and the start is not counted as the data's doing.
  const settled = await top.evaluate(
    () =>
      new Promise((resolve) => {
        const begun = performance.now();
        let last = begun;
        new PerformanceObserver((list) => {
          for (const e of list.getEntries()) last = Math.max(last, e.startTime + e.duration);
        }).observe({ type: "longtask", buffered: true });
        const check = () => {
          const now = performance.now();
          if (now - last >= 1000 || now - begun >= 15000) resolve(Math.round(now - begun));
          else setTimeout(check, 100);
        };
        check();
      }),
  );

  // The second window: one echo every 10 ms, each timed on its own (a stalled thread shows as
  // the echoes sent while it stalled coming back late). The tick comes from a worker where the
  // page may start one, else from the page's own timer (the program's pages are in sight, so
  // their timers are not slowed; a loop of messages would keep the renderer every page shares
  // busy and slow every other page's work).
  const ticker = await top.evaluate(async () => {
    window.__echoes = [];
    const echo = () => {
      const sent = Date.now();
      window.__benchCall("test_echo", { sent }).then((r) => window.__echoes.push({ sent, ms: r.ms }));
    };
    const worker = await new Promise((resolve) => {
      try {
        const source = "setInterval(() => postMessage(0), 10)";
        const w = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
        w.onerror = () => resolve(null);
        w.onmessage = () => {
          w.onmessage = echo;
          resolve(w);
        };
      } catch {
        resolve(null);
      }
    });
    if (worker) {
      window.__stopEchoes = () => worker.terminate();
      return "worker";
    }
    let on = true;
    const tick = () => {
      if (!on) return;
      echo();
      setTimeout(tick, 10);
    };
    tick();
    window.__stopEchoes = () => (on = false);
    return "timer";
  });
  const echoesSince = (from) =>
    top.evaluate((from) => window.__echoes.filter((e) => e.sent >= from).map((e) => e.ms), from);

  const step = async (name, run) => {
    const from = Date.now();
    const detail = await run();
    await sleep(200); // the echoes sent meanwhile come back
    const ms = (await echoesSince(from)).sort((a, b) => a - b);
    const main = Math.max(0, ...pingsSince(from));
    const s = { name, took: Date.now() - from - 200, worst: ms.at(-1) ?? 0, echoes: ms.length, detail };
    // Printed as it ends, so that a run cut short keeps what it measured.
    console.log(
      `${s.name.padEnd(28)} ${String(s.took).padStart(6)} ms  main thread ${main.toFixed(1).padStart(6)} ms  worst echo ${s.worst.toFixed(1).padStart(7)} ms over ${s.echoes}${s.detail ? `  (${s.detail})` : ""}`,
    );
  };
  // A call's answer is counted in the page: carrying megabytes of it back to the bench would
  // stall the pages' thread with the bench's own copying.
  const call = (cmd, args) =>
    bar.evaluate(
      async ([cmd, args]) => {
        const r = await window.__benchCall(cmd, args);
        const items = Array.isArray(r.payload) ? r.payload : (r.payload?.items ?? r.payload?.windows);
        return { ok: r.ok, ms: r.ms, listed: items?.length ?? 0 };
      },
      [cmd, args],
    );
  const huge = (keys, width) => `${keys} keys of ${width} bytes`;
  console.log(`pages ready ${Math.round(performance.now())} ms after the bench started (settled for ${settled} ms)`);
  // The dock's window belongs to the main thread.
  const dock = (await desk({ action: "windows" })).windows.find(
    (w) => w.pid === program.pid && w.class === "VelmothWebView" && w.title === "Velmoth",
  );
  if (!dock) throw new Error("the dock's window is not on the desk");
  const pings = [];
  let pinging = true;
  const pinger = (async () => {
    while (pinging) {
      const sent = Date.now();
      const r = await desk({ action: "ping", hwnd: dock.hwnd, timeout_ms: 60_000 });
      if (!r.ok) throw new Error(`ping: ${r.error}`);
      pings.push({ sent, ms: r.us / 1000 });
      await sleep(Math.max(0, 10 - (Date.now() - sent)));
    }
  })();
  const pingsSince = (from) => pings.filter((p) => p.sent >= from).map((p) => p.ms);
  const profiles = [];
  if (process.env.BENCH_PROFILE)
    for (const [name, page] of [
      ["bar", bar],
      ["top", top],
    ]) {
      const cdp = await page.context().newCDPSession(page);
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.start");
      profiles.push([name, cdp]);
    }
  if (process.env.BENCH_TRACE)
    await browser.startTracing(undefined, {
      categories: (process.env.BENCH_TRACE_CATEGORIES ?? "devtools.timeline,toplevel,v8.execute").split(","),
    });
  await step("idle", () => sleep(1000));
  await step(`${windows} windows opened`, async () => {
    for (let i = 0; i < windows; i++)
      await desk({
        action: "open",
        exe: `C:\\Apps\\app${i}.exe`,
        class: "AppWindow",
        title: `Document ${i} - App`,
        rect: { x: i % 800, y: i % 500, w: 640, h: 480 },
      });
  });
  for (const [cmd, args] of [
    ["windows_list", {}],
    ["windows_list", {}],
    ["agents_state", {}],
    ["agents_state", {}],
    ["shelf_list", {}],
    ["shelf_list", {}],
  ])
    await step(cmd, async () => {
      const r = await call(cmd, args);
      return `${r.ok ? "ok" : "error"}, ${r.listed} listed, answered in ${r.ms.toFixed(0)} ms`;
    });
  // The huge arguments are made in the page, so that only the program carries them, a thousand
  // keys a task: made in one, they would hold the thread every page shares for a few hundred
  // milliseconds, the bench's work and not the program's.
  for (const [cmd, key, keys, width] of [
    ["save_config", "cfg", 16_000, 1000],
    ["set_prefs", "prefs", 16_000, 1000],
    ["set_hotkeys", "hotkeys", 16_000, 1000],
    ["set_prefs", "prefs", 100_000, 1],
  ])
    await step(`${cmd} (${huge(keys, width)})`, async () => {
      const r = await bar.evaluate(
        async ([cmd, key, keys, width]) => {
          const channel = new MessageChannel();
          const next_task = () =>
            new Promise((r) => {
              channel.port1.onmessage = r;
              channel.port2.postMessage(0);
            });
          const n = window.__benchId();
          const value = JSON.stringify("x".repeat(width));
          const parts = [`{"id":${n},"cmd":${JSON.stringify(cmd)},"args":{${JSON.stringify(key)}:{`];
          for (let from = 0; from < keys; from += 1000) {
            let part = "";
            for (let i = from; i < Math.min(keys, from + 1000); i++) part += `${i ? "," : ""}"k${i}":${value}`;
            parts.push(part);
            await next_task();
          }
          parts.push("}}}");
          return window.__benchSend(n, parts);
        },
        [cmd, key, keys, width],
      );
      return `${r.ok ? "ok" : `refused (${String(r.payload).slice(0, 60)})`} in ${r.ms.toFixed(0)} ms`;
    });

  await top.evaluate(() => window.__stopEchoes());
  pinging = false;
  await pinger;
  for (const [name, cdp] of profiles)
    writeFileSync(
      `${process.env.BENCH_PROFILE}-${name}.cpuprofile`,
      JSON.stringify((await cdp.send("Profiler.stop")).profile),
    );
  if (process.env.BENCH_TRACE) writeFileSync(process.env.BENCH_TRACE, await browser.stopTracing());
  await sleep(500);
  const spread = (list) => {
    const all = list.sort((a, b) => a - b);
    const at = (q) => all[Math.min(all.length - 1, Math.floor(q * all.length))];
    return `median ${at(0.5).toFixed(1)} ms, p99 ${at(0.99).toFixed(1)} ms, worst ${all.at(-1).toFixed(1)} ms (goal: every one within 50 ms); within 50 ms: ${all.filter((x) => x <= 50).length}`;
  };
  const echoes = await echoesSince(0);
  console.log(`main thread, a sent message every 10 ms, ${pings.length} messages: ${spread(pingsSince(0))}`);
  console.log(`test_echo every 10 ms (ticked by a ${ticker}), ${echoes.length} echoes: ${spread(echoes)}`);
  console.log(
    `load average: ${loadavg()
      .map((x) => x.toFixed(2))
      .join(" ")} on ${availableParallelism()} cores`,
  );
  await browser.close().catch(() => {});
} finally {
  if (perf) {
    perf.kill("SIGINT");
    await new Promise((r) => perf.on("exit", r));
  }
  await stop();
}
