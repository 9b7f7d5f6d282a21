// Dock entry model: turns the pinned apps and folders of the configuration and the running
// windows reported by native code into dock entries, and holds the small decision rules of the
// dock (clicks, drops, end task, wheel volume). Every operation is pure and returns a new
// configuration; the caller saves the keys that changed.

export type Config = Record<string, unknown>;

export interface AppEntry {
  name: string;
  path: string;
  exe: string;
  aumid?: string;
  args?: string;
  [key: string]: unknown;
}

export interface Folder {
  group: string;
  apps: AppEntry[];
  [key: string]: unknown;
}

export type MainItem = AppEntry | Folder;

export interface WindowRecord {
  hwnd: number;
  pid: number;
  title: string;
  exe: string;
  aumid?: string;
  minimized?: boolean;
  endable?: boolean;
}

export interface DockEntry {
  app: AppEntry;
  wins: WindowRecord[];
  group?: string;
  members?: DockEntry[];
  solo?: boolean;
  extra?: boolean;
  fromGroup?: boolean;
}

export const TERMINAL_ENTRY: AppEntry = { name: "Larkspan Terminal", path: "velmoth:terminal", exe: "velmoth.exe" };
export const SETTINGS_ENTRY: AppEntry = { name: "Larkspan settings", path: "velmoth:settings", exe: "velmoth.exe" };
export const SETUP_ENTRY: AppEntry = { name: "Larkspan setup", path: "velmoth:setup", exe: "velmoth.exe" };
const FORMER_TERMINAL_NAMES = ["Velmoth Terminal", "Brisleaf Terminal"];

// The program's own windows: lower-case title, window key, entry.
const PROGRAM_WINDOWS: ReadonlyArray<{ title: string; key: string; app: AppEntry }> = [
  { title: "larkspan settings", key: "velmoth-settings", app: SETTINGS_ENTRY },
  { title: "larkspan setup", key: "velmoth-setup", app: SETUP_ENTRY },
];

export const DEFAULT_LOOK: Readonly<Config> = { style: "invisible", topStyle: "black", topShape: "capsule" };

const AFH = "applicationframehost.exe";
const FORMER_STYLES: Record<string, string> = { glass: "white", frost: "midnight" };

// ---------------------------------------------------------------------------------------------
// Reading and names

