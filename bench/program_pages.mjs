// The running program's browser and pages as the benches reach them: the browser on the test
// rig's debugging port (the program runs with VELMOTH_RIG_CDP=1 and the rig's account), and one
// of our pages once it has loaded and has its bridge.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, openSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const { chromium } = createRequire(join(root, "tests", "e2e", "package.json"))("playwright-core");

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The browser of the settings window, which has a data folder and a debugging port of its own. */
export async function settings_browser(tries = 600) {
  for (let i = 0; i < tries; i++) {
    try {
      return await chromium.connectOverCDP("http://127.0.0.1:9223");
    } catch {
      await sleep(100);
    }
  }
  throw new Error("the settings window's browser did not come up");
}

/** The program's browser, waited for up to `tries` tenths of a second. */
export async function program_browser(tries = 600) {
  for (let i = 0; i < tries; i++) {
    try {
      return await chromium.connectOverCDP("http://127.0.0.1:9222");
    } catch {
      await sleep(100);
    }
  }
  throw new Error("the program's browser did not come up");
}

/** The page whose address's path ends with `path` ("/top.html"), once loaded with its bridge. */
export async function program_page(browser, path, tries = 600) {
  for (let i = 0; i < tries; i++) {
    const p = browser
      .contexts()
      .flatMap((c) => c.pages())
      .find((x) => new URL(x.url(), "http://x").pathname.endsWith(path));
    const ready = () => document.readyState === "complete" && !!window.__velmoth;
    if (p && (await p.evaluate(ready).catch(() => false))) return p;
    await sleep(100);
  }
  throw new Error(`no page ${path}`);
}

// Gives the page `window.__benchPost(text)`, which posts a text to the program as the page
// bridge does: a long one in pieces of 64 Ki units, one per task ("+" before each piece but the
// last, "." before the last), what is posted meanwhile following it. The page's own posts and the
// bench's share the page's one binding, on which nothing may come between the pieces of a text:
// the bench's pieces wait for the end of the page's, and the page's posts are held while the
// bench's pieces go. Like the bridge, it keeps at most 16 pieces posted ahead of the host's word
// that it read them (`__velmoth.piecesRead`, taken for the bench's pieces while they go). A text
// may also be given as an array of its parts (a huge one made a part at a time, so that making it
// holds the pages' thread no longer than posting it does).
export async function install_poster(page) {
  await page.evaluate(() => {
    const piece = 64 * 1024;
    const binding = window.__velmothPost;
    const channel = new MessageChannel();
    const next_task = () =>
      new Promise((r) => {
        channel.port1.onmessage = r;
        channel.port2.postMessage(0);
      });
    let page_in_pieces = false; // the page bridge has posted a piece but not yet its last
    let bench_in_pieces = false;
    const held = []; // the page's posts while the bench's pieces go
    const ahead = 16;
    let unread = 0; // the bench's "+" pieces the host has not said it read
    let host_reads = false;
    let on_read = null;
    const bridge = window.__velmoth;
    const page_read = bridge.piecesRead;
    bridge.piecesRead = (count) => {
      if (!bench_in_pieces) return page_read.call(bridge, count);
      host_reads = true;
      unread = Math.max(0, unread - count);
      if (unread < ahead && on_read) on_read();
    };
    const room = () =>
      new Promise((resolve) => {
        const timer = setTimeout(() => {
          unread = 0;
          on_read = null;
          resolve();
        }, 250);
        on_read = () => {
          clearTimeout(timer);
          on_read = null;
          resolve();
        };
      });
    window.__velmothPost = (text) => {
      if (bench_in_pieces) return void held.push(text);
      page_in_pieces = text[0] === "+";
      return binding(text);
    };
    const outgoing = [];
    let posting = false;
    // The pieces of a text (or of its parts in turn), a surrogate pair never cut.
    function* pieces_of(parts) {
      for (const part of parts)
        for (let at = 0; at < part.length;) {
          let end = Math.min(at + piece, part.length);
          const high = part.charCodeAt(end - 1);
          if (end < part.length && high >= 0xd800 && high <= 0xdbff) end--;
          yield part.slice(at, end);
          at = end;
        }
    }
    const post_all = async () => {
      for (let text = outgoing.shift(); text !== undefined; text = outgoing.shift()) {
        while (page_in_pieces) await next_task();
        if (typeof text === "string" && text.length <= piece) {
          binding(text);
          continue;
        }
        bench_in_pieces = true;
        const pieces = pieces_of(typeof text === "string" ? [text] : text);
        for (let at = pieces.next(); !at.done;) {
          const next = pieces.next();
          binding((next.done ? "." : "+") + at.value);
          at = next;
          if (at.done) break;
          if (++unread >= ahead && host_reads) await room();
          else await next_task();
        }
        bench_in_pieces = false;
        for (const text of held.splice(0)) window.__velmothPost(text);
      }
      posting = false;
    };
    window.__benchPost = (text) => {
      if (!posting && !page_in_pieces && typeof text === "string" && text.length <= piece) return binding(text);
      outgoing.push(text);
      if (posting) return;
      posting = true;
      void post_all();
    };
  });
}

/**
 * Starts the program in a fresh stand-in machine as an earlier run left it (no setup window),
 * with the test rig's account and debugging port and the test commands on. Options: `prefix` of
 * the temporary folder, `env` added to the program's environment (a function of the folder, or an
 * object), `prepare(work)` run before the start (files the run needs), `stderr` a file for the
 * program's standard error. Returns the process, its environment, the folder and `stop()`, which
 * quits it, waits up to 10 s, kills what is left and removes the folder.
 */
export function start_program(exe, options = {}) {
  const { prefix = "velmoth-bench-", prepare, stderr } = typeof options === "string" ? { prefix: options } : options;
  const work = mkdtempSync(join(tmpdir(), prefix));
  for (const d of ["machine", "AppData/Roaming/VelMoth", "AppData/Local"])
    mkdirSync(join(work, d), { recursive: true });
  writeFileSync(join(work, "AppData", "Roaming", "VelMoth", ".migrated"), "");
  writeFileSync(join(work, "machine", "session-user"), "WDAGUtilityAccount\n");
  const extra = typeof options.env === "function" ? options.env(work) : (options.env ?? {});
  const env = {
    ...process.env,
    LARKSPAN_STANDIN: join(work, "machine"),
    APPDATA: join(work, "AppData", "Roaming"),
    LOCALAPPDATA: join(work, "AppData", "Local"),
    VELMOTH_RIG_CDP: "1",
    VELMOTH_TEST_COMMANDS: "1",
    ...extra,
  };
  delete env.LARKSPAN_HEADFUL;
  if (prepare) prepare(work);
  const program = spawn(exe, [], { env, stdio: stderr ? ["ignore", "ignore", openSync(stderr, "w")] : "ignore" });
  const stop = async () => {
    const quit = spawn(exe, ["quit"], { env, stdio: "ignore" });
    await new Promise((r) => quit.on("exit", r));
    for (let i = 0; i < 100 && program.exitCode === null; i++) await sleep(100);
    if (program.exitCode === null) program.kill("SIGKILL");
    rmSync(work, { recursive: true, force: true });
  };
  return { program, env, work, stop };
}
