// "Today in words": the greeting and the two lines that tell the day's meetings, open tasks
// and the next alarm. Times are milliseconds; `time` writes one in the vask's clock format.
import type { CalEventRec } from "./calendar";

export function greeting(at: Date, name: string): string {
  const h = at.getHours();
  const word = h < 12 ? "Good morning" : h < 18 ? "Good afternoon" : "Good evening";
  return name ? `${word}, ${name}.` : `${word}.`;
}

/** The first word of a display name when it reads as a name, else "". */
export function hello_name(display: unknown): string {
  if (typeof display !== "string") return "";
  const first = display.trim().split(/\s+/)[0] ?? "";
  return /^\p{L}[\p{L}'.-]{0,23}$/u.test(first) ? first : "";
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

export function today_lines(i: TodayInput): string[] {
  const s = (ms: number) => i.time(ms);
  const timed = i.events.filter((e) => !e.all_day).sort((a, b) => a.start - b.start);
  const remaining = timed.filter((e) => e.end * 1000 > i.now);
  const lines: string[] = [];
  let first: CalEventRec | null = null;
  if (remaining.length === 0 && i.faulty) lines.push("Calendar unavailable.");
  else if (remaining.length === 0 && !i.configured) lines.push("No calendar connected yet.");
  else {
    const running = remaining.find((e) => e.start * 1000 <= i.now);
    first = running ?? remaining[0] ?? null;
    if (running) lines.push(`${running.title || "Event"} until ${s(running.end * 1000)}.`);
    else if (first) lines.push(`${first.title || "Event"} at ${s(first.start * 1000)}.`);
    else lines.push(`${timed.length > 0 ? "No more meetings" : "No meetings"} today.`);
  }
  const then = remaining.find((e) => e.start * 1000 > i.now && first !== null && e !== first && e.start >= first.start);
  if (then) lines.push(`Then ${then.title || "Event"} at ${s(then.start * 1000)}.`);
  else if (i.tasks !== null && i.tasks > 0) lines.push(`${i.tasks === 1 ? "1 task" : `${i.tasks} tasks`} open.`);
  else if (i.alarm > i.now) lines.push(`Alarm at ${s(i.alarm)}.`);
  return lines;
}
