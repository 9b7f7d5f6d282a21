// The day's task list as `tasks.json` keeps it: reading it (anything unreadable is skipped),
// its order, a time typed at the end of a title, and which tasks are late or due.

export interface Task {
  id: string;
  title: string;
  at: number;
  due?: number;
  done?: number;
  fired?: true;
}

export const TITLE_MAX = 200;
const LIST_MAX = 500;

/** A `tasks_load` text (or an already parsed value) as a task list. */
export function read_tasks(v: unknown): Task[] {
  let list = v;
  if (typeof v === "string") {
    try {
      list = JSON.parse(v);
    } catch {
      return [];
    }
  }
  if (!Array.isArray(list)) return [];
  const seen = new Set<string>();
  const out: Task[] = [];
  for (const x of list) {
    if (out.length >= LIST_MAX) break;
    if (!x || typeof x !== "object" || Array.isArray(x)) continue;
    const r = x as Record<string, unknown>;
    if (typeof r.id !== "string" || typeof r.title !== "string" || r.title.trim() === "" || seen.has(r.id)) continue;
    seen.add(r.id);
    const t: Task = { id: r.id, title: Array.from(r.title).slice(0, TITLE_MAX).join(""), at: num(r.at) ?? 0 };
    const due = num(r.due);
    const done = num(r.done);
    if (due !== undefined) t.due = due;
    if (done !== undefined) t.done = done;
    if (r.fired === true) t.fired = true;
    out.push(t);
  }
  return out;
}

function num(v: unknown): number | undefined {
  return typeof v === "number" && Number.isFinite(v) ? v : undefined;
}

/** Open before done, then by due (none last), then by creation. */
export function task_order(list: readonly Task[]): Task[] {
  return [...list].sort(
    (a, b) =>
      Number(a.done !== undefined) - Number(b.done !== undefined) ||
      (a.due ?? Infinity) - (b.due ?? Infinity) ||
      a.at - b.at,
  );
}

export const is_late = (t: Task, now: number) => t.done === undefined && t.due !== undefined && t.due < now;
export const is_due = (t: Task, now: number) => t.done === undefined && !t.fired && t.due !== undefined && t.due <= now;

/**
 * A title that ends with a time: the title before it and the minutes of the day. "14:30",
 * "7.05", "7pm" and "12 am" are times; a bare hour without am or pm is not.
 */
export function split_time(text: string): { title: string; minutes: number } | null {
  const t = text.trim().replace(/\s+/g, " ");
  const m = /^(.*\S) (\d{1,2})(?:[:.](\d{2}))? ?(am|pm)?$/i.exec(t);
  if (!m) return null;
  const [, title, h_text, min_text, ampm] = m;
  if (min_text === undefined && ampm === undefined) return null;
  const min = min_text === undefined ? 0 : Number(min_text);
  let h = Number(h_text);
  if (min > 59) return null;
  if (ampm) {
    if (h < 1 || h > 12) return null;
    h = (h % 12) + (ampm.toLowerCase() === "pm" ? 12 : 0);
  } else if (h > 23) return null;
  return { title: title!, minutes: h * 60 + min };
}

/** The moment of `minutes` past local midnight on the day of `day` (ms). */
export function at_minutes(day: number, minutes: number): number {
  const d = new Date(day);
  d.setHours(Math.floor(minutes / 60), minutes % 60, 0, 0);
  return d.getTime();
}

let counter = 0;
/** A new task from a typed title (a time at its end sets the due today). */
export function new_task(text: string, now: number, time_field = ""): Task | null {
  const typed = split_time(text);
  const title = Array.from((typed?.title ?? text).trim())
    .slice(0, TITLE_MAX)
    .join("");
  if (title === "") return null;
  const field = time_field.trim() ? split_time(`x ${time_field.trim()}`) : null;
  const minutes = field?.minutes ?? typed?.minutes;
  const t: Task = { id: now.toString(36) + (counter++).toString(36), title, at: now };
  if (minutes !== undefined) {
    t.due = at_minutes(now, minutes);
    if (t.due <= now) t.fired = true;
  }
  return t;
}
