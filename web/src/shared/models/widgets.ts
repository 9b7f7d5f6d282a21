// Vask widget model: the widget catalogue with its sizes and views, the cleaning of the stored
// `topWidgets` list, switching widgets and views, the two card stacks and the top row's fit.
// Every operation is pure and returns a new list.

export type Size = "compact" | "large";
export type Slot = "left" | "centre" | "right";
export type Side = "left" | "right";

export interface WidgetItem {
  id: string;
  size: Size;
  view?: string;
  slot?: Slot;
}

export interface WidgetInfo {
  id: string;
  name: string;
  line: string;
  sizes: Size[];
  rank: number;
  former?: string;
  late?: boolean;
  note?: string;
}

const both: Size[] = ["compact", "large"];
const w = (
  id: string,
  name: string,
  line: string,
  sizes: Size[],
  rank: number,
  extra: Partial<WidgetInfo> = {},
): WidgetInfo => ({
  id,
  name,
  line,
  sizes,
  rank,
  ...extra,
});

export const AI_PROVIDERS = "Claude, Codex, Copilot, Gemini, DeepSeek or Grok";

export const WIDGETS: readonly WidgetInfo[] = [
  w("clock", "Clock and date", "The time and date; open, the week strip and the month card", both, 0),
  w("meet", "Next meeting", "Countdown, with Join", both, 1, {
    former: "t-meet",
    note: "Connects to Google Calendar or a calendar link",
  }),
  w("focus", "Quiet", "A moon, and the switch", both, 1, { former: "t-focus" }),
  w("ai", "AI limits", "Your AI tools' limits", both, 2, { former: "t-ai", note: "Connects to " + AI_PROVIDERS }),
  w("agents", "AI sessions", "Working or needs you", ["compact"], 2, {
    former: "t-agents",
    note: "Needs Claude Code or Codex on this PC",
  }),
  w("weather", "Weather", "Now and later", both, 3, { former: "t-weather" }),
  w("media", "Now playing", "With controls", both, 4, { former: "t-media" }),
  w("shelf", "Shelf", "Files to drag out", both, 3),
  w("battery", "Battery", "Laptops only", both, 5),
  w("reset", "AI limit countdown", "Until the 5-hour limit resets", both, 6, {
    former: "t-reset",
    note: "Connects to Claude or Codex",
  }),
  w("screen", "Screen time", "Needs Screen time in Settings", both, 7),
  w("lang", "Keyboard layout", "Your input language", both, 8),
  w("cpu", "CPU", "Processor load", both, 10),
  w("mem", "Memory", "Memory in use", both, 11),
  w("net", "Network speed", "Down and up", both, 12),
  w("disk", "Disk space", "System drive use", both, 13),
  w("gpu", "GPU", "Load and video memory; not on every PC", both, 14),
  w("devbat", "Device battery", "Bluetooth devices; the lowest one when closed", both, 7),
  w("system", "System", "CPU, memory and network", ["large"], 14),
  w("tasks", "Tasks", "Ticks and timed reminders", both, 5, { late: true }),
  w("trading", "Portfolio", "Value and today's change; needs a key in Settings", both, 6, {
    note: "Connects to Trading 212 with a read-only key",
  }),
  w("world", "World clocks", "Up to five places, set in Settings", both, 15, { late: true }),
  w("pad", "Notes", "Plain text, kept on this PC", ["large"], 16),
  w("rec", "Voice notes", "Records only when you press Record; kept on this PC", ["large"], 17),
  w("timer", "Timer", "5, 10 and 25 minutes, stopwatch, pomodoro", both, 9, { former: "t-timer", late: true }),
  w("alarm", "Alarms", "Ring only while Larkspan runs", ["large"], 18),
  w("dial", "Clock faces", "Flip, analog, dots or big digits", ["large"], 19),
  w("mic", "Microphone", "Mute in one click", both, 9, { late: true }),
  w("vol", "Volume", "Click to mute, scroll to change", both, 9, { late: true }),
];

const BY_ID = new Map(WIDGETS.map((x) => [x.id, x]));
export const FORMER_SWITCHES = [...new Set(WIDGETS.flatMap((x) => (x.former ? [x.former] : [])))];

