// What reaches the dock from outside, read with a type check: the window list of `windows_list`
// and the `windows` event, and the files of a drop.

import type { WindowRecord } from "../shared/models/dock_entries";

// The host sends no more (kPayloadWindows, src/apps/window_list.hpp): the frontmost windows.
const MAX_WINDOWS = 1000;
const MAX_TEXT = 2048;
const MAX_DROPPED = 500;

function text(v: unknown): string | null {
  return typeof v === "string" && v.length <= MAX_TEXT ? v : null;
}

function whole(v: unknown): number | null {
  return typeof v === "number" && Number.isSafeInteger(v) ? v : null;
}

function record(v: unknown): WindowRecord | null {
  if (typeof v !== "object" || v === null || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  const hwnd = whole(o.hwnd);
  const pid = whole(o.pid);
  const title = text(o.title);
  const exe = text(o.exe);
  if (hwnd === null || hwnd === 0 || pid === null || title === null || exe === null) return null;
  const out: WindowRecord = { hwnd, pid, title, exe };
  const aumid = text(o.aumid);
  if (aumid) out.aumid = aumid;
  if (o.minimized === true) out.minimized = true;
  if (o.endable === true) out.endable = true;
  return out;
}

/**
 * The window list {windows, active}: records that do not read are left out; a payload that is not
 * such an object at all is null (and changes nothing).
 */
export function read_windows_payload(payload: unknown): { windows: WindowRecord[]; active: number } | null {
  if (typeof payload !== "object" || payload === null || Array.isArray(payload)) return null;
  const p = payload as Record<string, unknown>;
  if (!Array.isArray(p.windows)) return null;
  const windows = p.windows
    .slice(0, MAX_WINDOWS)
    .map(record)
    .filter((w): w is WindowRecord => w !== null);
  return { windows, active: whole(p.active) ?? 0 };
}

/** Whether two read window lists are the same, record by record and in order. */
export function same_windows(a: readonly WindowRecord[], b: readonly WindowRecord[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i]!;
    const y = b[i]!;
    if (
      x.hwnd !== y.hwnd ||
      x.pid !== y.pid ||
      x.title !== y.title ||
      x.exe !== y.exe ||
      x.aumid !== y.aumid ||
      x.minimized !== y.minimized ||
      x.endable !== y.endable
    )
      return false;
  }
  return true;
}

/**
 * The local files of a drop's URI list ("file:///C:/Users/a%20b.txt" is "C:\Users\a b.txt", a
 * share's "file://server/share/x" is "\\server\share\x"); other addresses and comments are left out.
 */
export function dropped_paths(uri_list: string): string[] {
  const out: string[] = [];
  for (const line of uri_list.split(/\r?\n/)) {
    const s = line.trim();
    if (s === "" || s.startsWith("#") || !/^file:\/\//i.test(s)) continue;
    let url: URL;
    try {
      url = new URL(s);
    } catch {
      continue;
    }
    let path: string;
    try {
      path = decodeURIComponent(url.pathname);
    } catch {
      continue;
    }
    if (url.host !== "") path = `\\\\${url.host}${path}`;
    else if (/^\/[A-Za-z]:/.test(path)) path = path.slice(1);
    else continue;
    out.push(path.replace(/\//g, "\\"));
    if (out.length >= MAX_DROPPED) break;
  }
  return out;
}