function is_object(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

export function is_folder(item: unknown): item is Folder {
  return is_object(item) && "group" in item;
}

export function is_app_entry(item: unknown): item is AppEntry {
  return (
    is_object(item) &&
    !("group" in item) &&
    typeof item.name === "string" &&
    typeof item.path === "string" &&
    item.path !== "" &&
    (item.exe === undefined || typeof item.exe === "string")
  );
}

function read_app(item: AppEntry): AppEntry {
  let app = item.exe === undefined ? { ...item, exe: "" } : item;
  if (app.path.toLowerCase() === TERMINAL_ENTRY.path && FORMER_TERMINAL_NAMES.includes(app.name)) {
    app = { ...app, name: TERMINAL_ENTRY.name };
  }
  return app;
}

// A folder with no apps is removed, a folder with one app is replaced by that app.
function folder_rule(main: MainItem[]): MainItem[] {
  const out: MainItem[] = [];
  for (const item of main) {
    if (is_folder(item)) {
      if (item.apps.length === 0) continue;
      if (item.apps.length === 1) {
        out.push(item.apps[0]!);
        continue;
      }
    }
    out.push(item);
  }
  return out;
}

function read_main(value: unknown): MainItem[] {
  if (!Array.isArray(value)) return [];
  const out: MainItem[] = [];
  for (const item of value) {
    if (is_folder(item)) {
      const apps = Array.isArray(item.apps) ? item.apps.filter(is_app_entry).map(read_app) : [];
      const name = typeof item.group === "string" && item.group !== "" ? item.group : "Folder";
      out.push({ ...item, group: name, apps });
    } else if (is_app_entry(item)) {
      out.push(read_app(item));
    }
  }
  return folder_rule(out);
}

function read_secondary(value: unknown): AppEntry[] {
  return Array.isArray(value) ? value.filter(is_app_entry).map(read_app) : [];
}

export function normalise_config(cfg: unknown): Config {
  const src = is_object(cfg) ? cfg : { ...DEFAULT_LOOK };
  const out: Config = { ...src };
  for (const key of ["style", "topStyle"]) {
    const v = out[key];
    if (typeof v === "string" && v in FORMER_STYLES) out[key] = FORMER_STYLES[v];
  }
  out.main = read_main(src.main);
  out.secondary = read_secondary(src.secondary);
  return out;
}

function main_of(cfg: Config): MainItem[] {
  return read_main(cfg.main);
}

function secondary_of(cfg: Config): AppEntry[] {
  return read_secondary(cfg.secondary);
}

export function file_name(path: string): string {
  const i = Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/"));
  return path.slice(i + 1).toLowerCase();
}

export function exe_title(exe: string): string {
  const base = file_name(exe).replace(/\.exe$/, "");
  return base.charAt(0).toUpperCase() + base.slice(1);
}

export function window_key(win: WindowRecord): string {
  const fn = file_name(win.exe ?? "");
  if (fn === AFH) return "uwp:" + win.title;
  if (fn === "velmoth.exe") {
    const title = (win.title ?? "").toLowerCase();
    const own = PROGRAM_WINDOWS.find((p) => p.title === title);
    return own ? own.key : "velmoth.exe";
  }
  return fn;
}

export function app_keys(app: AppEntry): string[] {
  const keys: string[] = [];
  const add = (k: string) => {
    if (k !== "" && k !== ".exe" && !keys.includes(k)) keys.push(k);
  };
  const exe = file_name(app.exe ?? "");
  add(exe);
  const name = (app.name ?? "").toLowerCase();
  add(name.trim() === "file explorer" ? "explorer.exe" : name.replace(/\s+/g, "") + ".exe");
  if (exe === "systemsettings.exe") add("uwp:" + app.name);
  return keys;
}

function is_packaged_id(aumid: unknown): aumid is string {
  return typeof aumid === "string" && aumid.includes("!") && !aumid.includes("\\");
}

export function launch_path(app: AppEntry): string {
  if (is_packaged_id(app.aumid)) {
    const p = app.path.toLowerCase().replace(/\//g, "\\");
    if (p.includes(AFH) || p.includes("\\windowsapps\\")) return "shell:AppsFolder\\" + app.aumid;
  }
  return app.path;
}

const segmenter = new Intl.Segmenter(undefined, { granularity: "grapheme" });

export function graphemes(text: string): string[] {
  return Array.from(segmenter.segment(text), (s) => s.segment);
}

function strip_ext(name: string): string {
  const i = name.lastIndexOf(".");
  return i > 0 ? name.slice(0, i) : name;
}

/** The first character of `text` as the reader sees it (its first grapheme); undefined when empty. */
function first_grapheme(text: string): string | undefined {
  const c = text.charCodeAt(0);
  // A printable ASCII character followed by nothing below U+0300 (no combining mark, joiner or
  // selector joins it) is a grapheme of its own: most names, without segmenting.
  if (c > 0x20 && c < 0x7f && !(text.charCodeAt(1) >= 0x300)) return text[0];
  return segmenter.segment(text).containing(0)?.segment;
}

export function initial_letter(app: AppEntry): string {
  // Each candidate is made only when the one before it is empty.
  for (const make of [
    () => (app.name ?? "").trim(),
    () => strip_ext(file_name(app.exe ?? "")),
    () => strip_ext(file_name(app.path ?? "")),
  ]) {
    const first = first_grapheme(make());
    if (first === undefined) continue;
    const upper = first.toUpperCase();
    return upper.length === 1 || graphemes(upper).length === 1 ? upper : first;
  }
  return "?";
}

const KIND_EXTS: ReadonlyArray<[string, string[]]> = [
  ["pdf", ["pdf"]],
  ["sheet", ["xlsx", "xls", "xlsm", "csv", "ods", "numbers"]],
  ["doc", ["docx", "doc", "rtf", "odt", "txt", "md", "pages"]],
  ["image", ["png", "jpg", "jpeg", "gif", "webp", "heic", "svg", "bmp", "tif", "tiff", "psd", "ai"]],
];

export function file_kind(path: string, is_folder_path: boolean): string {
  if (is_folder_path) return "folder";
  const m = /\.([A-Za-z0-9]{1,8})$/.exec(file_name(path));
  if (!m) return "file";
  const ext = m[1]!.toLowerCase();
  for (const [kind, exts] of KIND_EXTS) if (exts.includes(ext)) return kind;
  return "file";
}

// ---------------------------------------------------------------------------------------------
// Same app

function lower(v: unknown): string {
  return typeof v === "string" ? v.trim().toLowerCase() : "";
}

function args_of(app: AppEntry): string | undefined {
  if (typeof app.args === "string") return app.args;
  if (app.path.toLowerCase().endsWith(".lnk")) return "";
  return undefined;
}

export function same_app(a: AppEntry, b: AppEntry): boolean {
  if (is_packaged_id(a.aumid) && is_packaged_id(b.aumid) && lower(a.aumid) === lower(b.aumid)) return true;
  const ea = file_name(a.exe ?? "");
  const eb = file_name(b.exe ?? "");
  const has_a = lower(a.aumid) !== "";
  const has_b = lower(b.aumid) !== "";
  if ((ea === AFH || eb === AFH) && has_a && has_b) return lower(a.aumid) === lower(b.aumid);
  if (a.path.toLowerCase() === b.path.toLowerCase()) return true;
  if (ea === AFH || eb === AFH || ea === "" || ea !== eb) return false;
  if (has_a && has_b && lower(a.aumid) !== lower(b.aumid)) return false;
  const args_a = args_of(a);
  const args_b = args_of(b);
  if (args_a !== undefined && args_b !== undefined && lower(args_a) !== lower(args_b)) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Grouping

function by_hwnd(wins: WindowRecord[]): WindowRecord[] {
  if (wins.length < 2) return wins.slice();
  const seen = new Set<number>();
  const out: WindowRecord[] = [];
  for (const w of wins) {
    if (seen.has(w.hwnd)) continue;
    seen.add(w.hwnd);
    out.push(w);
  }
  return out.sort((x, y) => x.hwnd - y.hwnd);
}

function one_common_aumid(wins: WindowRecord[]): string | undefined {
  if (wins.length === 0) return undefined;
  const first = wins[0]!.aumid;
  if (typeof first !== "string" || first === "") return undefined;
  return wins.every((w) => w.aumid === first) ? first : undefined;
}

function all_apps(main: MainItem[]): AppEntry[] {
  return main.flatMap((item) => (is_folder(item) ? item.apps : [item]));
}

export interface Grouped {
  main: DockEntry[];
  secondary: DockEntry[];
  running: DockEntry[];
}

export function group_windows(cfg: Config, windows: WindowRecord[]): Grouped {
  const main = main_of(cfg);
  const secondary = secondary_of(cfg);

  const buckets = new Map<string, WindowRecord[]>();
  const by_aumid = new Map<string, WindowRecord[]>();
  for (const w of windows) {
    const key = window_key(w);
    const list = buckets.get(key);
    if (list) list.push(w);
    else buckets.set(key, [w]);
    const aumid = lower(w.aumid);
    if (aumid === "") continue;
    const same = by_aumid.get(aumid);
    if (same) same.push(w);
    else by_aumid.set(aumid, [w]);
  }

  const pinned = new Set<string>();
  const pinned_more = new Set<string>();
  for (const app of all_apps(main)) if (lower(app.aumid)) pinned.add(lower(app.aumid));
  for (const app of secondary) {
    if (lower(app.aumid)) {
      pinned.add(lower(app.aumid));
      pinned_more.add(lower(app.aumid));
    }
  }

  const entry_of = (app: AppEntry): DockEntry => {
    const own = lower(app.aumid);
    const wins: WindowRecord[] = [];
    for (const key of app_keys(app)) {
      for (const w of buckets.get(key) ?? []) {
        const wa = lower(w.aumid);
        if (wa && pinned.has(wa) && wa !== own) continue;
        wins.push(w);
      }
    }
    if (own) wins.push(...(by_aumid.get(own) ?? []));
    const sorted = by_hwnd(wins);
    let shown = app;
    if (!own) {
      const common = one_common_aumid(sorted);
      if (common) shown = { ...app, aumid: common };
    }
    return { app: shown, wins: sorted };
  };

  const main_entries: DockEntry[] = main.map((item) => {
    if (!is_folder(item)) return entry_of(item);
    const members = item.apps.map(entry_of);
    return {
      app: { name: item.group, path: "group:" + item.group, exe: "" },
      wins: by_hwnd(members.flatMap((m) => m.wins)),
      group: item.group,
      members,
    };
  });
  const secondary_entries = secondary.map(entry_of);

  const main_keys = new Set(all_apps(main).flatMap(app_keys));
  // Made once: every running app (thousands with as many windows open) is matched against them.
  const secondary_keys = secondary.map((s) => ({ app: s, keys: app_keys(s), aumid: lower(s.aumid) }));
  const running: DockEntry[] = [];
  for (const [key, list] of buckets) {
    if (main_keys.has(key)) continue;
    const wins = by_hwnd(
      list.filter((w) => {
        const wa = lower(w.aumid);
        return !wa || !pinned.has(wa) || pinned_more.has(wa);
      }),
    );
    if (wins.length === 0) continue;
    const first = wins[0]!;
    const shows = (s: { keys: string[]; aumid: string }) =>
      s.keys.includes(key) || (s.aumid !== "" && wins.some((w) => lower(w.aumid) === s.aumid));
    let app =
      secondary_keys.find(shows)?.app ??
      (key === "velmoth.exe" ? TERMINAL_ENTRY : PROGRAM_WINDOWS.find((p) => p.key === key)?.app);
    if (!app) {
      app = {
        name: key.startsWith("uwp:") ? first.title : exe_title(first.exe),
        path: first.exe,
        exe: first.exe,
      };
      const common = one_common_aumid(wins);
      if (common) app.aumid = common;
    }
    running.push({ app, wins });
  }
  return { main: main_entries, secondary: secondary_entries, running };
}

export function split_windows(entries: DockEntry[]): DockEntry[] {
  const out: DockEntry[] = [];
  for (const e of entries) {
    if (e.group !== undefined || e.wins.length < 2) {
      out.push(e);
      continue;
    }
    e.wins.forEach((w, i) => out.push({ ...e, wins: [w], solo: true, ...(i > 0 ? { extra: true } : {}) }));
  }
  return out;
}

export function next_window(wins: WindowRecord[], hwnd: number): WindowRecord | undefined {
  if (wins.length === 0) return undefined;
  const i = wins.findIndex((w) => w.hwnd === hwnd);
  return wins[(i + 1) % wins.length];
}

// ---------------------------------------------------------------------------------------------
// Pins

function is_program_only(app: AppEntry): boolean {
  const p = app.path.toLowerCase();
  return p === SETTINGS_ENTRY.path || p === SETUP_ENTRY.path;
}

function remove_from_main(main: MainItem[], app: AppEntry): MainItem[] {
  const out: MainItem[] = [];
  for (const item of main) {
    if (is_folder(item)) out.push({ ...item, apps: item.apps.filter((a) => !same_app(a, app)) });
    else if (!same_app(item, app)) out.push(item);
  }
  return folder_rule(out);
}

export function is_pinned_main(cfg: Config, app: AppEntry): boolean {
  return all_apps(main_of(cfg)).some((a) => same_app(a, app));
}

export function is_pinned_more(cfg: Config, app: AppEntry): boolean {
  return secondary_of(cfg).some((a) => same_app(a, app));
}

export function is_pinned(cfg: Config, app: AppEntry): boolean {
  return is_pinned_main(cfg, app) || is_pinned_more(cfg, app);
}

export function pin(cfg: Config, app: AppEntry, to: "main" | "secondary"): Config {
  if (is_program_only(app)) return cfg;
  const path = launch_path(app);
  const entry: AppEntry = path === app.path ? { ...app } : { ...app, path, exe: "" };
  let main = main_of(cfg);
  let secondary = secondary_of(cfg);
  if (to === "main") {
    secondary = secondary.filter((a) => !same_app(a, entry));
    if (!all_apps(main).some((a) => same_app(a, entry))) main = [...main, entry];
  } else {
    main = remove_from_main(main, entry);
    if (!secondary.some((a) => same_app(a, entry))) secondary = [...secondary, entry];
  }
  return { ...cfg, main, secondary };
}

export function unpin(cfg: Config, app: AppEntry): Config {
  return {
    ...cfg,
    main: remove_from_main(main_of(cfg), app),
    secondary: secondary_of(cfg).filter((a) => !same_app(a, app)),
  };
}

export function pin_terminal(cfg: Config): Config {
  const template = cfg.dockTemplate === "ai" ? "apps" : cfg.dockTemplate;
  if (template !== "apps" || is_pinned(cfg, TERMINAL_ENTRY)) return cfg;
  return pin(cfg, TERMINAL_ENTRY, "main");
}

export function sync_taskbar_pins(cfg: Config, pins: AppEntry[]): Config {
  const paths = pins.map((p) => p.path.toLowerCase());
  const seen = cfg.taskbarSeen;
  if (!Array.isArray(seen)) return { ...cfg, taskbarSeen: paths };
  if (paths.length === 0 && seen.length > 0) return cfg;
  const before = new Set(seen.filter((s): s is string => typeof s === "string").map((s) => s.toLowerCase()));
  let out: Config = cfg;
  for (const p of pins) {
    if (!before.has(p.path.toLowerCase()) && !is_pinned(out, p)) out = pin(out, p, "main");
  }
  const now = new Set(paths);
  for (const gone of before) {
    if (!now.has(gone)) out = unpin(out, { name: "", path: gone, exe: "" });
  }
  return { ...out, taskbarSeen: paths };
}

export function add_aumids(cfg: Config, map: Record<string, string>): Config {
  const fill = (a: AppEntry): AppEntry => {
    if (lower(a.aumid)) return a;
    const id = map[a.path.toLowerCase()];
    return id ? { ...a, aumid: id } : a;
  };
  return {
    ...cfg,
    main: main_of(cfg).map((item) => (is_folder(item) ? { ...item, apps: item.apps.map(fill) } : fill(item))),
    secondary: secondary_of(cfg).map(fill),
  };
}

// JSON of a value with object keys in sorted order, so key order alone is no change.
function canonical(v: unknown): string {
  if (Array.isArray(v)) return "[" + v.map(canonical).join(",") + "]";
  if (is_object(v)) {
    const keys = Object.keys(v)
      .filter((k) => v[k] !== undefined)
      .sort();
    return "{" + keys.map((k) => JSON.stringify(k) + ":" + canonical(v[k])).join(",") + "}";
  }
  return JSON.stringify(v) ?? "null";
}

export function changed_keys(old_cfg: Config, new_cfg: Config): Config {
  const out: Config = {};
  for (const key of Object.keys(new_cfg)) {
    if (new_cfg[key] === undefined) continue;
    if (!(key in old_cfg) || canonical(old_cfg[key]) !== canonical(new_cfg[key])) out[key] = new_cfg[key];
  }
  for (const key of Object.keys(old_cfg)) {
    if (old_cfg[key] !== undefined && new_cfg[key] === undefined) out[key] = null;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Folders

function top_index(main: MainItem[], app: AppEntry): number {
  return main.findIndex((item) => !is_folder(item) && same_app(item, app));
}

function folder_index(main: MainItem[], name: string): number {
  const exact = main.findIndex((item) => is_folder(item) && item.group === name);
  if (exact >= 0) return exact;
  const n = name.toLowerCase();
  return main.findIndex((item) => is_folder(item) && item.group.toLowerCase() === n);
}

export function folder_names(cfg: Config): string[] {
  return main_of(cfg)
    .filter(is_folder)
    .map((f) => f.group);
}

export function make_folder(cfg: Config, a: AppEntry, b: AppEntry, name: string): Config {
  if (same_app(a, b)) return cfg;
  const main = main_of(cfg);
  if (top_index(main, a) < 0) return cfg;
  const bi = top_index(main, b);
  const b_item = bi >= 0 ? (main[bi] as AppEntry) : b;
  const rest = main.filter((_, i) => i !== bi);
  const ai = top_index(rest, a);
  const a_item = rest[ai] as AppEntry;
  rest[ai] = { group: name, apps: [a_item, b_item] };
  return { ...cfg, main: rest };
}

export function add_to_folder(cfg: Config, app: AppEntry, name: string): Config {
  let main = main_of(cfg);
  const fi = folder_index(main, name);
  if (fi < 0) return cfg;
  const target = main[fi] as Folder;
  const stored = all_apps(main).find((a) => same_app(a, app)) ?? app;
  // Take it out everywhere but keep the target folder itself, even if it shrinks to one.
  main = main.map((item, i) => {
    if (i === fi) return { ...target, apps: target.apps.filter((a) => !same_app(a, app)) };
    if (is_folder(item)) return { ...item, apps: item.apps.filter((a) => !same_app(a, app)) };
    return item;
  });
  main = main.filter((item) => is_folder(item) || !same_app(item, app));
  const ti = main.findIndex((item) => is_folder(item) && item.group === target.group);
  const folder = main[ti] as Folder;
  main[ti] = { ...folder, apps: [...folder.apps, stored] };
  return { ...cfg, main: folder_rule(main) };
}

export function take_out_of_folder(cfg: Config, app: AppEntry): Config {
  const main = main_of(cfg);
  const fi = main.findIndex((item) => is_folder(item) && item.apps.some((a) => same_app(a, app)));
  if (fi < 0) return cfg;
  const folder = main[fi] as Folder;
  const stored = folder.apps.find((a) => same_app(a, app))!;
  const left: Folder = { ...folder, apps: folder.apps.filter((a) => !same_app(a, app)) };
  const out = [...main.slice(0, fi), left, stored, ...main.slice(fi + 1)];
  return { ...cfg, main: folder_rule(out) };
}

export function dissolve_folder(cfg: Config, name: string): Config {
  const main = main_of(cfg);
  const fi = folder_index(main, name);
  if (fi < 0) return cfg;
  const folder = main[fi] as Folder;
  return { ...cfg, main: [...main.slice(0, fi), ...folder.apps, ...main.slice(fi + 1)] };
}

export interface DropResult {
  cfg: Config;
  name: string;
  made: boolean;
}

export function drop_on_entry(cfg: Config, from: number, to: number): DropResult | null {
  const main = main_of(cfg);
  const dragged = main[from];
  const target = main[to];
  if (dragged === undefined || target === undefined || from === to || is_folder(dragged)) return null;
  if (is_folder(target)) return { cfg: add_to_folder(cfg, dragged, target.group), name: target.group, made: false };
  if (same_app(target, dragged)) return null;
  const name = folder_name([target.name, dragged.name], folder_names(cfg));
  return { cfg: make_folder(cfg, target, dragged, name), name, made: true };
}

const STOP_WORDS = new Set(["the", "and", "for", "of", "app", "desktop", "x64", "x86", "beta", "preview"]);
const CJK_CHAR = /^[\p{Script=Han}\p{Script=Hangul}\p{Script=Hiragana}\p{Script=Katakana}]$/u;

function name_words(name: string): string[] {
  return name
    .split(/[\s\-_:.()]+/)
    .filter((w) => w !== "")
    .filter((w) => graphemes(w).length > 1 || CJK_CHAR.test(w))
    .filter((w) => !/^\d+$/.test(w) && !STOP_WORDS.has(w.toLowerCase()));
}

export function folder_name(names: string[], existing: string[]): string {
  const lists = names.map(name_words);
  let base = "Folder";
  const first = lists[0] ?? [];
  let prefix = 0;
  while (
    prefix < first.length &&
    lists.every((l) => l[prefix] !== undefined && l[prefix]!.toLowerCase() === first[prefix]!.toLowerCase())
  ) {
    prefix++;
  }
  if (prefix > 0) {
    base = first.slice(0, prefix).join(" ");
  } else {
    const shared = first.find((w) => lists.slice(1).every((l) => l.some((x) => x.toLowerCase() === w.toLowerCase())));
    if (shared !== undefined) base = shared;
  }
  const taken = new Set(existing.map((e) => e.toLowerCase()));
  if (!taken.has(base.toLowerCase())) return base;
  for (let n = 2; ; n++) {
    const candidate = `${base} ${n}`;
    if (!taken.has(candidate.toLowerCase())) return candidate;
  }
}

export function rename_folder(cfg: Config, old_name: string, new_name: string): Config {
  const name = graphemes(new_name.trim()).slice(0, 40).join("");
  if (name === "" || name === old_name) return cfg;
  const main = main_of(cfg);
  const fi = folder_index(main, old_name);
  if (fi < 0) return cfg;
  const clash = main.some((item, i) => i !== fi && is_folder(item) && item.group.toLowerCase() === name.toLowerCase());
  if (clash) return cfg;
  const out = [...main];
  out[fi] = { ...(main[fi] as Folder), group: name };
  return { ...cfg, main: out };
}

export function move_entry(cfg: Config, from: number, to: number): Config {
  const main = main_of(cfg);
  if (from < 0 || from >= main.length || !Number.isInteger(from)) return cfg;
  const dest = Math.max(0, Math.min(main.length - 1, Math.trunc(to)));
  const out = [...main];
  const [item] = out.splice(from, 1);
  out.splice(dest, 0, item!);
  return { ...cfg, main: out };
}

export function pin_at(cfg: Config, app: AppEntry, index: number): Config {
  const main = main_of(cfg);
  const i = top_index(main, app);
  if (i >= 0) return move_entry(cfg, i, index > i ? index - 1 : index);
  const pinned = pin(cfg, app, "main");
  const after = main_of(pinned);
  if (after.length === main.length + 1) return move_entry(pinned, after.length - 1, index);
  return pinned;
}

export function overflow(
  main: DockEntry[],
  running: DockEntry[],
  cap: number,
): { row: DockEntry[]; more: DockEntry[] } {
  const row = main.slice(0, cap);
  const room = Math.max(0, cap - row.length);
  row.push(...running.slice(0, room));
  const more: DockEntry[] = [];
  for (const e of main.slice(cap)) {
    if (e.members) more.push(...e.members.map((m) => ({ ...m, fromGroup: true })));
    else more.push(e);
  }
  more.push(...running.slice(room));
  return { row, more };
}
