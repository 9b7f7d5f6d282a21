// The dock's side of a preview card's rows, without the page: the pinned and recent files of an
// app that has no open window, the user's own file pins in the configuration (`filePins`), the
// answers of `recent_for_app` kept for a while, and the keys that move the highlight over the
// card while the dock has the keyboard.
import type { KbKey } from "./model";

/** A document as `recent_for_app` answers it. */
export interface RecentItem {
  name: string;
  path: string;
  /** The name of the folder that holds it. */
  dir: string;
  isDir: boolean;
  /** Pinned in Windows' own jump list of the app. */
  winPin: boolean;
}

/** A row of `preview_show`'s menu: a heading, a file with its pin state, or an AI session. */
export interface DockRow {
  k: "head" | "file" | "ai";
  /** An AI session's agent: "claude", "codex". */
  ag?: string;
  t: string;
  a?: string;
  d?: string;
  isDir?: boolean;
  /** "win" (Windows' pin), "own" (the dock's pin) or "" (not pinned). */
  p?: string;
}

export const MAX_FILES = 5;
export const MAX_ROWS = 9;
/** How many items of an answer and own pins of an app are read at most, and how long a text. */
const MAX_READ = 64;
const MAX_TEXT = 4096;

function is_object(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function text(v: unknown): string | null {
  return typeof v === "string" && v.length <= MAX_TEXT ? v : null;
}

/** The items of a `recent_for_app` answer; anything that is not one is left out. */
export function read_recent_items(v: unknown): RecentItem[] {
  if (!Array.isArray(v)) return [];
  const out: RecentItem[] = [];
  for (const raw of v.slice(0, MAX_READ)) {
    if (!is_object(raw)) continue;
    const name = text(raw.name);
    const path = text(raw.path);
    if (!name || !path) continue;
    out.push({ name, path, dir: text(raw.dir) ?? "", isDir: raw.isDir === true, winPin: raw.winPin === true });
  }
  return out;
}

interface AppLike {
  path?: unknown;
  exe?: unknown;
  aumid?: unknown;
}

/** Where an app's own file pins are kept in `filePins`: its lower-cased path, else its executable. */
export function pin_key(app: AppLike): string {
  const path = typeof app.path === "string" ? app.path : "";
  const exe = typeof app.exe === "string" ? app.exe : "";
  return (path || exe).toLowerCase();
}

function same_path(a: string, b: string): boolean {
  return a.toLowerCase() === b.toLowerCase();
}

/** The app's own file pins, newest first. */
export function own_pins(file_pins: unknown, app: AppLike): string[] {
  const key = pin_key(app);
  if (!key || !is_object(file_pins)) return [];
  const list = file_pins[key];
  if (!Array.isArray(list)) return [];
  return list
    .slice(0, MAX_READ)
    .map(text)
    .filter((p): p is string => !!p);
}

/** `filePins` with `path` taken out of the app's list when it was there, else put at its front. */
export function toggle_file_pin(file_pins: unknown, app: AppLike, path: string): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  if (is_object(file_pins))
    for (const [k, v] of Object.entries(file_pins))
      if (Array.isArray(v)) out[k] = v.filter((p) => typeof p === "string");
  const key = pin_key(app);
  if (!key || !path) return out;
  const now = out[key] ?? [];
  const had = now.some((p) => same_path(p, path));
  const next = had ? now.filter((p) => !same_path(p, path)) : [path, ...now];
  if (next.length > 0) out[key] = next;
  else delete out[key];
  return out;
}

/** A file the dock only knows by its path: its name and its folder's name from the path. */
function item_of_path(path: string): RecentItem {
  const parts = path.split(/[\\/]+/).filter((p) => p !== "");
  const name = parts[parts.length - 1] ?? path;
  return { name, path, dir: parts[parts.length - 2] ?? "", isDir: false, winPin: false };
}

function file_row(item: RecentItem, p: string): DockRow {
  return { k: "file", t: item.name, a: item.path, d: item.dir, isDir: item.isDir, p };
}

/**
 * The rows of an app without a window: its pinned files (Windows' pins, then the dock's own) under
 * "Pinned", then the other recent files under "Recent"; at most MAX_FILES files and MAX_ROWS rows.
 */
export function file_rows(recent: RecentItem[], own: string[]): DockRow[] {
  const pinned: Array<[RecentItem, string]> = [];
  const taken = (path: string) => pinned.some(([i]) => same_path(i.path, path));
  for (const item of recent) if (item.winPin && !taken(item.path)) pinned.push([item, "win"]);
  for (const path of own) {
    if (taken(path)) continue;
    pinned.push([recent.find((i) => same_path(i.path, path)) ?? item_of_path(path), "own"]);
  }
  const rest: RecentItem[] = [];
  for (const item of recent)
    if (!item.winPin && !taken(item.path) && !rest.some((r) => same_path(r.path, item.path))) rest.push(item);

  const rows: DockRow[] = [];
  let files = 0;
  const section = (head: string, list: Array<[RecentItem, string]>) => {
    const room = Math.min(MAX_FILES - files, MAX_ROWS - rows.length - 1);
    if (list.length === 0 || room <= 0) return;
    rows.push({ k: "head", t: head });
    for (const [item, p] of list.slice(0, room)) rows.push(file_row(item, p));
    files += Math.min(room, list.length);
  };
  section("Pinned", pinned);
  section(
    "Recent",
    rest.map((i): [RecentItem, string] => [i, ""]),
  );
  return rows;
}

