// Alarm routines of the vask: the stored alarm record and its cleaning, when an alarm rings next
// or last rang, which alarms ring or were missed at a check, snoozing, and the time texts of the
// alarm card. All pure functions of their inputs and the given time (local time of the page).

export type Repeat = "once" | "daily" | "weekdays" | "days";

export interface Alarm {
  id: string;
  h: number;
  m: number;
  label: string;
  on: boolean;
  rep: Repeat;
  days: number[];
  done: number;
  snz: number;
}

export const MAX_ALARMS = 20;
export const SNOOZE_MS = 300_000;
export const LATE_MS = 600_000;
const REPEATS: Repeat[] = ["once", "daily", "weekdays", "days"];
const WEEKDAYS = [1, 2, 3, 4, 5];

function clean_label(v: unknown): string {
  if (typeof v !== "string") return "";
  const text = v.replace(/\s+/g, " ").trim();
  const chars = Array.from(text);
  return chars.length > 40 ? chars.slice(0, 39).join("") + "…" : text;
}

function clean_int(v: unknown, max: number): number | undefined {
  // Numbers written as texts count.
  const x = typeof v === "string" && v.trim() !== "" ? Number(v) : v;
  if (typeof x !== "number" || !Number.isFinite(x)) return undefined;
  const n = Math.floor(x);
  return n >= 0 && n <= max ? n : undefined;
}

function clean_time(v: unknown): number {
  return typeof v === "number" && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0;
}

export function clean_alarm(o: unknown): Alarm | undefined {
  if (typeof o !== "object" || o === null) return undefined;
  const r = o as Record<string, unknown>;
  if (typeof r.id !== "string" || r.id === "") return undefined;
  const h = clean_int(r.h, 23);
  const m = clean_int(r.m, 59);
  if (h === undefined || m === undefined) return undefined;
  let rep: Repeat = REPEATS.includes(r.rep as Repeat) ? (r.rep as Repeat) : "once";
  let days: number[] = [];
  if (rep === "days") {
    const raw = Array.isArray(r.days) ? r.days : [];
    days = [...new Set(raw.filter((d): d is number => Number.isInteger(d) && d >= 0 && d <= 6))].sort((a, b) => a - b);
    if (days.length === 7) rep = "daily";
    else if (days.join() === WEEKDAYS.join()) rep = "weekdays";
    else if (days.length === 0) rep = "once";
    if (rep !== "days") days = [];
  }
  return {
    id: Array.from(r.id).slice(0, 40).join(""),
    h,
    m,
    label: clean_label(r.label),
    on: r.on === true,
    rep,
    days,
    done: clean_time(r.done),
    snz: clean_time(r.snz),
  };
}

const minute_of_day = (a: Alarm) => a.h * 60 + a.m;

export function clean_alarms(list: unknown): Alarm[] {
  const out: Alarm[] = [];
  const ids = new Set<string>();
  for (const raw of Array.isArray(list) ? list : []) {
    const a = clean_alarm(raw);
    if (!a || ids.has(a.id)) continue;
    ids.add(a.id);
    out.push(a);
  }
  return out.sort((x, y) => minute_of_day(x) - minute_of_day(y)).slice(0, MAX_ALARMS);
}

function parse(text: unknown): unknown {
  if (typeof text !== "string") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function read_alarms(text: unknown): Alarm[] {
  const v = parse(text);
  if (typeof v !== "object" || v === null) return [];
  return clean_alarms((v as Record<string, unknown>).alarms);
}

export function alarms_seen(text: unknown): boolean {
  const v = parse(text);
  return typeof v === "object" && v !== null && (v as Record<string, unknown>).seen === true;
}

export function write_alarms(list: Alarm[], seen: boolean): string {
  return JSON.stringify(seen ? { alarms: clean_alarms(list), seen: true } : { alarms: clean_alarms(list) });
}

export function new_alarm(now: number, fields: Partial<Alarm> = {}, random: () => number = Math.random): Alarm {
  let tail = "";
  for (let i = 0; i < 4; i++) tail += Math.floor(random() * 36).toString(36);
  const base = {
    id: "a" + now.toString(36) + tail,
    h: 7,
    m: 0,
    label: "",
    on: true,
    rep: "once",
    days: [],
    ...fields,
    done: now,
    snz: 0,
  };
  return clean_alarm(base) ?? clean_alarm({ ...base, h: 7, m: 0 })!;
}

export function edit_alarm(alarm: Alarm, changes: Partial<Alarm>, now: number): Alarm {
  const next = clean_alarm({ ...alarm, ...changes });
  if (!next) return alarm;
  const timing =
    next.h !== alarm.h || next.m !== alarm.m || next.rep !== alarm.rep || next.days.join() !== alarm.days.join();
  return timing ? { ...next, on: true, done: now, snz: 0 } : next;
}

export function switch_alarm(alarm: Alarm, on: boolean, now: number): Alarm {
  return { ...alarm, on, snz: 0, ...(on ? { done: now } : {}) };
}

export function snooze_alarm(alarm: Alarm, now: number): Alarm {
  return { ...alarm, snz: now + SNOOZE_MS };
}

function day_allowed(alarm: Alarm, weekday: number): boolean {
  if (alarm.rep === "weekdays") return WEEKDAYS.includes(weekday);
  if (alarm.rep === "days") return alarm.days.includes(weekday);
  return true;
}

// The alarm's time on the local day `offset` days from t's day.
function ring_on(alarm: Alarm, t: number, offset: number): Date {
  const d = new Date(t);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + offset, alarm.h, alarm.m, 0, 0);
}

