// The shelf card's rules that do not touch the page: reading the shelf and clipboard lists sent
// by native code, the texts of kinds, sizes, times left and ages, the summary line, how many
// tiles the grid shows, and the drop cue's state.

export interface ShelfItem {
  id: string;
  name: string;
  size: number;
  added: number;
  pinned: boolean;
  ends: number | null;
  thumb: boolean;
  app: string;
}

export interface ShelfList {
  items: ShelfItem[];
  busy: number;
  held: number;
  cap: number;
}

export interface ClipItem {
  id: string;
  kind: "text" | "image";
  added: number;
  pinned: boolean;
  size: number;
  preview: string;
  w: number;
  h: number;
}

const num = (v: unknown, d = 0): number => (typeof v === "number" && Number.isFinite(v) ? v : d);
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const obj = (v: unknown): Record<string, unknown> | null =>
  v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;

/** The `shelf` payload or `shelf_list` answer; items without an id or name are left out. */
export function read_shelf_list(v: unknown): ShelfList {
  const o = obj(v);
  const items: ShelfItem[] = [];
  for (const raw of Array.isArray(o?.items) ? o.items : []) {
    const i = obj(raw);
    if (!i || !str(i.id) || !str(i.name)) continue;
    items.push({
      id: str(i.id),
      name: str(i.name),
      size: num(i.size),
      added: num(i.added),
      pinned: i.pinned === true,
      ends: typeof i.ends === "number" ? i.ends : null,
      thumb: i.thumb === true,
      app: str(i.app),
    });
  }
  return { items, busy: num(o?.busy), held: num(o?.held), cap: num(o?.cap, 2147483648) };
}

/** The `clip` payload or `clip_list` answer. */
export function read_clip_list(v: unknown): ClipItem[] {
  const out: ClipItem[] = [];
  for (const raw of Array.isArray(v) ? v : []) {
    const c = obj(raw);
    if (!c || !str(c.id)) continue;
    out.push({
      id: str(c.id),
      kind: c.kind === "image" ? "image" : "text",
      added: num(c.added),
      pinned: c.pinned === true,
      size: num(c.size),
      preview: str(c.preview),
      w: num(c.w),
      h: num(c.h),
    });
  }
  return out;
}

const KIND_NAMES: Record<string, string> = { JPEG: "JPG", TIFF: "TIF", MPEG: "MPG", HTM: "HTML" };
const PICTURE_KINDS = new Set(
  "JPG PNG GIF WEBP BMP TIF HEIC HEIF AVIF SVG ICO MP4 MOV M4V MKV WEBM AVI WMV MPG".split(" "),
);

/** The kind shown for a file name: its short extension in capitals, else FILE. */
export function kind_of(name: string): string {
  const m = /\.([A-Za-z0-9]{1,8})$/.exec(name);
  if (!m) return "FILE";
  const ext = (m[1] ?? "").toUpperCase();
  return KIND_NAMES[ext] ?? ext;
}

export function is_picture_kind(kind: string): boolean {
  return PICTURE_KINDS.has(kind);
}

/** "980 B", "1 KB", "2.5 MB"; empty for a value that is not a finite number or is negative. */
export function size_text(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return "";
  const units = ["B", "KB", "MB", "GB"];
  let v = bytes;
  let u = 0;
  while (Math.round(v) >= 1000 && u < units.length - 1) {
    v /= 1024;
    u += 1;
  }
  const shown = u >= 2 && v < 10 ? String(Math.round(v * 10) / 10) : String(Math.round(v));
  return `${shown} ${units[u]}`;
}

/** "Pinned", "3 h left", "12 min left". */
export function time_left(ends: number | null, now: number): string {
  if (ends === null) return "Pinned";
  const n = ends - now;
  if (n >= 3_600_000) return `${Math.floor(n / 3_600_000)} h left`;
  return `${Math.max(1, Math.ceil(n / 60_000))} min left`;
}

/** "just now", "5 min ago", "3 h ago", "2 d ago". */
export function age_text(added: number, now: number): string {
  const n = Math.max(0, now - added);
  if (n < 60_000) return "just now";
  if (n < 3_600_000) return `${Math.floor(n / 60_000)} min ago`;
  if (n < 86_400_000) return `${Math.floor(n / 3_600_000)} h ago`;
  return `${Math.floor(n / 86_400_000)} d ago`;
}

export function files_text(n: number): string {
  return `${n} ${n === 1 ? "file" : "files"} on the shelf`;
}

/** "3 PNG · 2 PDF · 4 more": the two commonest kinds, then the rest. */
export function kind_summary(items: readonly ShelfItem[]): string {
  const counts = new Map<string, number>();
  for (const i of items) counts.set(kind_of(i.name), (counts.get(kind_of(i.name)) ?? 0) + 1);
  const sorted = [...counts].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  const parts = sorted.slice(0, 2).map(([k, n]) => `${n} ${k}`);
  const rest = sorted.slice(2).reduce((s, [, n]) => s + n, 0);
  if (rest > 0) parts.push(`${rest} more`);
  return parts.join(" · ");
}

/** The line under the grid: the note, the copying, the kinds and bytes, or the empty text. */
export function summary_line(list: ShelfList, note: string | null): string {
  if (note) return note;
  if (list.busy > 0) return `Copying ${list.busy} ${list.busy === 1 ? "file" : "files"}`;
  if (list.items.length > 0) return `${kind_summary(list.items)} · ${size_text(list.held)} of 2 GB`;
  return "No files held";
}

export const CELL = 44;
export const GAP = 8;
export const ROWS = 3;

/** How the grid of `count` items fits a width: columns, the tiles shown and the rest behind "+N". */
export function grid_fit(count: number, width: number): { columns: number; shown: number; more: number } {
  const w = width > 0 ? width : 148;
  const columns = Math.max(1, Math.floor((w + GAP) / (CELL + GAP)));
  const cells = columns * ROWS;
  if (count <= cells) return { columns, shown: count, more: 0 };
  return { columns, shown: cells - 1, more: count - (cells - 1) };
}

/** The drop cue's four values and the inputs that change them. */
export interface Cue {
  zone: boolean;
  dock: boolean;
  near: boolean;
  over: "" | "hold";
}
export type CueInput = "zone:1" | "dock:1" | "dock:0" | "hold" | "near" | "drop" | "reset";

export const NO_CUE: Cue = { zone: false, dock: false, near: false, over: "" };

export function apply_cue(c: Cue, input: CueInput): Cue {
  switch (input) {
    case "zone:1":
      return { ...c, zone: true };
    case "dock:1":
      return { ...c, dock: true };
    case "dock:0":
      return { ...c, dock: false };
    case "hold":
      return { ...c, near: true, over: "hold" };
    case "near":
      return { ...c, near: true, over: "" };
    default:
      return NO_CUE;
  }
}

/** What the closed island shows for the cue: "hold", "peek" (not while open) or nothing. */
export function cue_shown(c: Cue, island_open: boolean): "hold" | "peek" | "none" {
  if (c.over === "hold") return "hold";
  if ((c.zone || c.dock || c.near) && !island_open) return "peek";
  return "none";
}
