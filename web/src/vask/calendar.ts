// The calendar as the vask reads it from `cal_state`: the status of the calendar, the event
// that runs now or comes next, the meeting status text, the meeting chip and the meeting
// messages. Times are whole seconds since the epoch.
import { meeting_message, type Message } from "../shared/models/messages";
import { cut_name } from "./downloads";

export interface CalEventRec {
  start: number;
  end: number;
  title: string;
  url: string;
  join: string;
  all_day: boolean;
  place: string;
  people: string[];
  others: number;
  cal: string;
  colour: string;
}

export interface CalState {
  configured: boolean;
  loaded: boolean;
  error: string | null;
  stale: boolean;
  google_auth: boolean;
  today: CalEventRec[];
  day: CalEventRec[];
  next: CalEventRec | null;
  tomorrow: CalEventRec | null;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");
const fin = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** An event record, or null when it has no start. */
export function read_event(v: unknown): CalEventRec | null {
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const r = v as Record<string, unknown>;
  if (!fin(r.start)) return null;
  return {
    start: r.start,
    end: fin(r.end) ? r.end : r.start,
    title: text(r.title),
    url: text(r.url),
    join: text(r.join),
    all_day: r.all_day === true,
    place: text(r.place),
    people: Array.isArray(r.people) ? r.people.filter((p): p is string => typeof p === "string") : [],
    others: fin(r.others) && r.others > 0 ? Math.floor(r.others) : 0,
    cal: text(r.cal),
    colour: text(r.colour),
  };
}

const events = (v: unknown) => (Array.isArray(v) ? v.map(read_event).filter((e): e is CalEventRec => e !== null) : []);

/** A `cal_state` reply, or null when it cannot be read. A stale state holds no events. */
export function read_cal_state(v: unknown): CalState | null {
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const r = v as Record<string, unknown>;
  if (typeof r.configured !== "boolean" || !Array.isArray(r.today)) return null;
  const stale = r.stale === true;
  return {
    configured: r.configured === true,
    loaded: r.loaded === true,
    error: typeof r.error === "string" ? r.error : null,
    stale,
    google_auth: r.google_auth === true,
    today: stale ? [] : events(r.today),
    day: stale ? [] : events(r.day),
    next: stale ? null : read_event(r.next),
    tomorrow: stale ? null : read_event(r.tomorrow),
  };
}

export const faulty = (s: CalState) => s.error !== null || s.stale;

/** A title for narrow places: "Event" when empty, cut to `n` characters with "…". */
export function short_title(title: string, n = 22): string {
  return cut_name(title || "Event", n);
}

const timed = (s: CalState) => s.today.filter((e) => !e.all_day);

/** The event running now, else the next one today. */
export function current_or_next(s: CalState, now: number): { ev: CalEventRec; live: boolean } | null {
  const list = timed(s);
  const live = list.find((e) => e.start <= now && now < e.end);
  if (live) return { ev: live, live: true };
  const next = list.filter((e) => e.start > now).sort((a, b) => a.start - b.start)[0];
  return next ? { ev: next, live: false } : null;
}

/** The status item's text: the running meeting, or one starting within 10 minutes; "" for none. */
export function status_text(s: CalState, now: number): string {
  const c = current_or_next(s, now);
  if (!c) return "";
  if (c.live) return `${short_title(c.ev.title)} now`;
  const m = Math.ceil((c.ev.start - now) / 60);
  return m <= 10 ? `${short_title(c.ev.title)} in ${Math.max(m, 1)} min` : "";
}

/** The meeting chip: the earliest timed event of today not yet over. */
export function chip_text(
  s: CalState,
  now: number,
  time: (sec: number) => string,
): { text: string; tip: string } | null {
  const ev = timed(s)
    .filter((e) => e.end > now)
    .sort((a, b) => a.start - b.start)[0];
  if (!ev) return null;
  const m = Math.ceil((ev.start - now) / 60);
  const when = ev.start <= now ? "now" : m <= 60 ? `in ${Math.max(m, 1)} min` : time(ev.start);
  const title = Array.from(ev.title || "Event")
    .slice(0, 18)
    .join("");
  return { text: `${title} ${when}`, tip: `${ev.title || "Event"} ${when}` };
}

/**
 * The meeting messages for now: one per timed event of today inside its window (ten minutes
 * either side of its start, and after the start only with a join link). `wall_to_page` turns
 * a wall-clock millisecond into the message queue's clock.
 */
export function meeting_messages(s: CalState, now: number, wall_to_page: (ms: number) => number): Message[] {
  return timed(s).flatMap((ev) => {
    const m = meeting_message(ev, now, short_title(ev.title));
    return m ? [{ ...m, until: wall_to_page(m.until) }] : [];
  });
}

/** The calendar part of the widgets data for the dock. */
export function dock_cal(s: CalState | null, now: number): { on: boolean; ev: Record<string, unknown> | null } {
  const c = s ? current_or_next(s, now) : null;
  return {
    on: s?.configured === true,
    ev: c ? { title: c.ev.title, start: c.ev.start, end: c.ev.end, url: c.ev.join } : null,
  };
}