/** What `recent_for_app` is asked for an app without a window, or null when it has nothing to ask by. */
export function recent_request(app: AppLike): { exe: string; lnk: string; aumid: string } | null {
  const exe = typeof app.exe === "string" ? app.exe : "";
  const lnk = typeof app.path === "string" ? app.path : "";
  if (!exe && !lnk.toLowerCase().endsWith(".lnk")) return null;
  return { exe, lnk, aumid: typeof app.aumid === "string" ? app.aumid : "" };
}

/** The answers' cache key. */
export function recent_key(app: AppLike): string {
  return `${typeof app.path === "string" ? app.path : ""}|${typeof app.exe === "string" ? app.exe : ""}`;
}

// ---- the answers of recent_for_app ------------------------------------------------------------

export interface Clock {
  now(): number;
  /** Runs `fn` after `ms`; answers what cancels it. */
  after(ms: number, fn: () => void): () => void;
}

export const real_clock: Clock = {
  now: () => Date.now(),
  after: (ms, fn) => {
    const t = setTimeout(fn, ms);
    return () => clearTimeout(t);
  },
};

export const KEEP_MS = 30_000;
export const REUSE_RUNNING_MS = 10_000;
export const WAIT_MS = 250;

interface Kept {
  at: number;
  items: RecentItem[] | null;
  running: Promise<RecentItem[]> | null;
}

/**
 * The answers of `recent_for_app` per app: an answer is kept for KEEP_MS, a request still running
 * is shared for up to REUSE_RUNNING_MS, and a failed one is forgotten and counts as no files.
 */
export class RecentFiles {
  private readonly kept = new Map<string, Kept>();

  constructor(
    private readonly ask_native: (req: { exe: string; lnk: string; aumid: string }) => Promise<unknown>,
    private readonly clock: Clock = real_clock,
  ) {}

  private lookup(key: string, req: { exe: string; lnk: string; aumid: string }): Promise<RecentItem[]> {
    const now = this.clock.now();
    const had = this.kept.get(key);
    if (had?.items && now - had.at < KEEP_MS) return Promise.resolve(had.items);
    if (had?.running && now - had.at < REUSE_RUNNING_MS) return had.running;
    for (const [k, e] of this.kept) if (e.items && now - e.at >= KEEP_MS) this.kept.delete(k);
    const entry: Kept = { at: now, items: null, running: null };
    entry.running = this.ask_native(req).then(
      (v) => {
        const items = read_recent_items(v);
        if (this.kept.get(key) === entry) {
          entry.items = items;
          entry.at = this.clock.now();
          entry.running = null;
        }
        return items;
      },
      () => {
        if (this.kept.get(key) === entry) this.kept.delete(key);
        return [];
      },
    );
    this.kept.set(key, entry);
    return entry.running;
  }

  /**
   * The app's files as far as they come within WAIT_MS (no files when they do not); `late` gets
   * an answer with files that came after that.
   */
  files(
    key: string,
    req: { exe: string; lnk: string; aumid: string },
    late: (items: RecentItem[]) => void,
  ): Promise<RecentItem[]> {
    const answer = this.lookup(key, req);
    return new Promise((resolve) => {
      let waited = false;
      const cancel = this.clock.after(WAIT_MS, () => {
        waited = true;
        resolve([]);
      });
      void answer.then((items) => {
        if (!waited) {
          cancel();
          resolve(items);
        } else if (items.length > 0) late(items);
      });
    });
  }
}

// ---- keys toward the card ---------------------------------------------------------------------

/** The key that points from a dock at `edge` toward its preview. */
export function toward_preview(edge: string): string {
  return edge === "left" ? "ArrowRight" : edge === "right" ? "ArrowLeft" : "ArrowUp";
}

export interface KeyPress {
  key: string;
  altKey: boolean;
  ctrlKey: boolean;
}

/**
 * What a key on the dock does to the card: in the card's keyboard mode (`in_card`) every key but
 * a modifier is sent, Escape also hiding the card; outside it only the key toward the card of a
 * button that has one enters. Null: the key is the dock's own.
 */
export function preview_key(
  edge: string,
  press: KeyPress,
  in_card: boolean,
  has_preview: boolean,
): { send: KbKey; hide: boolean } | null {
  if (!in_card) {
    const plain = !press.altKey && !press.ctrlKey;
    return has_preview && plain && press.key === toward_preview(edge) ? { send: "enter", hide: false } : null;
  }
  if (press.key === "Shift" || press.key === "Control" || press.key === "Alt" || press.key === "Meta") return null;
  if (press.key === "Escape") return { send: "end", hide: true };
  if (!press.altKey && !press.ctrlKey) {
    const mapped: Record<string, KbKey> = {
      ArrowUp: "prev",
      ArrowLeft: "prev",
      ArrowDown: "next",
      ArrowRight: "next",
      Home: "first",
      End: "last",
      Enter: "act",
      " ": "act",
    };
    const to = mapped[press.key];
    if (to) return { send: to, hide: false };
  }
  return { send: "end", hide: false };
}
