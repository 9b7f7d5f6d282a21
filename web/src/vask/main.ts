// The vask page: the island at the top of the screen, closed (the capsule's face) or open (the
// panel of chips and cards), laid out after every change and placed through native code, with
// its hit rectangles. The features draw into their regions (features.ts); the shell owns the
// regions, opening and closing, the numbers and the look.
import "../shared/base.css";
import "./vask.css";
import {
  call,
  listen,
  log_unhandled_rejections,
  page_mode,
  play_load_in,
  preview_hook,
  window_label,
  type CommandName,
} from "../shared/core";
import { mark_keyboard_use } from "../shared/display";
import { apply_look, apply_look_config } from "../shared/look";
import { DEFAULT_LOOK } from "../shared/models/dock_entries";
import { STACK_ITEMS, store_widgets, widgets_of, type WidgetItem } from "../shared/models/widgets";
import { clock_text, day_text, next_redraw_ms, week_strip } from "./clock";
import { FEATURES, feature, region_state, type FeatureRegion, type RegionState } from "./features";
import { switch_clock_only, vask_menu, type MenuItem } from "./menu";
import { ANIM_CLASS_MS, OPENING_CLASS_MS, read_motion } from "./motion";
import { OpenControl } from "./opening";
import { TIMER_CHOICES, time_left_text, timer_minutes } from "./timer";
import {
  HeightHold,
  capsule_gap,
  closed_size,
  hit_args,
  open_size,
  top_bar_args,
  vask_shape,
  wanted_height,
  type Detail,
  type DropState,
  type Rect,
  type VaskShape,
} from "./placement";
import { icon } from "./icons";

type Config = Record<string, unknown>;

const native = !page_mode.preview;
const is_main = window_label() === "top";

log_unhandled_rejections("top");
mark_keyboard_use();
window.addEventListener("error", (e) => {
  if (native) call("log", { msg: `top: ${e.message} @${e.lineno}` }).catch(() => {});
});

/** Calls a command the shell needs; none in a designer preview, and failures are ignored. */
function shell_call<N extends CommandName>(name: N, args: Record<string, unknown> = {}): Promise<unknown> {
  if (!native) return Promise.resolve(null);
  return (call as (n: string, a: Record<string, unknown>) => Promise<unknown>)(name, args).catch(() => null);
}

// ---- the regions ----

function el<K extends keyof HTMLElementTagNameMap>(tag: K, cls = "", text = ""): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text) e.textContent = text;
  return e;
}
function button(cls: string, label: string, glyph?: string): HTMLButtonElement {
  const b = el("button", cls);
  b.type = "button";
  b.setAttribute("aria-label", label);
  b.title = label;
  if (glyph) b.append(icon(glyph));
  return b;
}

const root = document.getElementById("root") ?? document.body;
const island = el("div");
island.id = "island";
island.setAttribute("role", "toolbar");
island.setAttribute("aria-label", "Vask");

// The tab: the closed face.
const tab = el("div", "tab");
const open_button = button("obtn", "Open the vask");
open_button.setAttribute("aria-expanded", "false");
const tinfo = el("span", "tinfo");
const t_day = el("span", "tday");
const t_time = el("span", "ttime");
const t_moon = el("span", "tmoon");
t_moon.append(icon("moon"));
const t_timer = el("span", "ttimer");
const t_timer_text = el("span");
t_timer.append(icon("timer"), t_timer_text);
t_timer.hidden = true;
tinfo.append(t_day, t_time, t_moon, t_timer);
const tosd = el("span", "tosd");
open_button.append(tinfo, tosd);
const sessions_button = button("tsess", "Sessions");
const download_bar = el("span", "tdl");
const meet_join = button("tjoin", "Join");
meet_join.textContent = "Join";
const meet_cancel = button("tcancel", "Cancel");
meet_cancel.textContent = "Cancel";
const bell = el("span", "tbell");
const needs = el("span", "tneeds");
const live = el("span", "live");
live.setAttribute("aria-live", "polite");
for (const hidden of [sessions_button, download_bar, meet_join, meet_cancel, bell, needs]) hidden.hidden = true;
tab.append(open_button, sessions_button, download_bar, meet_join, meet_cancel, bell, needs, live);