export function next_ring(alarm: Alarm, t: number): number | undefined {
  for (let i = 0; i <= 8; i++) {
    const at = ring_on(alarm, t, i);
    if (at.getTime() > t && day_allowed(alarm, at.getDay())) return at.getTime();
  }
  return undefined;
}

export function last_ring(alarm: Alarm, t: number): number | undefined {
  for (let i = 0; i <= 8; i++) {
    const at = ring_on(alarm, t, -i);
    if (at.getTime() <= t && day_allowed(alarm, at.getDay())) return at.getTime();
  }
  return undefined;
}

export interface Ring {
  id: string;
  at: number;
}

export function check_alarms(list: Alarm[], now: number): { list: Alarm[]; ring: Ring[]; missed: Ring[] } {
  const ring: Ring[] = [];
  const missed: Ring[] = [];
  const out = list.map((alarm) => {
    const a = { ...alarm };
    let at: number | undefined;
    if (a.snz > 0 && a.snz <= now) {
      at = a.snz;
      a.snz = 0;
    }
    if (a.on) {
      if (!a.done) a.done = now;
      const last = last_ring(a, now);
      if (last !== undefined && last > a.done) {
        a.done = last;
        at = Math.max(at ?? last, last);
        if (a.rep === "once") a.on = false;
      }
    }
    if (at !== undefined) (now - at <= LATE_MS ? ring : missed).push({ id: a.id, at });
    return a;
  });
  return { list: out, ring, missed };
}

export function next_alarm(list: Alarm[], now: number): Ring | undefined {
  let best: Ring | undefined;
  const consider = (id: string, at: number | undefined) => {
    if (at !== undefined && (!best || at < best.at)) best = { id, at };
  };
  for (const a of list) {
    if (a.snz > 0) consider(a.id, a.snz);
    if (a.on) consider(a.id, next_ring(a, a.done || now));
  }
  return best;
}

export function timer_delay(at: number, now: number): number {
  return Math.min(2 ** 31 - 1, Math.max(0, at - now) + 20);
}

// ---------------------------------------------------------------------------------------------
// Time texts

export interface DayLabels {
  am: string;
  pm: string;
}
const AM_PM: DayLabels = { am: "AM", pm: "PM" };
const two = (n: number) => String(n).padStart(2, "0");

export function format_time(h: number, m: number, h12: boolean, labels: DayLabels = AM_PM): string {
  if (!h12) return `${two(h)}:${two(m)}`;
  return `${h % 12 || 12}:${two(m)} ${h < 12 ? labels.am : labels.pm}`;
}

const TIME_TEXT = /^(\d{1,2})[:.]?(\d{2})?(?:([ap])\.?(?:m\.?)?)?$/;

export function parse_time(
  text: string,
  opts: { h12?: boolean; pm?: boolean } = {},
): { h: number; m: number } | undefined {
  const match = TIME_TEXT.exec(text.toLowerCase().replace(/\s+/g, ""));
  if (!match) return undefined;
  let h = Number(match[1]);
  const m = match[2] === undefined ? 0 : Number(match[2]);
  if (m > 59 || h > 23) return undefined;
  if (match[3] !== undefined) {
    if (h < 1 || h > 12) return undefined;
    h = (h % 12) + (match[3] === "p" ? 12 : 0);
  } else if (opts.h12 && h >= 1 && h <= 12) {
    h = (h % 12) + (opts.pm ? 12 : 0);
  }
  return { h, m };
}

export function step_time(
  time: { h: number; m: number },
  part: "h" | "m",
  delta: number,
  by_five = false,
): { h: number; m: number } {
  const wrap = (v: number, n: number) => ((v % n) + n) % n;
  if (part === "h") return { h: wrap(time.h + delta, 24), m: time.m };
  return { h: time.h, m: wrap(time.m + delta * (by_five ? 5 : 1), 60) };
}

const DAY3 = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const DAY2 = ["Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"];
const MONDAY_FIRST = [1, 2, 3, 4, 5, 6, 0];

export interface RepeatText {
  text: string;
  // For several chosen days: the two-letter names and their count.
  short?: string;
  count?: string;
}

export function repeat_text(alarm: Alarm): RepeatText {
  if (alarm.rep === "daily") return { text: "Every day" };
  if (alarm.rep === "weekdays") return { text: "Weekdays" };
  if (alarm.rep === "days" && alarm.days.length > 0) {
    const days = MONDAY_FIRST.filter((d) => alarm.days.includes(d));
    const out: RepeatText = { text: days.map((d) => DAY3[d]).join(", ") };
    if (days.length > 1) {
      out.short = days.map((d) => DAY2[d]).join(" ");
      out.count = `${days.length} days`;
    }
    return out;
  }
  return { text: "Once" };
}

export function time_until(at: number, now: number): string {
  const minutes = Math.max(1, Math.ceil((at - now) / 60_000));
  const d = Math.floor(minutes / 1440);
  const h = Math.floor((minutes % 1440) / 60);
  const m = minutes % 60;
  if (d > 0) return `in ${d} d` + (h ? ` ${h} h` : "");
  if (h > 0) return `in ${h} h` + (m ? ` ${m} min` : "");
  return `in ${m} min`;
}

export function alarm_label(alarm: Alarm, h12: boolean, labels: DayLabels = AM_PM): string {
  return (
    `Alarm ${format_time(alarm.h, alarm.m, h12, labels)}` +
    (alarm.label ? `, ${alarm.label}` : "") +
    (alarm.on ? ", on" : ", off")
  );
}