export function widget_info(id: string): WidgetInfo | undefined {
  return BY_ID.get(id);
}

// Named views per widget size: [all views in catalogue order, default views].
const VIEWS: Record<string, [string[], string[]]> = {
  "clock/large": [
    ["time", "weeks", "day", "today"],
    ["time", "weeks"],
  ],
  "mic/large": [["chip"], ["chip"]],
  "battery/large": [["tile", "chip"], ["tile"]],
  "meet/large": [
    ["chip", "list", "words"],
    ["chip", "list"],
  ],
  "tasks/large": [
    ["chip", "list"],
    ["chip", "list"],
  ],
  "media/compact": [
    ["strip", "chip"],
    ["strip", "chip"],
  ],
  "media/large": [["card", "cover"], ["card"]],
  "ai/large": [["card", "bars", "tile"], ["card"]],
  "reset/large": [["tile"], []],
  "weather/large": [["chip", "tile", "words"], ["chip"]],
  "screen/large": [["tile", "balance"], ["tile"]],
  "trading/large": [["chip", "tile"], ["chip"]],
  "world/large": [
    ["chip", "tile", "list"],
    ["chip", "list"],
  ],
  "pad/large": [
    ["chip", "tile", "list"],
    ["chip", "list"],
  ],
  "rec/large": [
    ["chip", "tile", "list"],
    ["chip", "list"],
  ],
  "alarm/large": [
    ["chip", "tile", "list"],
    ["chip", "list"],
  ],
  "devbat/large": [["tile", "list"], []],
  "dial/large": [["flip", "analog", "dots", "digits"], ["flip"]],
  "timer/large": [["chip", "list"], ["chip"]],
};

// Widget sizes shown even when not listed, with the views they show then.
const UNLISTED: Record<string, string[]> = {
  "media/compact": ["chip"],
  "clock/large": ["time", "weeks"],
  "mic/large": ["chip"],
};

const EXCLUSIVE: Record<string, Record<string, string>> = {
  "ai/large": { card: "bars", bars: "card" },
};

const SLOTS: Slot[] = ["left", "centre", "right"];

export function views_of(id: string, size: Size): string[] {
  return VIEWS[`${id}/${size}`]?.[0] ?? [];
}

export function default_views(id: string, size: Size): string[] {
  return VIEWS[`${id}/${size}`]?.[1] ?? [];
}

export function shown_unlisted(id: string, size: Size): string[] | undefined {
  return UNLISTED[`${id}/${size}`];
}

function has_widget_size(id: string, size: Size): boolean {
  return BY_ID.get(id)?.sizes.includes(size) ?? false;
}