// The body: the open panel.
const body = el("div", "body");
body.inert = true;
const hd = el("div", "hd");
const clock_chip = button("chip clock", "Calendar");
const c_time = el("span", "ctime");
const c_day = el("span", "cday");
const c_week = el("span", "cweek");
clock_chip.append(c_time, c_day, c_week);
const chips = el("div", "chips");
const quiet_toggle = button("chip tog quiet", "Quiet", "moon");
quiet_toggle.setAttribute("aria-pressed", "false");
const mode_chip = button("chip mode", "Mode");
mode_chip.textContent = "Mode";
const mic_toggle = button("chip tog mic", "Microphone", "mic");
mic_toggle.setAttribute("aria-pressed", "false");
const acts = el("div", "acts");
const act_buttons: Array<[string, string, Detail | "timer" | "settings"]> = [
  ["note", "Note", "note"],
  ["tasks", "Tasks", "tasks"],
  ["chart", "Portfolio", "portfolio"],
  ["tray", "Shelf", "shelf"],
  ["timer", "Timer", "timer"],
  ["cloud", "Weather", "weather"],
  ["gear", "Settings", "settings"],
];
for (const [glyph, label, what] of act_buttons) {
  const b = button("act", label, glyph);
  b.dataset.act = what;
  acts.append(b);
}
hd.append(clock_chip, chips, acts);
chips.append(quiet_toggle, mode_chip, mic_toggle);

const cards = el("div", "cards");
const tiles = el("div", "tiles");
tiles.hidden = true;
const detail_card = el("div", "detail");
detail_card.hidden = true;
const xlist = el("div", "xlist");
xlist.hidden = true;
// The quick timer's picker, under the action group.
const tpick = el("div", "tpick");
tpick.hidden = true;
const tlen = el("input", "tlen");
tlen.type = "text";
tlen.inputMode = "numeric";
tlen.maxLength = 3;
tlen.placeholder = "min";
tlen.setAttribute("aria-label", "Minutes (1 to 180)");
const tstart = button("tgo", "Start the timer");
tstart.textContent = "Start";
for (const m of TIMER_CHOICES) {
  const b = button("tchoice", `${m} minutes`);
  b.textContent = `${m} min`;
  b.addEventListener("click", () => start_timer(m));
  tpick.append(b);
}
tpick.append(tlen, tstart);
body.append(hd, cards, tiles, detail_card, xlist, tpick);

const drop_cue = el("div", "drop", "Drop here to hold");
drop_cue.hidden = true;
island.append(tab, body, drop_cue);

const drawer = el("div", "drawer");
drawer.hidden = true;
const menu = el("div", "vmenu");
menu.setAttribute("role", "menu");
menu.hidden = true;
root.append(island, drawer, menu);

// The cards row: usage on the left, media (with the two stacks) on the right.
function card(id: string): HTMLElement {
  const f = feature(id) as FeatureRegion;
  const c = el("section", `card ${id}`);
  c.dataset.region = id;
  c.append(el("h2", "ctitle", f.title), el("div", "cbody"));
  return c;
}
const usage_card = card("usage");
const media_card = card("media");
// The mixer lives in the media card: `island-open` with "mixer-kb:" puts keyboard focus there.
media_card.tabIndex = -1;
const slots = el("div", "slots");
media_card.append(slots);
cards.append(usage_card, media_card);

// ---- page state ----

let config: Config = {};
/** The configuration was read (an unreadable one leaves the floating capsule). */
let config_known = false;
let shape: VaskShape = "capsule";
let widgets: WidgetItem[] = widgets_of({});
let kept_closed_items: WidgetItem[] | null = null;
let detail: Detail | null = null;
let drop: DropState = "none";
let started = false;
let breaks_paused_on = "";
const states = new Map<string, RegionState>();
let motion = read_motion(() => "");
let seen_notices_at = 0;
let foreground_app: unknown = null;

