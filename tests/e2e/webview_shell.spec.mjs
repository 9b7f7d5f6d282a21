// The web-view shell of the running program, seen from its own browser: the declared windows
// on the built-in pages, commands and their answers through the page bridge, events by
// target, ordered channels, renderer failure and reload, refusal of other origins, and the
// single-instance hand-over and quit.
//
// Run through ./run (it starts build/velmoth with the test rig and test commands switched on
// and passes VELMOTH_E2E_PID, VELMOTH_E2E_EXE and VELMOTH_E2E_DATA).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { chromium } from "playwright-core";

const pid = Number(process.env.VELMOTH_E2E_PID);
const exe = process.env.VELMOTH_E2E_EXE;
const data = process.env.VELMOTH_E2E_DATA;
const origin = "https://velmoth.localhost";

let browser;

// Polls `check` until it yields something: for states the browser or the program cannot
// announce (a page loaded, a log line written).
async function until(what, check, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Sends the event "e2e-barrier" to every window and waits until each of `pages` heard it.
// Events reach a page in the order they were sent, so anything sent before the barrier has
// arrived by then: a check that something did not arrive waits for this, not for a while.
let barriers = 0;
async function barrier(from, pages) {
  const n = ++barriers;
  for (const p of pages) {
    await install_client(p);
    await p.evaluate(() => window.__e2e.listen("e2e-barrier", "any"));
  }
  await call(from, "test_emit", { event: "e2e-barrier", target: null, payload: { n } });
  for (const p of pages) {
    await until("the barrier event", () =>
      p.evaluate((n) => window.__e2e.heard.some((h) => h.name === "e2e-barrier" && h.payload?.n === n), n),
    );
  }
}

function pages() {
  return browser.contexts().flatMap((c) => c.pages());
}

async function window_page(path) {
  return until(`the page ${path}`, async () => {
    for (const p of pages()) {
      if (p.url() !== origin + path) continue;
      try {
        if (await p.evaluate(() => document.readyState === "complete")) return p;
      } catch {
        // navigating or crashed: try again
      }
    }
    return null;
  });
}

// A small test client inside the page, beside the page's own bridge: it posts through the
// binding with call numbers of its own (from 1e9) and takes back only the answers, events and
// channel messages meant for it; everything else still goes to the page's bridge. The event
// listeners follow the page's rule: "any" hears everything of its name, a label only events
// sent to every window or to that label.
async function install_client(page) {
  await page.evaluate(() => {
    if (window.__e2e) return;
    const bridge = window.__velmoth ?? {};
    if (!window.__velmoth) Object.defineProperty(window, "__velmoth", { value: bridge, configurable: true });
    const own = { ...bridge };
    const pending = new Map();
    const channels = new Map();
    const listeners = [];
    let next = 1e9;
    const e2e = {
      heard: [],
      call(cmd, args) {
        return new Promise((resolve, reject) => {
          const id = ++next;
          pending.set(id, { resolve, reject });
          window.__velmothPost(JSON.stringify({ id, cmd, args: args ?? {} }));
        });
      },
      listen(name, target) {
        listeners.push({ name, target });
      },
      channel() {
        const id = ++next;
        const ch = { id, arrived: [], delivered: [], held: new Map(), next: 0, ended: false };
        channels.set(id, ch);
        return id;
      },
      channel_state(id) {
        const ch = channels.get(id);
        return { arrived: ch.arrived, delivered: ch.delivered, ended: ch.ended };
      },
    };
    const receive = (ch, index, end, payload) => {
      ch.arrived.push(end ? "end" : index);
      ch.held.set(index, { end, payload });
      for (let item = ch.held.get(ch.next); item; item = ch.held.get(ch.next)) {
        ch.held.delete(ch.next);
        ch.next += 1;
        if (item.end) {
          ch.ended = true;
          return;
        }
        ch.delivered.push(item.payload);
      }
    };
    bridge.reply = (id, ok, payload) => {
      const p = pending.get(id);
      if (!p) return own.reply?.(id, ok, payload);
      pending.delete(id);
      if (ok) p.resolve(payload);
      else p.reject(new Error(String(payload)));
    };
    bridge.replyBytes = (id, b64) => {
      const p = pending.get(id);
      if (!p) return own.replyBytes?.(id, b64);
      pending.delete(id);
      const raw = atob(b64);
      const bytes = new Uint8Array(raw.length);
      for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
      p.resolve(bytes.buffer);
    };
    bridge.event = (name, payload, target) => {
      for (const l of listeners) {
        if (l.name !== name) continue;
        if (target === null || l.target === "any" || l.target === target)
          e2e.heard.push({ name, listener: l.target, payload });
      }
      own.event?.(name, payload, target);
    };
    bridge.channel = (id, index, payload) => {
      const ch = channels.get(id);
      if (ch) receive(ch, index, false, payload);
      else own.channel?.(id, index, payload);
    };
    bridge.channelEnd = (id, index) => {
      const ch = channels.get(id);
      if (ch) receive(ch, index, true, null);
      else own.channelEnd?.(id, index);
    };
    window.__e2e = e2e;
    // The host sends a page only the events of the names it said it listens for; the client's
    // listeners are not the page's, so it asks for every event and keeps the page's own later
    // says to itself.
    const post = window.__velmothPost;
    window.__velmothPost = (text) => {
      let said = null;
      try {
        said = text.includes('"__listening"') ? JSON.parse(text) : null;
      } catch {}
      if (said?.cmd !== "__listening" || said.args?.names === null) return post.call(window, text);
      setTimeout(() => own.reply?.(said.id, true, null), 0);
    };
    return e2e.call("__listening", { names: null });
  });
}

async function call(page, cmd, args) {
  await install_client(page);
  return page.evaluate(([cmd, args]) => window.__e2e.call(cmd, args), [cmd, args]);
}

async function crash_log() {
  try {
    return await readFile(join(data, "crash.log"), "utf8");
  } catch {
    return "";
  }
}

async function program_log() {
  try {
    return await readFile(join(data, "velmoth.log"), "utf8");
  } catch {
    return "";
  }
}

function run_exe(args) {
  return new Promise((resolve) => {
    const child = spawn(exe, args, { stdio: "ignore" });
    const timer = setTimeout(() => child.kill("SIGKILL"), 20000);
    child.on("exit", (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}

// Running, and not only a process entry left for its parent (the run script) to collect.
function alive(p) {
  try {
    const stat = readFileSync(`/proc/${p}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

before(async () => {
  browser = await chromium.connectOverCDP("http://127.0.0.1:9222");
});

after(async () => {
  await browser?.close().catch(() => {});
});

test("the declared bar and top windows show the built-in pages in a headless browser", async () => {
  const bar = await window_page("/index.html");
  const top = await window_page("/top.html");
  assert.equal(await bar.evaluate(() => window.__velmothLabel), "bar");
  assert.equal(await top.evaluate(() => window.__velmothLabel), "top");
  assert.equal(await bar.title(), "Velmoth");
  assert.match(await bar.evaluate(() => navigator.userAgent), /HeadlessChrome/);
  // the page's own bridge object is in place
  assert.equal(await bar.evaluate(() => typeof window.__velmoth?.reply), "function");
});

test("a command answers JSON, a raw answer arrives as an ArrayBuffer, an unknown one is refused", async () => {
  const bar = await window_page("/index.html");
  assert.deepEqual(await call(bar, "test_echo", { a: [1, "x", null], b: { c: true } }), {
    a: [1, "x", null],
    b: { c: true },
  });
  await install_client(bar);
  const bytes = await bar.evaluate(async () => {
    const buffer = await window.__e2e.call("test_bytes");
    const view = new Uint8Array(buffer);
    return { isBuffer: buffer instanceof ArrayBuffer, size: buffer.byteLength, first: view[0], last: view[255] };
  });
  assert.deepEqual(bytes, { isBuffer: true, size: 256, first: 0, last: 255 });
  await assert.rejects(call(bar, "no_such_command", {}), /Command no_such_command not found/);
});

test("an event sent to one label reaches only listeners of that label or of any", async () => {
  const bar = await window_page("/index.html");
  const top = await window_page("/top.html");
  for (const [page, label] of [
    [bar, "bar"],
    [top, "top"],
  ]) {
    await install_client(page);
    await page.evaluate((label) => {
      window.__e2e.heard.length = 0;
      window.__e2e.listen("kb-focus", "any");
      window.__e2e.listen("kb-focus", label);
    }, label);
  }
  await call(bar, "test_emit", { event: "kb-focus", target: "top", payload: { n: 1 } });
  await barrier(bar, [bar, top]);
  const heard = async (p) =>
    (await p.evaluate(() => window.__e2e.heard))
      .filter((h) => h.name === "kb-focus")
      .map((h) => h.listener)
      .sort();
  assert.deepEqual(await heard(top), ["any", "top"]);
  assert.deepEqual(await heard(bar), ["any"]);
  await assert.rejects(call(bar, "test_emit", { event: "kb focus", target: "top" }), /invalid event name/);
});

test("a channel delivers out-of-order messages in index order", async () => {
  const bar = await window_page("/index.html");
  await install_client(bar);
  const id = await bar.evaluate(() => window.__e2e.channel());
  await call(bar, "test_channel", { on: `__CHANNEL__:${id}`, order: [2, 0, 3, 1] });
  const state = await until("the channel's end", async () => {
    const s = await bar.evaluate((id) => window.__e2e.channel_state(id), id);
    return s.ended ? s : null;
  });
  assert.deepEqual(state.arrived, [2, 0, 3, 1, "end"]);
  assert.deepEqual(
    state.delivered.map((m) => m.i),
    [0, 1, 2, 3],
  );
});

test("a page from another origin in a window cannot call any command", async () => {
  const bar = await window_page("/index.html");
  const top = await window_page("/top.html");
  await install_client(bar);
  await bar.evaluate(() => {
    window.__e2e.heard.length = 0;
    window.__e2e.listen("intruder", "any");
  });
  await top.goto("data:text/html,<title>elsewhere</title><p>another origin</p>");
  const posted = await top.evaluate(() => {
    if (typeof window.__velmothPost !== "function") return "no binding";
    window.__velmothPost(JSON.stringify({ id: 1, cmd: "test_emit", args: { event: "intruder", target: null } }));
    return "posted";
  });
  assert.equal(posted, "posted"); // the binding is there, but the host does not take the call
  await until("the refusal in the log", async () => (await program_log()).includes("message refused"));
  await barrier(bar, [bar]); // sent after the refused call was taken in
  assert.deepEqual(await bar.evaluate(() => window.__e2e.heard.filter((h) => h.name === "intruder")), []);
  // Our own page again: it calls as before.
  await top.goto(origin + "/top.html");
  const again = await window_page("/top.html");
  assert.deepEqual(await call(again, "test_echo", { back: true }), { back: true });
});

test("a renderer killed through the protocol is reloaded and logged with action=Reload", async () => {
  const bar = await window_page("/index.html");
  const session = await bar.context().newCDPSession(bar);
  session.send("Page.crash").catch(() => {});
  const log = await until("the crash line", async () => {
    const text = await crash_log();
    return /webview2 process failed kind=1 window=bar action=Reload/.test(text) ? text : null;
  });
  assert.match(log, /^\d+ webview2 process failed kind=1 window=bar action=Reload$/m);
  // The reloaded page is the same target; a tool connection made before the crash keeps
  // seeing it as crashed, so look through a fresh one.
  await browser.close().catch(() => {});
  browser = await chromium.connectOverCDP("http://127.0.0.1:9222");
  const back = await window_page("/index.html");
  assert.equal(await back.evaluate(() => window.__e2e), undefined); // a new document
  assert.deepEqual(await call(back, "test_echo", { after: "reload" }), { after: "reload" });
});

test("a second start hands over to the running instance and ends with 0", async () => {
  assert.equal(await run_exe([]), 0);
  await until("the hand-over in the log", async () =>
    (await program_log()).includes("a second start asked for the settings window"),
  );
  assert.ok(alive(pid));
});

test("quit reaches the running instance, which ends", async () => {
  assert.equal(await run_exe(["quit"]), 0);
  await until("the program's end", () => !alive(pid), 20000);
});
