// The month card's rules: the 42 days of the grid from the week start, the events of each
// local day, each event's time text on a day, the day buttons' labels and the keys that move
// the selection. Times of events are whole seconds since the epoch; days are local dates.
import { day_key, events_count, long_date, midnight, read_event, type CalEventRec } from "./calendar";

export const CELLS = 42;
const MAX_DAYS = 62;

export type MonthLoad = "loading" | "ready" | "error";

export interface MonthReply {
  week_start: number;
  events: CalEventRec[];
  loaded: boolean;
  error: string | null;
  google_auth: boolean;
  configured: boolean;
}

/** A `cal_month` reply, or null when it cannot be read; unreadable events are dropped. */
export function read_month(v: unknown): MonthReply | null {
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const r = v as Record<string, unknown>;
  const ws = r.week_start;
  if (typeof ws !== "number" || !Number.isInteger(ws) || ws < 0 || ws > 6) return null;
  return {
    week_start: ws,
    events: Array.isArray(r.events) ? r.events.map(read_event).filter((e): e is CalEventRec => e !== null) : [],
    loaded: r.loaded === true,
    error: typeof r.error === "string" ? r.error : null,
    google_auth: r.google_auth === true,
    configured: r.configured === true,
  };
}

/** The first day of the grid: the week start on or before the 1st of `month`'s month. */
export function grid_first(month: Date, week_start: number): Date {
  const first = new Date(month.getFullYear(), month.getMonth(), 1);
  return midnight(first, -((first.getDay() - week_start + 7) % 7));
}

export const grid_days = (month: Date, week_start: number) => {
  const first = grid_first(month, week_start);
  return Array.from({ length: CELLS }, (_, i) => midnight(first, i));
};

/** The events of each local day from its start to the day of its end minus a second (at most 62 days). */
export function spread(events: CalEventRec[]): Map<string, CalEventRec[]> {
  const by = new Map<string, CalEventRec[]>();
  for (const e of events) {
    const last = new Date((e.end > e.start ? e.end - 1 : e.start) * 1000);
    let d = midnight(new Date(e.start * 1000));
    for (let i = 0; i < MAX_DAYS && d <= last; i++, d = midnight(d, 1)) {
      const k = day_key(d);
      by.set(k, [...(by.get(k) ?? []), e]);
    }
  }
  for (const list of by.values()) list.sort((a, b) => Number(b.all_day) - Number(a.all_day) || a.start - b.start);
  return by;
}

/** How an event shows on `day`: "All day", "until 02:00", "from 22:00", "09:00 – 10:00" or its start. */
export function time_on_day(e: CalEventRec, day: Date, time: (sec: number) => string): string {
  const from = midnight(day).getTime() / 1000;
  const to = midnight(day, 1).getTime() / 1000;
  if (e.all_day || (e.start <= from && e.end >= to)) return "All day";
  if (e.start < from) return `until ${time(e.end)}`;
  if (e.end > to) return `from ${time(e.start)}`;
  if (e.end > e.start) return `${time(e.start)} – ${time(e.end)}`;
  return time(e.start);
}

/** A day button's label. */
export function day_label(day: Date, n: number, load: MonthLoad, today: boolean): string {
  const what =
    load === "loading"
      ? "loading events"
      : load === "error"
        ? "events not loaded"
        : n > 0
          ? events_count(n)
          : "no events";
  return `${long_date(day)}, ${what}${today ? ", today" : ""}`;
}

/** The day a key moves the selection to, or null for another key. */
export function moved(sel: Date, key: string): Date | null {
  const step: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 };
  if (key in step) return midnight(sel, step[key]!);
  if (key !== "PageUp" && key !== "PageDown") return null;
  const m = sel.getMonth() + (key === "PageUp" ? -1 : 1);
  const length = new Date(sel.getFullYear(), m + 1, 0).getDate();
  return new Date(sel.getFullYear(), m, Math.min(sel.getDate(), length));
}

/** The day selected when the month of `month` is shown by its buttons: today in the current month, else the 1st. */
export function month_pick(month: Date, today: Date): Date {
  const same = month.getFullYear() === today.getFullYear() && month.getMonth() === today.getMonth();
  return same ? midnight(today) : new Date(month.getFullYear(), month.getMonth(), 1);
}