// ---- opening and closing ----

const control = new OpenControl({
  now: () => performance.now(),
  set_timer: (fn, ms) => setTimeout(fn, ms),
  clear_timer: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
  show: show_open,
  menu_open: () => !menu.hidden,
  focus_shown_inside: () => {
    const a = document.activeElement;
    if (!a || !island.contains(a) || a instanceof HTMLInputElement || a instanceof HTMLTextAreaElement) return false;
    return a.matches(":focus-visible");
  },
  window_focus_inside: () => document.hasFocus() && island.contains(document.activeElement),
  editing_city: () =>
    document.activeElement instanceof HTMLInputElement && document.activeElement.classList.contains("city"),
  detail: () => detail,
  close_detail: () => set_detail(null),
});

let class_timers: Array<ReturnType<typeof setTimeout>> = [];
function show_open(open: boolean): void {
  const html = document.documentElement;
  for (const t of class_timers) clearTimeout(t);
  class_timers = [];
  motion = read_motion((name) => getComputedStyle(html).getPropertyValue(name));
  island.classList.toggle("open", open);
  open_button.setAttribute("aria-expanded", String(open));
  body.inert = !open;
  tab.inert = open;
  live.textContent = open ? "Vask open" : "";
  if (open) {
    seen_notices_at = Date.now();
    bell.hidden = true;
    island.classList.add("opening", "anim");
    class_timers.push(setTimeout(() => island.classList.remove("anim"), ANIM_CLASS_MS));
    class_timers.push(setTimeout(() => island.classList.remove("opening"), OPENING_CLASS_MS));
    probe_all();
  } else {
    island.classList.remove("opening", "anim");
    island.classList.add("closing");
    close_menu();
    class_timers.push(
      setTimeout(() => {
        // The panel is out of sight: tidy it for the next open.
        island.classList.remove("closing");
        if (detail !== null) set_detail(null);
        tpick.hidden = true;
        body.scrollTop = 0;
      }, motion.close),
    );
  }
  if (is_main) void shell_call("osd_vask_open", { open });
  lay_out();
}

island.addEventListener("pointerenter", (e) => {
  const on_buttons = e.target instanceof Element && !!e.target.closest(".tjoin, .tcancel");
  control.pointer_enter(on_buttons);
});
island.addEventListener("pointerleave", (e) => {
  const into = e.relatedTarget instanceof Node && (drawer.contains(e.relatedTarget) || menu.contains(e.relatedTarget));
  control.pointer_leave(into);
});
drawer.addEventListener("pointerleave", (e) => {
  const back = e.relatedTarget instanceof Node && island.contains(e.relatedTarget);
  control.pointer_leave(back);
});
open_button.addEventListener("click", () => control.click());
island.addEventListener("pointerdown", () => control.user_focus());
island.addEventListener("keydown", () => control.user_focus());
window.addEventListener("blur", () => control.blur());

document.addEventListener("keydown", (e) => {
  if (e.key === "Escape") {
    if (!menu.hidden) close_menu();
    else control.escape();
    return;
  }
  const on_face = document.activeElement instanceof Node && tab.contains(document.activeElement);
  if (on_face && (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey))) {
    e.preventDefault();
    open_menu();
  }
});

// ---- the detail cards ----

function set_detail(next: Detail | null): void {
  if (detail === next) return;
  detail = next;
  cards.hidden = next !== null;
  detail_card.hidden = next === null;
  detail_card.replaceChildren();
  if (next !== null) {
    const f = feature(next) as FeatureRegion;
    detail_card.dataset.region = next;
    const head = el("div", "dhead");
    const back = button("dback", "Back", "back");
    back.addEventListener("click", () => set_detail(null));
    head.append(back, el("h2", "ctitle", f.title));
    detail_card.append(head, el("div", "cbody"));
    // The island grows under the pointer: keep it open while it does.
    control.keep_open(motion.open);
    void probe(f);
  }
  draw_region(next ?? "");
  lay_out();
}

