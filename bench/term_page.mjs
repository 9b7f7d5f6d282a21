// The terminal window's figures on the whole program, side by side with the plain emulator
// (xterm.js, fed in a page of the same browser):
//   - throughput: a shell prints a file, then a marker; MB/s until the marker is drawn;
//   - key -> echo drawn: real key presses, from the page's keydown to the frame that draws the
//     echoed character (the shell's echo for ours, the emulator's own echo for the plain one);
//   - the dock's round trip of test_echo while a shell prints 200 MB in the terminal.
//
//   node bench/term_page.mjs [path/to/velmoth]    (default build/velmoth)
//   TERM_BENCH_MB (100), TERM_FLOOD_MB (200), TERM_BENCH_KEYS (200) change the sizes.
//
// Starts the program in a fresh stand-in machine with the test rig and the test commands on,
// attaches playwright-core (from tests/e2e/node_modules) to its browser, measures, quits it.
import { closeSync, openSync, readdirSync, readFileSync, writeSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { program_browser, program_page, sleep, start_program } from "./program_pages.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const exe = process.argv[2] ?? join(root, "build", "velmoth");
const MB = 1 << 20;
const bench_mb = Number(process.env.TERM_BENCH_MB ?? 100);
const flood_mb = Number(process.env.TERM_FLOOD_MB ?? 200);
const keys = Number(process.env.TERM_BENCH_KEYS ?? 200);

const { program, work, stop } = start_program(exe);

// The printed text: lines of 80 characters with a few non-ASCII ones, as a build log might be.
const LINE = "0123456789 the quick brown fox jumps over the lazy dog 0123456789 äöü ✓ ......\n";
function text_file(mb) {
  const path = join(work, `out-${mb}.txt`);
  const block = LINE.repeat(Math.ceil(MB / Buffer.byteLength(LINE)));
  const fd = openSync(path, "w");
  let written = 0;
  while (written < mb * MB) written += writeSync(fd, block);
  closeSync(fd);
  return { path, bytes: written };
}

// CPU ticks (1/100 s) of the program's threads and its browser's processes, by kind and thread.
function cpu(pid) {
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
  const out = new Map();
  const walk = (p) => {
    try {
      const cmd = readFileSync(`/proc/${p}/cmdline`, "utf8");
      const kind = /--type=([\w-]+)/.exec(cmd)?.[1] ?? (p === pid ? "velmoth" : "browser");
      for (const t of readdirSync(`/proc/${p}/task`)) {
        const stat = readFileSync(`/proc/${p}/task/${t}/stat`, "utf8");
        const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
        const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        const key = `${kind}/${name}`;
        out.set(key, (out.get(key) ?? 0) + Number(f[11]) + Number(f[12]));
      }
    } catch {
      // gone meanwhile
    }
    for (const c of children.get(p) ?? []) walk(c);
  };
  walk(pid);
  return out;
}
function cpu_used(before, after) {
  const rows = [];
  for (const [k, v] of after) {
    const d = v - (before.get(k) ?? 0);
    if (d >= 5) rows.push([k, d / 100]);
  }
  return rows
    .sort((a, b) => b[1] - a[1])
    .map(([k, s]) => `${k} ${s.toFixed(2)} s`)
    .join(", ");
}

const load = () =>
  loadavg()
    .map((l) => l.toFixed(1))
    .join(" ");
const stats = (list) => {
  const s = [...list].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { median: at(0.5), p99: at(0.99), max: s[s.length - 1] };
};
const ms = (v) => `${v.toFixed(1)} ms`;

// In a page: the bridge client (`__bench.call`) and the watcher of what the emulator draws.
const PAGE_TOOLS = () => {
  if (window.__bench) return;
  const bridge = window.__velmoth;
  const pending = new Map();
  if (bridge) {
    const own = bridge.reply;
    bridge.reply = (id, ok, payload) => {
      const p = pending.get(id);
      if (!p) return own.call(bridge, id, ok, payload);
      pending.delete(id);
      p({ ok, payload });
    };
  }
  let id = 2e9;
  const warnings = [];
  const warn = console.warn;
  console.warn = (...args) => {
    warnings.push(args.map(String).join(" "));
    return warn.apply(console, args);
  };
  window.__bench = {
    warnings,
    call: (cmd, args) =>
      new Promise((resolve) => {
        const n = ++id;
        pending.set(n, resolve);
        window.__velmothPost(JSON.stringify({ id: n, cmd, args }));
      }),
    // Resolves with the time at which the visible emulator's rows first hold `text`.
    drawn(text) {
      const rows = () => document.querySelector(".xterm-rows");
      return new Promise((resolve) => {
        const check = () => {
          const r = rows();
          if (r && r.textContent.includes(text)) {
            observer.disconnect();
            resolve(performance.now());
            return true;
          }
          return false;
        };
        const observer = new MutationObserver(check);
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        check();
      });
    },
    // Resolves with the time at which the last written row of the emulator ends with `text`.
    drawn_last(text) {
      const last = () => {
        const rows = document.querySelector(".xterm-rows")?.children ?? [];
        for (let i = rows.length - 1; i >= 0; i--) {
          const t = rows[i].textContent.trimEnd();
          if (t) return t;
        }
        return "";
      };
      return new Promise((resolve) => {
        const check = () => {
          if (!last().endsWith(text)) return false;
          observer.disconnect();
          resolve(performance.now());
          return true;
        };
        const observer = new MutationObserver(check);
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        check();
      });
    },
    keydowns: [],
  };
  window.addEventListener("keydown", () => window.__bench.keydowns.push(performance.now()), true);
};

// Types `count` characters with real key presses; answers the time from each keydown to the
// frame that draws its echo.
async function echo_times(page, count) {
  const out = [];
  let line = "";
  for (let i = 0; i < count; i++) {
    if (line.length >= 40) {
      await page.keyboard.press("Enter");
      await page.keyboard.type("#");
      await sleep(50);
      line = "";
    }
    const c = String.fromCharCode(97 + (i % 26));
    line += c;
    const wanted = `#${line}`;
    const drawn = page.evaluate((w) => window.__bench.drawn_last(w), wanted);
    await page.keyboard.press(c);
    const at = await drawn;
    const down = await page.evaluate(() => window.__bench.keydowns.at(-1));
    out.push(at - down);
    await sleep(20);
  }
  return out;
}

try {
  console.log(`load average at start: ${load()} (a shared machine: other work runs beside this)`);
  const browser = await program_browser();
  const find = (path) => program_page(browser, path);
  const dock = await find("/index.html");
  const top = await find("/top.html");
  await top.evaluate(PAGE_TOOLS);
  await top.evaluate(() => window.__bench.call("open_terminal", {}));
  const term = await find("/terminal.html");
  await term.evaluate(PAGE_TOOLS);
  await dock.evaluate(PAGE_TOOLS);
  let id = 0;
  for (let i = 0; i < 300 && !id; i++) {
    const tabs = await term.evaluate(() => window.__bench.call("term_tabs", {}));
    id = tabs.payload?.[0]?.id ?? 0;
    if (!id) await sleep(100);
  }
  if (!id) throw new Error("the terminal's tab did not start");
  const size = await term.evaluate(() => {
    const r = document.querySelector(".xterm-screen").getBoundingClientRect();
    return { width: Math.round(r.width), height: Math.round(r.height) };
  });
  const type = (text) => term.evaluate(([id, data]) => window.__bench.call("term_write", { id, data }), [id, text]);

  // Throughput through the program.
  const file = text_file(bench_mb);
  let marker = 1;
  const print = async (path) => {
    const n = ++marker;
    const done = term.evaluate((m) => window.__bench.drawn(m), `DONE${n * 7}`);
    const t0 = await term.evaluate(() => performance.now());
    await type(`cat '${path}'; echo DONE$((${n}*7))\r`);
    return (await done) - t0;
  };
  await print(text_file(1).path); // warm up
  const cpu_before = cpu(program.pid);
  const ours_ms = await print(file.path);
  const cpu_spent = cpu_used(cpu_before, cpu(program.pid));
  const ours = file.bytes / MB / (ours_ms / 1000);

  // Key -> echo through the program: a shell comment line, so Enter runs nothing.
  await term.evaluate(() => document.querySelector(".panel:not([hidden]) textarea")?.focus());
  await type("\r");
  await term.keyboard.type("#");
  const ours_echo = stats(await echo_times(term, keys));
  await term.keyboard.press("Enter");

  // The dock's calls during a flood.
  const flood = text_file(flood_mb);
  const calls = dock.evaluate(async () => {
    window.__bench.stop = false;
    const out = [];
    while (!window.__bench.stop) {
      const t = performance.now();
      await window.__bench.call("test_echo", {});
      out.push(performance.now() - t);
      await new Promise((r) => setTimeout(r, 20));
    }
    return out;
  });
  const flood_ms = await print(flood.path);
  await dock.evaluate(() => (window.__bench.stop = true));
  const dock_echo = stats(await calls);
  const ours_warnings = await term.evaluate(() => window.__bench.warnings.filter((w) => w.includes("discard")).length);
  // Closing the session while its shell prints: the answer, and the exit line drawn.
  await type(`cat '${flood.path}'\r`);
  await sleep(1000);
  const closed = await term.evaluate(async (id) => {
    const t = performance.now();
    const ended = window.__bench.drawn("exited with code 1");
    await window.__bench.call("term_close", { id });
    const answered = performance.now() - t;
    return { answered, ended: (await ended) - t };
  }, id);

  // The plain emulator in a page of the same browser, the same size and options.
  const plain = await browser.contexts()[0].newPage();
  await plain.setViewportSize({ width: size.width + 40, height: size.height + 40 });
  await plain.setContent(
    `<!doctype html><html><body style="margin:0"><div id="t" style="width:${size.width + 20}px;height:${size.height}px"></div></body></html>`,
  );
  const xterm = join(root, "web", "node_modules", "@xterm", "xterm");
  await plain.addStyleTag({ content: readFileSync(join(xterm, "css", "xterm.css"), "utf8") });
  await plain.addScriptTag({ content: readFileSync(join(xterm, "lib", "xterm.js"), "utf8") });
  await plain.evaluate(PAGE_TOOLS);
  const cells = await term.evaluate(() => {
    const r = document.querySelector(".xterm-rows");
    const screen = document.querySelector(".xterm-screen").getBoundingClientRect();
    return { rows: r.children.length, width: screen.width };
  });
  cells.cols = await plain.evaluate((cells) => {
    const t = new window.Terminal({
      fontFamily: "'JetBrains Mono', 'Cascadia Mono', Consolas, monospace",
      fontSize: 14,
      lineHeight: 1.3,
      cursorStyle: "bar",
      scrollback: 10000,
      minimumContrastRatio: 4.5,
      rows: Math.max(cells.rows, 5),
    });
    t.open(document.getElementById("t"));
    const cell = t._core._renderService.dimensions.css.cell.width;
    t.resize(Math.round(cells.width / cell), t.rows);
    cells.cols = t.cols;
    t.onData((d) => t.write(d === "\r" ? "\r\n" : d));
    window.__plain = t;
    return t.cols;
  }, cells);
  const plain_ms = await plain.evaluate(
    async ([mb, line]) => {
      const t = window.__plain;
      const piece = line.repeat(Math.ceil(65536 / line.length));
      const piece_bytes = new Blob([piece]).size;
      const total = mb * 1048576;
      const done = window.__bench.drawn("DONE-PLAIN");
      const t0 = performance.now();
      // Fed as the emulator's guide says: a new piece whenever fewer than 8 wait.
      await new Promise((resolve) => {
        let sent = 0,
          waiting = 0;
        const feed = () => {
          while (waiting < 8 && sent < total) {
            waiting++;
            sent += piece_bytes;
            t.write(piece, () => {
              waiting--;
              if (sent >= total && waiting === 0) resolve();
              else feed();
            });
          }
        };
        feed();
      });
      t.write("DONE-PLAIN\r\n");
      return (await done) - t0;
    },
    [bench_mb, LINE],
  );
  const plain_rate = bench_mb / (plain_ms / 1000);
  await plain.evaluate(() => {
    window.__plain.focus();
    window.__plain.write("#");
  });
  const plain_echo = stats(await echo_times(plain, keys));
  await plain.close();

  console.log(`terminal size ${cells.cols} x ${cells.rows}, page area ${size.width} x ${size.height}`);
  console.log(
    `shell -> drawn: ${ours.toFixed(2)} MB/s (${bench_mb} MB in ${(ours_ms / 1000).toFixed(2)} s); plain emulator: ${plain_rate.toFixed(2)} MB/s; ratio ${(ours / plain_rate).toFixed(2)}`,
  );
  console.log(
    `key -> echo drawn, ${keys} keys: ours median ${ms(ours_echo.median)}, p99 ${ms(ours_echo.p99)}; plain median ${ms(plain_echo.median)}, p99 ${ms(plain_echo.p99)}`,
  );
  console.log(
    `dock test_echo during a ${flood_mb} MB flood (${(flood_ms / 1000).toFixed(1)} s, ${(flood_mb / (flood_ms / 1000)).toFixed(2)} MB/s): median ${ms(dock_echo.median)}, p99 ${ms(dock_echo.p99)}, max ${ms(dock_echo.max)}; "discarded" warnings ${ours_warnings}; term_close during a flood answered in ${ms(closed.answered)}, its exit drawn after ${ms(closed.ended)}`,
  );
  console.log(`CPU time while the shell printed ${bench_mb} MB: ${cpu_spent}`);
  console.log(`load average at end: ${load()}`);
  await browser.close().catch(() => {});
} finally {
  await stop();
}
