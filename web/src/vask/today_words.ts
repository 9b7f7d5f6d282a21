// "Today in words": the greeting and the two lines that tell the day's meetings, open tasks
// and the next alarm. Times are milliseconds; `time` writes one in the vask's clock format.
import type { CalEventRec } from "./calendar";

/**
 * One line of the widget: `value` (a title, or the name in the greeting) is the part that is
 * cut to fit; the line reads `head + value + tail`, after the task glyph when `glyph` is set.
 */
export interface TodayLine {
  head: string;
  value: string;
  tail: string;
  glyph?: "tasks";
}

export const line_text = (l: TodayLine) => `${l.head}${l.value}${l.tail}`;

export function greeting(at: Date, name: string): TodayLine {
  const h = at.getHours();
  const word = h < 12 ? "Good morning" : h < 18 ? "Good afternoon" : "Good evening";
  return name ? { head: `${word}, `, value: name, tail: "." } : { head: `${word}.`, value: "", tail: "" };
}

/** The first word of a display name when it reads as a name, else "". */
export function hello_name(display: unknown): string {
  if (typeof display !== "string") return "";
  const first = display.trim().split(/\s+/)[0] ?? "";
  return /^\p{L}[\p{L}'.-]{0,23}$/u.test(first) ? first : "";
}

/**
 * `text` as it fits in `room` pixels: whole when it fits, else its longest start (trailing
 * white space removed) followed by "…" that fits, found by halving; "…" alone when no start
 * fits. Never splits a character made of two code units.
 */
export function cut_to_fit(text: string, room: number, width: (t: string) => number): string {
  if (width(text) <= room) return text;
  const chars = Array.from(text);
  const cut = (n: number) => `${chars.slice(0, n).join("").trimEnd()}…`;
  let lo = 0;
  let hi = chars.length - 1;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (width(cut(mid)) <= room) lo = mid;
    else hi = mid - 1;
  }
  return cut(lo);
}

export interface TodayInput {
  now: number;
  /** Today's events (the calendar's "day", else "today"); none when stale. */
  events: CalEventRec[];
  configured: boolean;
  faulty: boolean;
  /** Open tasks without a due on a later day, counted when the large layout lists tasks; null: not counted. */
  tasks: number | null;
  /** The next alarm's moment, 0 when none. */
  alarm: number;
  time: (ms: number) => string;
}

const plain = (text: string): TodayLine => ({ head: text, value: "", tail: "" });

export function today_lines(i: TodayInput): TodayLine[] {
  const s = (ms: number) => i.time(ms);
  const timed = i.events.filter((e) => !e.all_day).sort((a, b) => a.start - b.start);
  const remaining = timed.filter((e) => e.end * 1000 > i.now);
  const lines: TodayLine[] = [];
  let first: CalEventRec | null = null;
  if (remaining.length === 0 && i.faulty) lines.push(plain("Calendar unavailable."));
  else if (remaining.length === 0 && !i.configured) lines.push(plain("No calendar connected yet."));
  else {
    const running = remaining.find((e) => e.start * 1000 <= i.now);
    first = running ?? remaining[0] ?? null;
    if (running) lines.push({ head: "", value: running.title || "Event", tail: ` until ${s(running.end * 1000)}.` });
    else if (first) lines.push({ head: "", value: first.title || "Event", tail: ` at ${s(first.start * 1000)}.` });
    else lines.push(plain(`${timed.length > 0 ? "No more meetings" : "No meetings"} today.`));
  }
  const then = remaining.find((e) => e.start * 1000 > i.now && first !== null && e !== first && e.start >= first.start);
  if (then) lines.push({ head: "Then ", value: then.title || "Event", tail: ` at ${s(then.start * 1000)}.` });
  else if (i.tasks !== null && i.tasks > 0)
    lines.push({ ...plain(`${i.tasks === 1 ? "1 task" : `${i.tasks} tasks`} open.`), glyph: "tasks" });
  else if (i.alarm > i.now) lines.push(plain(`Alarm at ${s(i.alarm)}.`));
  return lines;
}