clock_chip.addEventListener("click", () => set_detail(detail === "calendar" ? null : "calendar"));
acts.addEventListener("click", (e) => {
  const b = e.target instanceof Element ? e.target.closest<HTMLElement>(".act") : null;
  if (!b) return;
  const what = b.dataset.act;
  if (what === "settings") void shell_call("open_settings", {});
  else if (what === "timer") tpick.hidden = !tpick.hidden;
  else if (what) set_detail(detail === what ? null : (what as Detail));
});
quiet_toggle.addEventListener("click", () => {
  const s = states.get("quiet");
  if (s?.kind !== "ready") return;
  const on = quiet_toggle.getAttribute("aria-pressed") !== "true";
  void shell_call("dnd_quiet", { on }).then(() => probe(feature("quiet") as FeatureRegion));
});
mic_toggle.addEventListener("click", () => {
  if (states.get("mic")?.kind === "ready") void shell_call("toggle_mute", { mic: true });
});

// ---- the quick timer ----

let timer_end: number | null = null;
let timer_tick: ReturnType<typeof setTimeout> | null = null;

function start_timer(minutes: number): void {
  tpick.hidden = true;
  if (timer_tick) clearTimeout(timer_tick);
  tlen.value = "";
  timer_end = Date.now() + minutes * 60_000;
  tick_timer();
}

function tick_timer(): void {
  if (timer_tick) clearTimeout(timer_tick);
  timer_tick = null;
  if (timer_end === null) return;
  const left = timer_end - Date.now();
  if (left <= 0) {
    timer_end = null;
    t_timer_text.textContent = "Timer done";
    live.textContent = "Timer done";
    if (is_main) void shell_call("chime", {});
    timer_tick = setTimeout(() => {
      t_timer.hidden = true;
      lay_out();
    }, 6000);
  } else {
    t_timer.hidden = false;
    t_timer_text.textContent = time_left_text(left);
    timer_tick = setTimeout(tick_timer, ((left - 1) % 1000) + 1);
  }
  lay_out();
}

tlen.addEventListener("focus", () => void shell_call("focus_top"));
tlen.addEventListener("keydown", (e) => {
  if (e.key === "Enter") tstart.click();
});
tstart.addEventListener("click", () => {
  const minutes = timer_minutes(tlen.value);
  if (minutes === null) {
    tlen.setAttribute("aria-invalid", "true");
    return;
  }
  tlen.removeAttribute("aria-invalid");
  start_timer(minutes);
});

// ---- the features' regions ----

function region_root(id: string): HTMLElement | null {
  if (id === "quiet") return quiet_toggle;
  if (id === "mic") return mic_toggle;
  if (id === "mode") return mode_chip;
  if (id === "tiles") return tiles;
  if (id === "xlist") return xlist;
  if (detail === id) return detail_card;
  return body.querySelector<HTMLElement>(`.card[data-region="${id}"]`);
}

/** Shows a region's state: the feature's own drawing when it has something, else its empty state. */
function draw_region(id: string): void {
  const f = feature(id);
  const target = region_root(id);
  if (!f || !target) return;
  const s = states.get(id) ?? { kind: "waiting" };
  target.dataset.state = s.kind;
  if (f.place === "toggle") {
    target.toggleAttribute("disabled", s.kind !== "ready");
    target.title = s.kind === "ready" ? f.title : f.empty;
    if (id === "quiet") {
      const on = s.kind === "ready" && (s.value as { quiet?: unknown }).quiet === true;
      target.setAttribute("aria-pressed", String(on));
      document.documentElement.toggleAttribute("data-quiet", on);
    }
    return;
  }
  if (f.place === "tiles" || f.place === "list") {
    const had = !target.hidden;
    target.hidden = s.kind !== "ready";
    if (had !== !target.hidden) lay_out();
    return;
  }
  const cbody = target.querySelector<HTMLElement>(".cbody");
  if (!cbody) return;
  if (s.kind !== "ready") {
    cbody.replaceChildren(el("p", "empty", s.kind === "waiting" ? "" : f.empty));
  }
}

