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

// ---- dates, colours and the panel's lists ----

const WEEKDAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
export const MONTH_NAMES = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];
const pad2 = (n: number) => String(n).padStart(2, "0");

export const weekday_name = (d: number) => WEEKDAYS[d] ?? "";
export const weekday_short = (d: number) => weekday_name(d).slice(0, 3);
/** "Tuesday 15 December". */
export const long_date = (d: Date) => `${weekday_name(d.getDay())} ${d.getDate()} ${MONTH_NAMES[d.getMonth()]}`;
/** "Tuesday 15 Dec". */
export const today_date = (d: Date) =>
  `${weekday_name(d.getDay())} ${d.getDate()} ${MONTH_NAMES[d.getMonth()]!.slice(0, 3)}`;
/** "Tue 15 Dec". */
export const short_date = (d: Date) =>
  `${weekday_short(d.getDay())} ${d.getDate()} ${MONTH_NAMES[d.getMonth()]!.slice(0, 3)}`;
/** "December 2026". */
export const month_title = (d: Date) => `${MONTH_NAMES[d.getMonth()]} ${d.getFullYear()}`;
/** The local date as "2026-12-15". */
export const day_key = (d: Date) => `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
/** Local midnight of the day `days` after the one holding `d`. */
export const midnight = (d: Date, days = 0) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + days);
/** "1 event", "3 events". */
export const events_count = (n: number) => `${n} event${n > 1 ? "s" : ""}`;

const PALETTE = ["#4f8cf7", "#34b37a", "#e4734f", "#b067e0", "#e2b93b", "#3fb6c6", "#e5588f", "#8b9a3c"];
const GREY = "#8e8e93";

/** An event's colour: its own when it parses (grey when it is nearly grey), else one of a palette by its calendar. */
export function event_colour(e: Pick<CalEventRec, "colour" | "cal">): string {
  const m = /^#([0-9a-f]{6}|[0-9a-f]{3})$/i.exec(e.colour.trim());
  if (m) {
    const h = m[1]!.length === 3 ? [...m[1]!].map((c) => c + c).join("") : m[1]!;
    const rgb = [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16));
    return Math.max(...rgb) - Math.min(...rgb) < 24 ? GREY : `#${h.toLowerCase()}`;
  }
  const n = /^i(\d+)$/.exec(e.cal);
  return PALETTE[n ? Number(n[1]) % PALETTE.length : 0]!;
}

/** The meeting card: the first timed event starting within the hour and not yet over. */
export type MeetCard =
  | { kind: "hidden" }
  | { kind: "nocal" }
  | { kind: "event"; title: string; when: string; tip: string; join: string; live: boolean };

export function meet_card(s: CalState | null, now: number): MeetCard {
  if (!s) return { kind: "hidden" };
  if (!s.configured) return { kind: "nocal" };
  const ev = timed(s)
    .filter((e) => e.start - now <= 3600 && e.end > now)
    .sort((a, b) => a.start - b.start)[0];
  if (!ev) return { kind: "hidden" };
  const title = ev.title || "Event";
  const when = ev.start > now ? `in ${Math.max(1, Math.ceil((ev.start - now) / 60))} min` : "now";
  return { kind: "event", title, when, tip: `${title} ${when}`, join: ev.join, live: ev.start <= now };
}

export interface TodayRow {
  ev: CalEventRec;
  range: string;
  live: boolean;
}

export interface TodayList {
  heading: string;
  label: string;
  rows: TodayRow[];
  /** The single row shown in place of the events: "" for none. */
  note: "" | "nocal" | "nothing" | "fault" | "loading";
}

/** The today list: up to two timed events not yet over, else tomorrow's first, and its state. */
export function today_list(s: CalState, now: number, at: Date, time: (sec: number) => string): TodayList {
  const t0 = midnight(at).getTime() / 1000;
  const t1 = midnight(at, 1).getTime() / 1000;
  const base = s.day.length > 0 ? s.day : s.today;
  const todays = base.filter((e) => e.start < t1 && Math.max(e.end, e.start + 1) > t0);
  let rows = todays
    .filter((e) => !e.all_day && Math.max(e.end, e.start + 1) > now)
    .sort((a, b) => a.start - b.start)
    .slice(0, 2);
  let tomorrow = false;
  if (rows.length === 0 && s.tomorrow && !s.tomorrow.all_day && s.tomorrow.start >= t1) {
    rows = [s.tomorrow];
    tomorrow = true;
  }
  let heading = tomorrow ? `Tomorrow, ${short_date(midnight(at, 1))}` : today_date(at);
  const count = !s.configured ? "No calendar" : todays.length > 0 ? events_count(todays.length) : "No events";
  const label = `${heading}, ${count}`;
  let note: TodayList["note"] = "";
  const busy = faulty(s) ? "fault" : s.configured && !s.loaded ? "loading" : "";
  if (!s.configured) note = "nocal";
  else if (busy && rows.length > 0) heading = busy === "fault" ? "Calendar unavailable" : "Loading events";
  else if (busy) note = busy;
  else if (rows.length === 0) note = "nothing";
  if (note !== "") rows = [];
  return {
    heading,
    label,
    note,
    rows: rows.map((ev) => ({
      ev,
      live: ev.start <= now && now < ev.end,
      range: `${ev.start <= now ? "Now" : time(ev.start)} - ${time(ev.end)}`,
    })),
  };
}

/** Today's timed events with a join link that started at most 2 minutes ago (they pause playing media). */
export function meetings_started(s: CalState, now: number): CalEventRec[] {
  return timed(s).filter((e) => e.join !== "" && e.start <= now && now - e.start <= 120);
}

/** An event's identity for what the page remembers of it. */
export const event_key = (e: CalEventRec) => `${e.cal}|${e.title}|${e.start}`;
