import "@xterm/xterm/css/xterm.css";
import "../shared/base.css";
import "./terminal.css";
import { call, listen, log_unhandled_rejections } from "../shared/core";
import { post_command } from "../shared/bridge";
import { mark_keyboard_use } from "../shared/display";
import { Chrome } from "./chrome";
import { TabPoll } from "./poll";
import { load_settings, save_settings, type TermSettings } from "./settings";
import { draw_strip } from "./strip";
import { Tabs, type Shell, type TabRecord } from "./tabs";
import { theme_colours, theme_for_style, type ThemeKey } from "./text_rules";

mark_keyboard_use();
log_unhandled_rejections("terminal");

const invoke = (cmd: string, args: Record<string, unknown>) => post_command(cmd, args);
const log = (msg: string) => void invoke("log", { msg }).catch(() => {});
window.addEventListener("error", (e) => log(`terminal: ${e.message} @${e.lineno}`));
window.addEventListener("contextmenu", (e) => e.preventDefault());

let settings = load_settings();
let shells: Shell[] = [{ key: "", name: "PowerShell" }];
let build = 0;
let home = "";
let usage: unknown = null;
let sr = false;
let minimised = false;

const status = document.createElement("div");
status.className = "sr-only";
status.setAttribute("role", "status");
const hint = document.createElement("div");
hint.className = "sr-only";
hint.textContent = "Tab goes to the shell. Press F6 to leave the terminal and move to the tabs.";
const stage = document.createElement("main");
stage.className = "stage";
stage.setAttribute("aria-label", "Terminal");
const strip = document.createElement("footer");
strip.className = "strip";
strip.setAttribute("aria-label", "Tab status");

function announce(text: string): void {
  status.textContent = "";
  window.setTimeout(() => (status.textContent = text), 60);
}

function theme_key(): ThemeKey {
  if (settings.theme !== "auto") return settings.theme;
  return theme_for_style(document.documentElement.dataset.style);
}

function colours() {
  const accent = getComputedStyle(document.documentElement).getPropertyValue("--accent");
  return theme_colours(theme_key(), accent);
}

function apply_theme(): void {
  const c = colours();
  stage.style.background = c.background;
  document.documentElement.style.setProperty("--term-accent", c.cursor);
  tabs.set_theme(c);
}

const chrome = new Chrome({
  open: (opts) => tabs.open(opts),
  settings: () => settings,
  change: (s: TermSettings) => {
    const sr_changed = s.sr !== settings.sr;
    settings = s;
    save_settings(s);
    apply_theme();
    tabs.layout();
    if (sr_changed) void screen_reader();
  },
  focus_terminal: () => tabs.active?.term.focus(),
});

const tabs = new Tabs({
  invoke,
  row: chrome.row,
  stage,
  shells: () => shells,
  theme: colours,
  sr: () => sr,
  build: () => build,
  width: () => settings.width,
  home: () => home,
  set_home: (h) => (home = h),
  announce,
  redraw_strip: () => draw_strip(strip, tabs.active, home, usage),
  opened: () => poll.restart(),
  close_window: () => void post_command("__window", { op: "close" }).catch(() => null),
  log,
});

const poll = new TabPoll(
  () => tabs.list.some((t) => t.id) && document.visibilityState === "visible" && !minimised,
  async () => {
    const records = (await call("term_tabs")) as TabRecord[];
    return Array.isArray(records) ? tabs.apply(records) : false;
  },
);

async function screen_reader(): Promise<void> {
  try {
    const on = (await call("term_sr_mode", { pref: settings.sr })) === true;
    if (on !== sr) announce(`Screen reader mode ${on ? "on" : "off"}`);
    sr = on;
    tabs.set_sr(on);
  } catch {
    // keeps the mode it had
  }
}

document.body.replaceChildren(chrome.bar, stage, status, hint, strip, chrome.menu, chrome.pop);
chrome.build_menu(shells);
apply_theme();
new ResizeObserver(() => tabs.layout()).observe(stage);
window.addEventListener("resize", () => {
  void post_command("__window", { op: "is_minimized" }).then((m) => {
    const was = minimised;
    minimised = m === true;
    if (was && !minimised) poll.restart();
    if (minimised) poll.cancel();
  });
});
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "visible") poll.restart();
  else poll.cancel();
});

void listen("term-new", (e) => {
  const p = e.payload;
  tabs.open(p === true || p === "claude" ? { agent: "claude" } : p === "codex" ? { agent: "codex" } : {});
});
void listen("term-focus", (e) => tabs.focus_id(e.payload));
void listen("agents", () => {
  if (tabs.list.some((t) => t.id) && document.visibilityState === "visible" && !minimised) poll.restart();
  else if (tabs.list.some((t) => t.id)) poll.once();
});
void listen("term-tabs-ask", () => tabs.send_summary(true));
void listen("claude-usage", (e) => {
  usage = e.payload;
  draw_strip(strip, tabs.active, home, usage);
});
void listen("screen-reader", () => void screen_reader());
void listen("prefs", () => {
  if (settings.theme === "auto") apply_theme();
});

void call("term_usage")
  .then((card) => {
    usage = card;
    draw_strip(strip, tabs.active, home, usage);
  })
  .catch(() => {});
void screen_reader();

const startup = [
  call("term_reset"),
  call("term_build").then((b) => void (build = typeof b === "number" ? b : 0)),
  call("term_shells").then((list) => {
    if (Array.isArray(list) && list.length) {
      shells = list as Shell[];
      chrome.build_menu(shells);
    }
  }),
  document.fonts.load("14px 'JetBrains Mono'"),
];
void Promise.all(startup)
  .catch(() => {})
  .then(() => tabs.open(location.hash === "#claude" ? { agent: "claude" } : {}));