async function probe(f: FeatureRegion): Promise<void> {
  if (!f.probe) {
    states.set(f.id, { kind: "empty", why: "" });
    draw_region(f.id);
    return;
  }
  let state: RegionState;
  try {
    const value = await (call as (n: string) => Promise<unknown>)(f.probe);
    state = region_state({ value });
  } catch (e) {
    state = region_state({ failed: typeof e === "string" ? e : String(e) });
  }
  states.set(f.id, state);
  draw_region(f.id);
}

/** The regions shown now ask their services again. */
function probe_all(): void {
  for (const f of FEATURES) {
    if (f.place === "detail" && f.id !== detail) continue;
    void probe(f);
  }
}

for (const f of FEATURES) {
  for (const name of f.events) {
    void listen(name, () => {
      if (f.place !== "detail" || f.id === detail) void probe(f);
    });
  }
}

// ---- the closed items and the stacks ----

const STACK_NAMES: Record<string, string> = {
  meet: "Meetings",
  meetw: "Next meeting",
  tasks: "Tasks",
  media: "Media",
  timer: "Timer",
  alarm: "Alarm",
  world: "World clock",
  devbat: "Batteries",
  pad: "Pad",
  rec: "Recorder",
  wxw: "Weather",
  todayw: "Today",
  bal: "Balance",
  dflip: "Flip clock",
  danalog: "Analog clock",
  ddots: "Dots clock",
  ddigits: "Digital clock",
};

function draw_stacks(): void {
  const st = config.topStacks;
  const chosen: Array<[string, string]> = [];
  if (st && typeof st === "object" && !Array.isArray(st)) {
    for (const side of ["left", "right"] as const) {
      const item = (st as Record<string, unknown>)[side];
      if (typeof item === "string" && STACK_ITEMS.some(([k]) => k === item)) chosen.push([side, item]);
    }
  }
  slots.replaceChildren(
    ...chosen.map(([side, item]) => {
      const s = el("div", `slot ${side}`);
      s.dataset.item = item;
      s.append(el("span", "sname", STACK_NAMES[item] ?? item));
      return s;
    }),
  );
  slots.hidden = chosen.length === 0;
}

function draw_clock(): void {
  const now = new Date();
  const h24 = config.clock24 === true;
  t_time.textContent = clock_text(now, h24);
  t_day.textContent = day_text(now);
  c_time.textContent = clock_text(now, h24);
  c_day.textContent = day_text(now);
  c_week.replaceChildren(
    ...week_strip(now).map((d) => {
      const s = el("span", d.today ? "wd today" : "wd");
      s.append(el("i", "", d.day), el("b", "", String(d.date)));
      return s;
    }),
  );
}

let clock_timer: ReturnType<typeof setTimeout> | null = null;
function tick_clock(): void {
  if (clock_timer) clearTimeout(clock_timer);
  draw_clock();
  lay_out();
  clock_timer = setTimeout(tick_clock, next_redraw_ms(new Date()));
}

function apply_config(): void {
  shape = vask_shape(config_known ? config : null);
  const html = document.documentElement;
  html.setAttribute("ishape", shape);
  html.setAttribute("data-closed-quiet", config.closedQuiet === false ? "off" : "on");
  html.setAttribute("data-closed-needs", config.closedNeeds === true ? "on" : "off");
  widgets = widgets_of(config);
  draw_stacks();
  draw_clock();
}

// ---- the vask menu ----

function open_menu(): void {
  const today = new Date().toDateString();
  const items = vask_menu(widgets, config.breakRem === true, breaks_paused_on === today);
  menu.replaceChildren(
    ...items.map((m: MenuItem) => {
      const b = el("button", "mitem", m.label);
      b.type = "button";
      b.setAttribute("role", m.checked === undefined ? "menuitem" : "menuitemcheckbox");
      if (m.checked !== undefined) b.setAttribute("aria-checked", String(m.checked));
      b.addEventListener("click", () => {
        close_menu();
        choose(m.id);
      });
      return b;
    }),
  );
  menu.hidden = false;
  lay_out();
  menu.querySelector<HTMLElement>(".mitem")?.focus();
}