function item(id: string, size: Size, view?: string, slot?: Slot): WidgetItem {
  const out: WidgetItem = { id, size };
  if (view !== undefined) out.view = view;
  if (slot !== undefined && size === "compact") out.slot = slot;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Cleaning and reading

export function clean_widgets(list: unknown): WidgetItem[] {
  const out: WidgetItem[] = [];
  const seen = new Set<string>();
  for (const raw of Array.isArray(list) ? list : []) {
    if (typeof raw !== "object" || raw === null) continue;
    const r = raw as Record<string, unknown>;
    if (typeof r.id !== "string" || (r.size !== "compact" && r.size !== "large")) continue;
    const id = r.id;
    const size: Size = id === "agents" && r.size === "large" ? "compact" : r.size;
    const info = BY_ID.get(id);
    if (!info || !info.sizes.includes(size)) continue;
    const slot = typeof r.slot === "string" && (SLOTS as string[]).includes(r.slot) ? (r.slot as Slot) : undefined;
    if (info.late && size === "compact" && slot === undefined) continue;
    let view: string | undefined;
    if (typeof r.view === "string") {
      if (views_of(id, size).includes(r.view) || (r.view === "none" && shown_unlisted(id, size))) view = r.view;
    }
    const key = `${id}/${size}/${view ?? ""}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(item(id, size, view, slot));
  }
  if (!out.some((x) => x.id === "clock" && x.size === "compact" && x.view !== "none"))
    out.unshift(item("clock", "compact"));
  if (!out.some((x) => x.id === "clock" && x.size === "large")) out.push(item("clock", "large"));
  return out;
}

const DEFAULT_COMPACT = ["clock", "focus", "weather", "ai", "shelf"];
const DEFAULT_LARGE = ["clock", "meet", "reset", "focus", "weather", "shelf", "tasks", "ai", "media"];

export const DEFAULT_WIDGETS: readonly WidgetItem[] = [
  ...DEFAULT_COMPACT.map((id) => item(id, "compact")),
  ...DEFAULT_LARGE.map((id) => item(id, "large")),
];

export const FIRST_RUN_WIDGETS: readonly WidgetItem[] = [
  item("clock", "compact"),
  item("media", "compact", "none"),
  item("clock", "large"),
  item("clock", "large", "today"),
  item("mic", "large"),
  item("tasks", "large", "chip"),
  item("dial", "large", "dots"),
];
export const FIRST_RUN_STACKS = { left: "todayw", right: "ddots" };

/** The vask keys a first run's configuration starts with (fresh copies). */
export function first_run_vask(): { topWidgets: WidgetItem[]; topStacks: { left: string; right: string } } {
  return { topWidgets: FIRST_RUN_WIDGETS.map((x) => ({ ...x })), topStacks: { ...FIRST_RUN_STACKS } };
}

function names_list(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
}

function former_on(name: string, off: string[], on: string[]): boolean {
  return name === "t-timer" ? on.includes(name) : !off.includes(name);
}

export function widgets_of(cfg: Record<string, unknown>): WidgetItem[] {
  if (Array.isArray(cfg.topWidgets)) return clean_widgets(cfg.topWidgets);
  const off = names_list(cfg.off);
  const on = names_list(cfg.on);
  const list: WidgetItem[] = DEFAULT_WIDGETS.filter((x) => {
    const former = BY_ID.get(x.id)?.former;
    return !former || former_on(former, off, on);
  });
  for (const info of WIDGETS) {
    if (info.former !== "t-timer" || !former_on(info.former, off, on)) continue;
    for (const size of info.sizes) {
      if (size === "compact" && info.late) continue;
      list.push(item(info.id, size));
    }
  }
  return clean_widgets(list);
}

export function store_widgets(
  cfg: Record<string, unknown>,
  list: WidgetItem[],
): { topWidgets: WidgetItem[]; off: string[]; on: string[] } {
  const topWidgets = clean_widgets(list);
  const off = names_list(cfg.off).filter((n) => !FORMER_SWITCHES.includes(n));
  const on = names_list(cfg.on).filter((n) => !FORMER_SWITCHES.includes(n));
  if (topWidgets.some((x) => x.id === "timer" && x.view !== "none")) on.push("t-timer");
  return { topWidgets, off, on };
}

export function ids_of_size(list: WidgetItem[], size: Size): string[] {
  return [...new Set(list.filter((x) => x.size === size && x.view !== "none").map((x) => x.id))];
}

export function has_size(list: WidgetItem[], id: string, size: Size): boolean {
  return list.some((x) => x.id === id && x.size === size && x.view !== "none");
}

function listed(list: WidgetItem[], id: string, size: Size): boolean {
  return list.some((x) => x.id === id && x.size === size);
}

function in_view_order(id: string, size: Size, views: Iterable<string>): string[] {
  const set = new Set(views);
  return views_of(id, size).filter((v) => set.has(v));
}

export function views_shown(list: WidgetItem[], id: string, size: Size): string[] {
  const found: string[] = [];
  for (const x of list) {
    if (x.id !== id || x.size !== size || x.view === "none") continue;
    found.push(...(x.view === undefined ? default_views(id, size) : [x.view]));
  }
  return in_view_order(id, size, found);
}

export function view_shown(list: WidgetItem[], id: string, size: Size, view: string): boolean {
  if (views_shown(list, id, size).includes(view)) return true;
  return !listed(list, id, size) && (shown_unlisted(id, size)?.includes(view) ?? false);
}

// ---------------------------------------------------------------------------------------------
// Switching widgets and views

function insert_at_size(list: WidgetItem[], items: WidgetItem[], size: Size, index: number | undefined): WidgetItem[] {
  const out = [...list];
  let pos = out.length;
  if (index !== undefined) {
    let n = 0;
    for (let i = 0; i < out.length; i++) {
      if (out[i]!.size !== size) continue;
      if (n === index) {
        pos = i;
        break;
      }
      n++;
    }
  }
  out.splice(pos, 0, ...items);
  return out;
}

export function set_widget(list: WidgetItem[], id: string, size: Size, on: boolean, index?: number): WidgetItem[] {
  const info = BY_ID.get(id);
  if (!info || !info.sizes.includes(size)) return list;
  if (!on && id === "clock" && size === "compact") return list;
  const rest = list.filter((x) => !(x.id === id && x.size === size));
  if (!on) return shown_unlisted(id, size) ? [...rest, item(id, size, "none")] : rest;
  const slot = info.late && size === "compact" ? "centre" : undefined;
  return insert_at_size(rest, [item(id, size, undefined, slot)], size, index);
}

export function set_view(
  list: WidgetItem[],
  id: string,
  size: Size,
  view: string,
  on: boolean,
  index?: number,
): WidgetItem[] {
  if (!has_widget_size(id, size)) return list;
  const all = views_of(id, size);
  if (all.length === 0) return set_widget(list, id, size, on, index);
  if (!all.includes(view)) return list;
  const was_listed = listed(list, id, size);
  const current = new Set(views_shown(list, id, size));
  if (!was_listed) for (const v of shown_unlisted(id, size) ?? []) current.add(v);
  if (on) {
    current.add(view);
    const sibling = EXCLUSIVE[`${id}/${size}`]?.[view];
    if (sibling) current.delete(sibling);
  } else {
    current.delete(view);
  }
  const views = in_view_order(id, size, current);
  const first = list.find((x) => x.id === id && x.size === size);
  const slot = first?.slot;
  const defaults = default_views(id, size);
  let items: WidgetItem[];
  if (views.length === 0) items = shown_unlisted(id, size) ? [item(id, size, "none", slot)] : [];
  else if (defaults.length > 0 && views.join() === defaults.join()) items = [item(id, size, undefined, slot)];
  else items = views.map((v) => item(id, size, v, slot));
  if (!was_listed) return insert_at_size(list, items, size, index);
  const out: WidgetItem[] = [];
  let placed = false;
  for (const x of list) {
    if (x.id === id && x.size === size) {
      if (!placed) out.push(...items);
      placed = true;
    } else {
      out.push(x);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Card stacks

export const STACK_ITEMS: ReadonlyArray<[string, string, string[]]> = [
  ["meet", "meet", ["list"]],
  ["meetw", "meet", ["words"]],
  ["tasks", "tasks", ["list"]],
  ["media", "media", ["card"]],
  ["timer", "timer", ["list"]],
  ["alarm", "alarm", ["chip", "tile", "list"]],
  ["world", "world", ["chip", "tile", "list"]],
  ["devbat", "devbat", ["tile", "list"]],
  ["pad", "pad", ["chip", "tile", "list"]],
  ["rec", "rec", ["chip", "tile", "list"]],
  ["wxw", "weather", ["words"]],
  ["todayw", "clock", ["today"]],
  ["bal", "screen", ["balance"]],
  ["dflip", "dial", ["flip"]],
  ["danalog", "dial", ["analog"]],
  ["ddots", "dial", ["dots"]],
  ["ddigits", "dial", ["digits"]],
];
const LEFT_FIRST = ["todayw", "bal", "world", "devbat"];
const LEFT_DEFAULT = new Set(["use", ...LEFT_FIRST]);
export const CARDS_MAX_WIDTH = 560;
export const PER_CARD = 4;

export type Sides = Record<string, Side>;
export interface Stacks {
  left: string[];
  right: string[];
}

export function stack_items(list: WidgetItem[]): string[] {
  return STACK_ITEMS.filter(([, id, views]) => views.some((v) => view_shown(list, id, "large", v))).map(([k]) => k);
}

export function side_of(item: string, sides?: Sides | null): Side {
  const s = sides?.[item];
  if (s === "left" || s === "right") return s;
  return LEFT_DEFAULT.has(item) ? "left" : "right";
}

export function stacks(list: WidgetItem[], ai_on: boolean, sides?: Sides | null): Stacks {
  const used = stack_items(list);
  const order = STACK_ITEMS.map(([k]) => k);
  const left_order = [...LEFT_FIRST, ...order.filter((k) => !LEFT_FIRST.includes(k))];
  const pick = (side: Side, ord: string[]) => [
    ...(ai_on && side_of("use", sides) === side ? ["use"] : []),
    ...ord.filter((k) => used.includes(k) && side_of(k, sides) === side),
  ];
  return { left: pick("left", left_order), right: pick("right", order) };
}

export function side_full(st: Stacks, item: string, side: Side): boolean {
  return st[side].length >= PER_CARD && !st[side].includes(item);
}

export function stack_width(item: string, side: Side, ai_width?: number | null): number {
  if (item === "use") return ai_width == null ? 280 : Math.max(212, ai_width);
  if (item === "todayw" || item === "bal") return side === "right" ? 256 : 280;
  if (item === "world" || item === "devbat") return 212;
  if (side === "left") return item === "meetw" ? 220 : item === "danalog" ? 216 : 212;
  return 256;
}

export function cards_width(st: Stacks, ai_width?: number | null): number {
  if (st.left.length === 0 || st.right.length === 0) return 0;
  const widest = (side: Side) => Math.max(...st[side].map((k) => stack_width(k, side, ai_width)));
  return 24 + widest("left") + widest("right");
}

// Drops side choices, widest first, until the cards fit; undefined when no choice is left.
export function fit_sides(
  list: WidgetItem[],
  ai_on: boolean,
  sides: Sides | null | undefined,
  ai_width?: number | null,
): Sides | undefined {
  const left: Sides = { ...(sides ?? {}) };
  while (cards_width(stacks(list, ai_on, left), ai_width) > CARDS_MAX_WIDTH) {
    const keys = Object.keys(left);
    if (keys.length === 0) break;
    let widest = keys[0]!;
    for (const k of keys) if (stack_width(k, "left", ai_width) > stack_width(widest, "left", ai_width)) widest = k;
    delete left[widest];
  }
  return Object.keys(left).length > 0 ? left : undefined;
}

export function overflow_item(before: Stacks, after: Stacks, ai_width?: number | null): string | undefined {
  const wide = cards_width(after, ai_width);
  if (wide <= CARDS_MAX_WIDTH || wide <= cards_width(before, ai_width)) return undefined;
  const left_gained = after.left.some((k) => !before.left.includes(k));
  const side: Side = left_gained ? "right" : "left";
  let best: string | undefined;
  for (const k of after[side]) {
    if (best === undefined || stack_width(k, side, ai_width) > stack_width(best, side, ai_width)) best = k;
  }
  return best;
}

export function overfull_side(before: Stacks, after: Stacks): Side | undefined {
  for (const side of ["left", "right"] as const) {
    if (after[side].length > PER_CARD && after[side].length > before[side].length) return side;
  }
  return undefined;
}

// ---------------------------------------------------------------------------------------------
// Top row

const ROW_LEFT = [
  "clock",
  "day",
  "alarm",
  "pad",
  "world",
  "rec",
  "meet",
  "reset",
  "np",
  "focus",
  "mode",
  "mic",
  "vol",
  "bat",
];
const ROW_RIGHT = ["note", "tasks", "trade", "shelf", "timer", "weather"];
export const ROW_ITEMS = [...ROW_LEFT, ...ROW_RIGHT];

// Row item -> the [widget, view] pairs that show it ("" for a widget's one unnamed view).
const ROW_VIEWS: Record<string, Array<[string, string]>> = {
  clock: [
    ["clock", "time"],
    ["clock", "weeks"],
  ],
  day: [["clock", "day"]],
  alarm: [["alarm", "chip"]],
  pad: [["pad", "chip"]],
  world: [["world", "chip"]],
  rec: [["rec", "chip"]],
  meet: [["meet", "chip"]],
  focus: [["focus", ""]],
  mic: [["mic", "chip"]],
  vol: [["vol", ""]],
  bat: [["battery", "chip"]],
  tasks: [["tasks", "chip"]],
  trade: [["trading", "chip"]],
  shelf: [["shelf", ""]],
  timer: [["timer", "chip"]],
  weather: [["weather", "chip"]],
};

const ROW_WIDTH: Record<string, number> = {
  clock: 210,
  day: 81,
  alarm: 88,
  pad: 68,
  world: 96,
  rec: 75,
  meet: 343,
  np: 198,
  focus: 28,
  mic: 28,
  vol: 70,
  bat: 70,
  tasks: 61,
  trade: 119,
  shelf: 38,
  timer: 102,
  weather: 68,
};
const ROW_LEAST: Record<string, number> = { clock: 210, meet: 193, tasks: 61, shelf: 38 };
export const ROW_ROOM = 560 - 16;

export function row_order(top_row: unknown): string[] {
  const out: string[] = [];
  for (const x of Array.isArray(top_row) ? top_row : []) {
    if (typeof x !== "string" || out.includes(x)) continue;
    if (x === "|" || ROW_ITEMS.includes(x)) out.push(x);
  }
  const had_split = out.includes("|");
  ROW_ITEMS.forEach((name, i) => {
    if (out.includes(name)) return;
    const at = i === 0 ? 0 : out.indexOf(ROW_ITEMS[i - 1]!) + 1;
    out.splice(at, 0, name);
  });
  if (!had_split) {
    const first_right = out.findIndex((x) => ROW_RIGHT.includes(x));
    out.splice(first_right < 0 ? out.length : first_right, 0, "|");
  }
  return out;
}

/** The top-row item that a large widget's view shows ("" for the widget's one unnamed view), or undefined. */
export function row_item_of(id: string, view: string): string | undefined {
  if (id === "media") return undefined;
  for (const [name, pairs] of Object.entries(ROW_VIEWS))
    if (pairs.some(([i, v]) => i === id && v === view)) return name;
  return undefined;
}

export function row_item_shown(list: WidgetItem[], name: string): boolean {
  if (name === "np") return has_size(list, "media", "compact") && view_shown(list, "media", "compact", "chip");
  return (ROW_VIEWS[name] ?? []).some(([id, view]) =>
    view === "" ? has_size(list, id, "large") : view_shown(list, id, "large", view),
  );
}

export interface RowFit {
  needed: number;
  counted: number;
  fits: boolean;
}

export function row_fit(list: WidgetItem[], top_row: unknown, room: number = ROW_ROOM): RowFit {
  let needed = 46;
  let counted = 46;
  for (const name of row_order(top_row)) {
    const width = ROW_WIDTH[name];
    if (width === undefined || !row_item_shown(list, name)) continue;
    needed += width + 2;
    counted += (ROW_LEAST[name] ?? width) + 2;
  }
  return { needed, counted, fits: counted <= room };
}

// A change is refused only when the row is too wide afterwards and wider than before.
export function row_change_ok(
  before: WidgetItem[],
  after: WidgetItem[],
  top_row: unknown,
  room: number = ROW_ROOM,
): boolean {
  const now = row_fit(after, top_row, room).counted;
  return now <= room || now <= row_fit(before, top_row, room).counted;
}

export function tile_grid(count: number, width: number, max = 5): { columns: number; rows: number } {
  let columns = Math.max(1, Math.min(max, Math.floor((width + 8) / 128)));
  if (count <= 0) return { columns, rows: 0 };
  const rows = Math.ceil(count / columns);
  columns = Math.ceil(count / rows);
  return { columns, rows };
}

// ---------------------------------------------------------------------------------------------
// Closed capsule looks

export const TAB_LOOKS: Record<string, ReadonlyArray<[string, string]>> = {
  clock: [
    ["strip", "Date and time"],
    ["tonly", "Time only"],
    ["tday", "Day and time"],
    ["tstack", "Time over date"],
  ],
  weather: [
    ["strip", "Symbol and temperature"],
    ["disc", "Symbol only"],
    ["word", "Word and temperature"],
  ],
  ai: [
    ["strip", "Percent and window"],
    ["rings", "Rings"],
    ["bar", "Thin bar"],
    ["pct", "Percent only"],
  ],
};

export function tab_look(looks: unknown, widget: string): string {
  const v = typeof looks === "object" && looks !== null ? (looks as Record<string, unknown>)[widget] : undefined;
  return typeof v === "string" && (TAB_LOOKS[widget] ?? []).some(([k]) => k === v) ? v : "strip";
}

export function set_tab_look(looks: unknown, widget: string, look: string): Record<string, string> {
  const out: Record<string, string> = {};
  if (typeof looks === "object" && looks !== null) {
    for (const [k, v] of Object.entries(looks)) if (typeof v === "string") out[k] = v;
  }
  const known = (TAB_LOOKS[widget] ?? []).some(([k]) => k === look);
  if (look === "strip" || !known) delete out[widget];
  else out[widget] = look;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Designer topics and places

export const DESIGNER_TOPICS: ReadonlyArray<{ topic: string; ids: string[]; views?: Array<[string, string]> }> = [
  { topic: "Time", ids: ["clock", "meet", "timer", "alarm", "world", "dial"] },
  { topic: "Media", ids: ["media", "mic", "vol"] },
  { topic: "AI", ids: ["ai", "agents", "reset"] },
  {
    topic: "Productivity",
    ids: ["pad", "rec", "tasks", "shelf", "focus"],
    views: [
      ["clock", "today"],
      ["meet", "words"],
    ],
  },
  { topic: "This PC", ids: ["battery", "cpu", "mem", "net", "disk", "gpu", "devbat", "system", "screen", "lang"] },
  { topic: "Info", ids: ["weather", "trading"] },
];

export type Place = "strip" | "chip" | "panel" | "stack" | "tile";

export function view_topic(id: string, view: string): string | undefined {
  const special = DESIGNER_TOPICS.find((t) => t.views?.some(([i, v]) => i === id && v === view));
  return (special ?? DESIGNER_TOPICS.find((t) => t.ids.includes(id)))?.topic;
}

export function view_place(id: string, size: Size, view: string): Place {
  if (size === "compact") return "strip";
  if (Object.values(ROW_VIEWS).some((pairs) => pairs.some(([i, v]) => i === id && v === view))) return "chip";
  if (view === "tile") return "tile";
  if (STACK_ITEMS.some(([, i, views]) => i === id && views.includes(view))) return "stack";
  return "panel";
}

export interface DesignerItem {
  id: string;
  size: Size;
  view: string;
  topic: string;
  place: Place;
}

// One designer item per view of the catalogue ("" for a widget size's one unnamed view).
export function designer_items(): DesignerItem[] {
  const out: DesignerItem[] = [];
  for (const info of WIDGETS) {
    for (const size of info.sizes) {
      const views = views_of(info.id, size);
      for (const view of views.length ? views : [""]) {
        out.push({
          id: info.id,
          size,
          view,
          topic: view_topic(info.id, view) ?? "",
          place: view_place(info.id, size, view),
        });
      }
    }
  }
  return out;
}

/** The weather glyphs, drawn as marks of the text face. */
const SKY_GLYPHS: Record<string, string> = {
  sun: "☀",
  moon: "☾",
  cloud: "☁",
  fog: "≋",
  rain: "☂",
  snow: "❄",
  storm: "ϟ",
};

/** The mark for a weather icon name; a cloud for an unknown one. */
export function sky_glyph(icon: string): string {
  return SKY_GLYPHS[icon] ?? SKY_GLYPHS.cloud!;
}

/** A temperature in the units shown (Celsius in, rounded), "–" when there is no number. */
export function temp_text(celsius: unknown, imperial: boolean): string {
  if (typeof celsius !== "number" || !Number.isFinite(celsius)) return "–";
  return `${Math.round(imperial ? (celsius * 9) / 5 + 32 : celsius)}°`;
}
