// Decision rules of the dock page: what a click on an entry does, the two steps of "End task",
// the extra window-menu items, whether dropped files open or pin, where a drop or a reordering
// lands, when hovering opens, and the volume step of the mouse wheel.

import { type WindowRecord, file_name } from "../shared/models/dock_entries";

export type ClickAction = "group" | "none" | "new" | "admin" | "cycle" | "open";

export function click_action(
  ev: { button: number; shift?: boolean; ctrl?: boolean },
  entry: { group?: string | undefined; wins?: unknown[]; path?: string },
): ClickAction {
  if (entry.group !== undefined) return ev.button === 0 ? "group" : "none";
  if (ev.button === 1) return "new";
  if (ev.button !== 0) return "none";
  if (ev.shift && ev.ctrl) return /\.(exe|lnk)$/i.test(entry.path ?? "") ? "admin" : "new";
  if (ev.shift) return "new";
  if (ev.ctrl && (entry.wins?.length ?? 0) > 1) return "cycle";
  return "open";
}

export const END_TASK_ARM_MS = 30_000;

export interface EndTaskArm {
  wins: Array<[number, number]>;
  at: number;
}

export interface EndTaskStep {
  step: "close" | "force" | null;
  // Windows the step applies to, as [hwnd, pid].
  wins: Array<[number, number]>;
  arms: EndTaskArm[];
}

// One "End task" press on an entry. `alive` is every window that still exists (defaults to the
// entry's windows); arms that are stale or whose windows are all gone are forgotten.
export function end_task_step(
  arms: EndTaskArm[],
  wins: WindowRecord[],
  now: number,
  alive: WindowRecord[] = wins,
): EndTaskStep {
  const exists = (p: [number, number]) => alive.some((w) => w.hwnd === p[0] && w.pid === p[1]);
  let live = arms.filter((a) => now - a.at <= END_TASK_ARM_MS && a.wins.some(exists));
  const pairs: Array<[number, number]> = wins.filter((w) => w.endable).map((w) => [w.hwnd, w.pid]);
  if (pairs.length === 0) return { step: null, wins: [], arms: live };
  const matches = (a: EndTaskArm) => a.wins.some((p) => pairs.some((q) => q[0] === p[0] && q[1] === p[1]));
  const armed = live.find(matches);
  if (armed) {
    live = live.filter((a) => a !== armed);
    return { step: "force", wins: armed.wins.filter(exists), arms: live };
  }
  return { step: "close", wins: pairs, arms: [...live, { wins: pairs, at: now }] };
}

export function window_menu_extras(entry: { wins: unknown[] }): Array<[number, string]> {
  if (entry.wins.length <= 1) return [];
  return [
    [61728, "Restore all windows"],
    [61472, "Minimise all windows"],
    [61536, "Close all windows"],
  ];
}

export const RISKY_EXTENSIONS = [
  ".exe",
  ".lnk",
  ".bat",
  ".cmd",
  ".ps1",
  ".vbs",
  ".js",
  ".msi",
  ".com",
  ".scr",
  ".pif",
  ".hta",
  ".reg",
  ".url",
  ".wsf",
  ".vbe",
  ".jse",
  ".cpl",
  ".msc",
  ".msp",
  ".psm1",
  ".jar",
  ".appref-ms",
  ".gadget",
  ".msix",
  ".msixbundle",
  ".appx",
  ".appxbundle",
  ".appinstaller",
  ".application",
  ".wsh",
  ".scf",
];

const NO_DROP_EXES = new Set([
  "explorer.exe",
  "applicationframehost.exe",
  "cmd.exe",
  "powershell.exe",
  "pwsh.exe",
  "wscript.exe",
  "cscript.exe",
  "mshta.exe",
  "rundll32.exe",
  "regsvr32.exe",
  "msiexec.exe",
  "velmoth.exe",
]);

function trimmed_name(path: string): string {
  return file_name(path).replace(/[. ]+$/, "");
}

export function is_risky_file(path: string): boolean {
  const name = trimmed_name(path);
  return RISKY_EXTENSIONS.some((ext) => name.endsWith(ext));
}

export function may_open_files(exe: string): boolean {
  const p = exe.toLowerCase().replace(/\//g, "\\");
  if (!p.endsWith(".exe")) return false;
  if (p.split("\\").slice(0, -1).includes("windowsapps")) return false;
  return !NO_DROP_EXES.has(file_name(p));
}

export function drop_action(target: "entry" | "gap", paths: string[], exe: string): "open" | "pin" | "no" {
  if (target === "entry") {
    return may_open_files(exe) && paths.length > 0 && !paths.some(is_risky_file) ? "open" : "no";
  }
  return paths.some((p) => /\.(exe|lnk)$/.test(trimmed_name(p))) ? "pin" : "no";
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface EntryRect extends Rect {
  wins: boolean;
  pinned: boolean;
}

function inside(r: Rect, x: number, y: number): boolean {
  return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

export function drop_position(
  entries: EntryRect[],
  row: Rect,
  x: number,
  y: number,
): { entry: number } | { gap: number } | null {
  if (!inside(row, x, y)) return null;
  const over = entries.findIndex((r) => r.wins && inside(r, x, y) && x >= r.x + r.w * 0.2 && x <= r.x + r.w * 0.8);
  if (over >= 0) return { entry: over };
  return { gap: entries.filter((r) => r.pinned && r.x + r.w / 2 < x).length };
}

export function reorder_position(
  spans: Array<{ start: number; end: number }>,
  x: number,
): { slot: number } | { merge: number } {
  if (spans.length === 0 || x < spans[0]!.start) return { slot: 0 };
  if (x > spans[spans.length - 1]!.end) return { slot: spans.length };
  for (let i = 0; i < spans.length; i++) {
    const s = spans[i]!;
    if (x < s.start || x > s.end) continue;
    const w = s.end - s.start;
    if (x >= s.start + w * 0.25 && x <= s.start + w * 0.75) return { merge: i };
    return { slot: x < s.start + w / 2 ? i : i + 1 };
  }
  return { slot: spans.filter((s) => (s.start + s.end) / 2 < x).length };
}

export const HOVER_OPEN_MS = 400;

export interface Hover {
  item: string;
  since: number;
}

// Follows the hovered item; opens once the same item has been hovered for HOVER_OPEN_MS.
export function hover_step(
  prev: Hover | null,
  item: string | null,
  now: number,
): { hover: Hover | null; open: boolean } {
  if (item === null) return { hover: null, open: false };
  const hover = prev && prev.item === item ? prev : { item, since: now };
  return { hover, open: now - hover.since >= HOVER_OPEN_MS };
}

export const DELTA_PIXEL = 0;
export const DELTA_LINE = 1;

export function wheel_volume(volume: number, delta: number, delta_mode: number): number {
  const line = delta_mode !== DELTA_PIXEL;
  const a = -delta / (line ? 3 : 100);
  const whole = Math.abs(delta) >= (line ? 1 : 40);
  const step = whole ? Math.sign(a) * Math.max(1, Math.round(Math.abs(a))) : a;
  const v = Math.min(1, Math.max(0, volume + step * 0.02));
  return Math.round(v * 100) / 100;
}

export function volume_percent(volume: number, muted: boolean): number {
  return muted ? 0 : Math.round(volume * 1000) / 10;
}