function close_menu(): void {
  if (menu.hidden) return;
  menu.hidden = true;
  lay_out();
  if (control.open) return;
  // A close refused while the menu was open happens now.
  control.request_close();
}

function choose(id: MenuItem["id"]): void {
  if (id === "customise") void shell_call("open_settings", { tab: "workshop:topbar" });
  else if (id === "break-pause") breaks_paused_on = new Date().toDateString();
  else if (id === "clock-only") {
    const next = switch_clock_only(widgets, kept_closed_items);
    kept_closed_items = next.kept;
    const changed = store_widgets(config, next.list);
    config = { ...config, ...changed };
    apply_config();
    lay_out();
    void shell_call("set_prefs", { prefs: changed });
  }
}

tab.addEventListener("contextmenu", (e) => {
  e.preventDefault();
  open_menu();
});
document.addEventListener("pointerdown", (e) => {
  if (!menu.hidden && !(e.target instanceof Node && menu.contains(e.target))) close_menu();
});

// ---- the drop cue ----

function set_drop(next: DropState): void {
  if (drop === next) return;
  drop = next;
  drop_cue.hidden = next === "none";
  island.dataset.drop = next;
  lay_out();
}
document.addEventListener("dragenter", (e) => {
  if (e.dataTransfer?.types.includes("Files")) set_drop("dragging");
});
document.addEventListener("dragover", (e) => {
  if (drop !== "none") e.preventDefault();
});
document.addEventListener("dragleave", (e) => {
  if (e.relatedTarget === null) set_drop("none");
});
document.addEventListener("drop", () => set_drop("none"));

// ---- the layout pass ----

const hold = new HeightHold();
let last_pass = "";
let shrink_timer: ReturnType<typeof setTimeout> | null = null;

function island_size(): { w: number; h: number } {
  if (control.open) {
    const detail_body = detail_card.querySelector<HTMLElement>(".cbody");
    return open_size({
      stacks: 0,
      tile_rows: tiles.hidden ? 0 : Math.max(1, Math.ceil(tiles.childElementCount / 5)),
      list: xlist.hidden ? 0 : xlist.scrollHeight,
      detail,
      detail_content: detail_body ? detail_body.scrollHeight + 44 : 0,
    });
  }
  return closed_size(tinfo.scrollWidth + 28, drop);
}

function popped_parts(window_width: number, gap: number, size: { w: number; h: number }): Rect[] {
  const parts: Rect[] = [];
  const left = Math.round((window_width - size.w) / 2);
  if (!menu.hidden) {
    const r = menu.getBoundingClientRect();
    parts.push({ x: left, y: gap + size.h + 4, w: Math.ceil(r.width), h: Math.ceil(r.height) });
  }
  if (!drawer.hidden && control.open) {
    parts.push({ x: left + size.w + 8, y: gap, w: 240, h: size.h });
  }
  return parts;
}

/** Sizes the island, and tells native code the window's placement and hit rectangles when they changed. */
function lay_out(): void {
  if (!started) return;
  const gap = capsule_gap(shape);
  const window_width = window.innerWidth || 840;
  const size = island_size();
  const left = Math.round((window_width - size.w) / 2);
  island.style.left = `${left}px`;
  island.style.top = `${gap}px`;
  island.style.width = `${size.w}px`;
  island.style.height = `${size.h}px`;
  menu.style.left = `${left}px`;
  menu.style.top = `${gap + size.h + 4}px`;
  drawer.style.left = `${left + size.w + 8}px`;
  drawer.style.top = `${gap}px`;
  drawer.style.height = `${size.h}px`;
  const parts = popped_parts(window_width, gap, size);
  const pick = hold.pick(wanted_height(size.h, gap, parts), performance.now());
  if (shrink_timer) clearTimeout(shrink_timer);
  shrink_timer = pick.recheck_in === null ? null : setTimeout(lay_out, pick.recheck_in);
  const pass = JSON.stringify([window_width, pick.height, size.w, size.h, gap, parts]);
  if (pass === last_pass || !native) return;
  last_pass = pass;
  const placed = call("place_top_bar", top_bar_args(pick.height, shape));
  placed.catch(() => {
    last_pass = "";
  });
  play_load_in(placed, true);
  call("set_hit", hit_args(window_width, size, gap, parts)).catch(() => {
    last_pass = "";
  });
}

