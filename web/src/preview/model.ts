// The preview card's logic without the page: reading a `preview` payload with a type check,
// the rows' badges and accessible names, what each click does, the magnification of the slot
// under the pointer, keyboard navigation over the card, and where the tail points.

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface PreviewItem {
  hwnd: number;
  title: string;
  slot: Rect;
  thumb: Rect;
}

export interface PreviewRow {
  k: string | null;
  t: string;
  a: string;
  d: string;
  isDir: boolean;
  ag: string;
  /** The pin state: absent (null), "" (not pinned), "win" or "own". */
  p: string | null;
  y: number;
  h: number;
}

export interface PreviewMenu {
  app: unknown;
  exe: string;
  rect: Rect;
  full: number;
  rows: PreviewRow[];
}

export interface PreviewPayload {
  id: number;
  card: Rect;
  items: PreviewItem[];
  menu: PreviewMenu | null;
  origin: { x: number; y: number } | null;
  win: { w: number; h: number } | null;
}

const MAX_ITEMS = 4;
const MAX_ROWS = 9;
const MAX_TEXT = 4096;

function is_object(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function finite(v: unknown): v is number {
  return typeof v === "number" && Number.isFinite(v);
}

function read_rect(v: unknown): Rect | null {
  if (!is_object(v)) return null;
  const { x, y, w, h } = v;
  return finite(x) && finite(y) && finite(w) && finite(h) ? { x, y, w, h } : null;
}

function text(v: unknown): string {
  return typeof v === "string" ? v.slice(0, MAX_TEXT) : "";
}

function read_row(v: unknown): PreviewRow | null {
  if (!is_object(v) || !finite(v.y) || !finite(v.h)) return null;
  return {
    k: typeof v.k === "string" ? v.k : null,
    t: text(v.t),
    a: text(v.a),
    d: text(v.d),
    isDir: v.isDir === true,
    ag: text(v.ag),
    p: typeof v.p === "string" ? v.p : null,
    y: v.y,
    h: v.h,
  };
}

/** A payload as the native side sends it, or null for anything else (null included). */
export function read_payload(v: unknown): PreviewPayload | null {
  if (!is_object(v) || !finite(v.id) || v.id < 0) return null;
  const card = read_rect(v.card);
  if (!card || !Array.isArray(v.items)) return null;
  const items: PreviewItem[] = [];
  for (const raw of v.items.slice(0, MAX_ITEMS)) {
    if (!is_object(raw) || !finite(raw.hwnd)) return null;
    const slot = read_rect(raw.slot);
    const thumb = read_rect(raw.thumb);
    if (!slot || !thumb) return null;
    items.push({ hwnd: raw.hwnd, title: text(raw.title), slot, thumb });
  }
  let menu: PreviewMenu | null = null;
  if (is_object(v.menu)) {
    const rect = read_rect(v.menu.rect);
    if (!rect) return null;
    const rows = Array.isArray(v.menu.rows)
      ? v.menu.rows
          .slice(0, MAX_ROWS)
          .map(read_row)
          .filter((r): r is PreviewRow => r !== null)
      : [];
    menu = {
      app: v.menu.app ?? null,
      exe: text(v.menu.exe),
      rect,
      full: finite(v.menu.full) ? v.menu.full : rect.h,
      rows,
    };
  } else if (v.menu !== null && v.menu !== undefined) {
    return null;
  }
  const origin =
    is_object(v.origin) && finite(v.origin.x) && finite(v.origin.y) ? { x: v.origin.x, y: v.origin.y } : null;
  const win = is_object(v.win) && finite(v.win.w) && finite(v.win.h) ? { w: v.win.w, h: v.win.h } : null;
  return { id: v.id, card, items, menu, origin, win };
}

export type Badge = "folder" | "pdf" | "sheet" | "doc" | "image" | "file";

const BADGES: Record<string, Badge> = {};
for (const [badge, exts] of [
  ["pdf", ["pdf"]],
  ["sheet", ["xlsx", "xls", "xlsm", "csv", "ods", "numbers"]],
  ["doc", ["docx", "doc", "rtf", "odt", "txt", "md", "pages"]],
  ["image", ["png", "jpg", "jpeg", "gif", "webp", "heic", "svg", "bmp", "tif", "tiff", "psd", "ai"]],
] as const)
  for (const e of exts) BADGES[e] = badge;

/** The file-kind badge of a "file" row. */
export function file_badge(name: string, is_dir: boolean): Badge {
  if (is_dir) return "folder";
  const m = /\.([A-Za-z0-9]{1,8})$/.exec(name);
  return (m && BADGES[m[1]!.toLowerCase()]) || "file";
}

/** The agent of an "ai" row by its `ag`: Codex, Claude, or none (a terminal). */
export function agent_name(ag: string): string {
  return ag === "codex" ? "Codex" : ag !== "" ? "Claude" : "";
}

/** The accessible name of a row's button. */
export function row_label(row: PreviewRow): string {
  if (row.k === "file") return row.d ? `${row.t}, ${row.d}` : row.t;
  if (row.k === "ai") return [row.t, agent_name(row.ag), row.d].filter((s) => s !== "").join(", ");
  return row.t;
}

export interface PinLook {
  tip: string;
  label: string;
  disabled: boolean;
  on: boolean;
}

/** The pin button of a "file" row with a pin state; null for none. */
export function pin_look(row: PreviewRow): PinLook | null {
  if (row.k !== "file" || row.p === null) return null;
  if (row.p === "win")
    return { tip: "Pinned in Windows", label: `Pinned in Windows: ${row.t}`, disabled: true, on: true };
  if (row.p === "own") return { tip: "Unpin", label: `Unpin ${row.t}`, disabled: false, on: true };
  return { tip: "Pin", label: `Pin ${row.t}`, disabled: false, on: row.p !== "" };
}

/** The card's accessible name. */
export function card_label(p: PreviewPayload): string {
  const app = p.menu && is_object(p.menu.app) && typeof p.menu.app.name === "string" ? p.menu.app.name : null;
  if (app === null) return "Window previews";
  return `${app} ${p.items.length > 0 ? "windows" : "recent files"}`;
}

/** What a click on a row does: commands to call and events to send, in order. */
export interface Effect {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  events: Array<{ to: string; name: string; payload: unknown }>;
}

export function row_click(row: PreviewRow, menu: PreviewMenu): Effect {
  const out: Effect = { calls: [], events: [] };
  if (row.k === "file") {
    out.calls.push({ cmd: "open_with", args: { exe: menu.exe, path: row.a } });
  } else if (row.k === "ai") {
    if (row.a.startsWith("tab:")) {
      out.events.push({ to: "terminal", name: "term-focus", payload: Number(row.a.slice(4)) });
      out.calls.push({ cmd: "open_terminal", args: {} });
    } else {
      out.calls.push({ cmd: "agent_focus", args: { id: row.a } });
    }
  }
  out.calls.push({ cmd: "preview_hide", args: { now: true } });
  return out;
}

// ---- magnification ------------------------------------------------------------------------

export const MAGNIFY = 1.25;
export const MAGNIFY_MS = 280;

/** The easing of a magnification movement, t from 0 to 1. */
export function ease(t: number): number {
  const c = Math.min(Math.max(t, 0), 1);
  return 1 - (1 - c) ** 3;
}

/** The slots' target widths when `entered` is under the pointer (null: none), keeping the total. */
export function target_widths(rest: number[], entered: number | null): number[] {
  if (entered === null || entered < 0 || entered >= rest.length || rest.length < 2) return [...rest];
  const total = rest.reduce((a, b) => a + b, 0);
  const mine = rest[entered]!;
  const others = (total - mine * MAGNIFY) / (total - mine);
  return rest.map((w, i) => (i === entered ? w * MAGNIFY : w * others));
}

/** The slots and thumbnails (window page pixels) for the current widths. */
export function magnified_layout(items: PreviewItem[], widths: number[]): { slots: Rect[]; thumbs: Rect[] } {
  const slots: Rect[] = [];
  const thumbs: Rect[] = [];
  if (items.length === 0) return { slots, thumbs };
  const first = items[0]!.slot;
  const gap = items.length > 1 ? items[1]!.slot.x - (first.x + first.w) : 0;
  let x = first.x;
  items.forEach((item, i) => {
    const w = widths[i] ?? item.slot.w;
    const s = Math.min(MAGNIFY, w / item.slot.w);
    const tw = item.thumb.w * s;
    const th = item.thumb.h * s;
    slots.push({ x, y: item.slot.y, w, h: item.slot.h });
    thumbs.push({ x: x + (w - tw) / 2, y: item.thumb.y + item.thumb.h / 2 - th / 2, w: tw, h: th });
    x += w + gap;
  });
  return { slots, thumbs };
}

// ---- keyboard -----------------------------------------------------------------------------

export type KbKey = "enter" | "prev" | "next" | "first" | "last" | "act" | "end";

export function is_kb_key(v: unknown): v is KbKey {
  return v === "enter" || v === "prev" || v === "next" || v === "first" || v === "last" || v === "act" || v === "end";
}

/**
 * The highlight after a key, as an index into the navigable elements: -1 clears it. "act" keeps
 * it (the page clicks the element).
 */
export function kb_next(current: number, count: number, key: KbKey): number {
  if (count === 0 || key === "end") return -1;
  const at = current >= 0 && current < count ? current : -1;
  switch (key) {
    case "first":
      return 0;
    case "last":
      return count - 1;
    case "enter":
      return at >= 0 ? at : 0;
    case "next":
      return at < 0 ? 0 : Math.min(at + 1, count - 1);
    case "prev":
      return at < 0 ? 0 : Math.max(at - 1, 0);
    case "act":
      return at;
  }
}

/** What the dock reads out for a highlighted element. */
export function kb_announcement(name: string, index: number, count: number): string {
  return `${name}, ${index + 1} of ${count}`;
}

// ---- the tail and the viewport ------------------------------------------------------------

export type TailSide = "top" | "bottom" | "left" | "right";

/** The card side nearest the button (origin relative to the card) and the tail's offset along it. */
export function tail_place(
  card: { w: number; h: number },
  origin: { x: number; y: number },
): { side: TailSide; at: number } {
  const out = {
    top: -origin.y,
    bottom: origin.y - card.h,
    left: -origin.x,
    right: origin.x - card.w,
  };
  let side: TailSide = "bottom";
  for (const s of ["top", "left", "right"] as const) if (out[s] > out[side]) side = s;
  const clamp = (v: number, len: number) => Math.min(Math.max(v, 16), Math.max(16, len - 16));
  return side === "top" || side === "bottom"
    ? { side, at: clamp(origin.x, card.w) }
    : { side, at: clamp(origin.y, card.h) };
}

/** The log line when the viewport is more than a pixel off the payload's window size, else null. */
export function viewport_mismatch(
  vw: number,
  vh: number,
  dpr: number,
  win: { w: number; h: number } | null,
): string | null {
  if (!win || (Math.abs(vw - win.w) <= 1 && Math.abs(vh - win.h) <= 1)) return null;
  return `preview: viewport ${vw}x${vh} css px at ${dpr}, window ${win.w}x${win.h}`;
}

// ---- the dock's request -------------------------------------------------------------------

/**
 * The preview request for an app button centred at (x, y) in the dock page: only apps with two or
 * more windows get thumbnails; with neither thumbnails nor rows there is nothing to show (null).
 */
export function dock_request(
  app: unknown,
  exe: string,
  hwnds: number[],
  centre: { x: number; y: number },
  edge: string,
  rows: unknown[] = [],
): { hwnds: number[]; anchorX: number; anchorY: number; edge: string; menu: unknown } | null {
  // One window gets no thumbnail: its button is the window.
  const shown = hwnds.length >= 2 ? hwnds : [];
  if (shown.length === 0 && rows.length === 0) return null;
  return { hwnds: shown, anchorX: centre.x, anchorY: centre.y, edge, menu: { app, exe, rows } };
}