window.addEventListener("resize", () => lay_out());

// ---- start ----

async function start(): Promise<void> {
  await apply_look(() => {
    if (started) lay_out();
  });
  try {
    const answer = await call("load_config");
    config_known = true;
    if (answer && typeof answer === "object" && !Array.isArray(answer)) config = answer as Config;
    else if (answer === null) {
      // No configuration at all: the default look (a black floating capsule).
      config = { ...DEFAULT_LOOK };
      apply_look_config(config, true);
    }
  } catch {
    // The configuration cannot be read: the shell's own defaults.
  }
  apply_config();
  started = true;
  if (is_main) void shell_call("osd_vask_open", { open: false });
  tick_clock();
  for (const f of FEATURES) if (f.place === "chip" || f.place === "toggle") void probe(f);
}

/**
 * What native code and the other pages tell the vask. Listening starts before anything is sent
 * (the first placement comes later), so the first `hit-in` is never missed.
 */
function listen_to_native(): void {
  const own = { target: window_label() };
  void listen("hit-in", () => control.hit_in(shape), own);
  void listen("hit-out", () => control.hit_out(), own);
  void listen(
    "kb-focus",
    () => {
      control.kb_focus();
      open_button.blur();
      body.querySelector<HTMLElement>("button:not([disabled])")?.focus({ focusVisible: true } as FocusOptions);
    },
    own,
  );
  void listen(
    "rescale",
    () => {
      last_pass = "";
      lay_out();
    },
    own,
  );
  void listen<unknown>("shot", (e) => control.shot(e.payload === true), own);
  void listen<unknown>("island-open", (e) => {
    control.island_open();
    const p = e.payload;
    if (p === "mixer" || (typeof p === "string" && p.startsWith("mixer-kb:"))) {
      // The mixer belongs to the media card; by keyboard the window takes focus first.
      if (p !== "mixer") void shell_call("focus_top").then(() => media_card.focus());
    }
  });
  void listen<unknown>("prefs", (e) => {
    const p = e.payload;
    if (!p || typeof p !== "object" || Array.isArray(p)) return;
    config = { ...config, ...(p as Config) };
    config_known = true;
    apply_config();
    lay_out();
  });
  if (is_main) {
    void listen<unknown>("fg-app", (e) => {
      // Kept for the mode rules, which pick a mode by the app in front.
      foreground_app = e.payload;
    });
    void listen("resumed", () => {
      tick_clock();
      void probe(feature("quiet") as FeatureRegion);
    });
    void listen<unknown>("owner-idle", (e) => {
      if (e.payload === true) return;
      tick_clock();
      if (control.open) probe_all();
    });
  }
  void listen<unknown>("drag-zone", (e) => set_drop(e.payload === true ? "peek" : "none"), own);
}

// The designer's frames: a new design applied without reloading, and its gallery opening the
// vask (or closing it) to picture a view.
preview_hook("apply", (value) => {
  if (!value || typeof value !== "object" || Array.isArray(value)) return;
  config = value as Config;
  config_known = true;
  apply_look_config(config, true);
  apply_config();
  lay_out();
});
preview_hook("open", (value) => control.shot(value === true));

if (native) listen_to_native();
void start();

/** When the notices were last seen (opening the vask marks them). */
export function notices_seen_at(): number {
  return seen_notices_at;
}

/** The app in front, as the window-events thread last told the main vask. */
export function app_in_front(): unknown {
  return foreground_app;
}
