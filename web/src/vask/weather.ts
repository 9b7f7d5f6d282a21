// The weather as the vask reads it from `weather`: the reading, when to read again after a
// failure, night, the precipitation outlook and the rain message it gives.
import { make_message, type Message } from "../shared/models/messages";

export interface DayHour {
  time: string;
  temp: number | null;
  rain: number | null;
  icon: string;
}

export interface WeatherReading {
  city: string;
  timezone: string | null;
  temp: number;
  icon: string;
  words: string;
  high: number | null;
  low: number | null;
  sunrise: string;
  sunset: string;
  hourly: DayHour[];
  feels: number | null;
  wind: number | null;
  humidity: number | null;
  uv: number | null;
  day: DayHour[];
  sunrises: string[];
  sunsets: string[];
}

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const text = (v: unknown) => (typeof v === "string" ? v : "");
const texts = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

function hours(v: unknown): DayHour[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((h) => {
    const r = h && typeof h === "object" ? (h as Record<string, unknown>) : null;
    return r && typeof r.time === "string"
      ? [{ time: r.time, temp: num(r.temp), rain: num(r.rain), icon: text(r.icon) }]
      : [];
  });
}

/** A `weather` reply, or null when it has no temperature. */
export function read_weather(v: unknown): WeatherReading | null {
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const r = v as Record<string, unknown>;
  const temp = num(r.temp);
  if (temp === null) return null;
  return {
    city: text(r.city),
    timezone: typeof r.timezone === "string" ? r.timezone : null,
    temp,
    icon: text(r.icon),
    words: text(r.words),
    high: num(r.high),
    low: num(r.low),
    sunrise: text(r.sunrise),
    sunset: text(r.sunset),
    hourly: hours(r.hourly),
    feels: num(r.feels),
    wind: num(r.wind),
    humidity: num(r.humidity),
    uv: num(r.uv),
    day: hours(r.day),
    sunrises: texts(r.sunrises),
    sunsets: texts(r.sunsets),
  };
}

/** Seconds to wait before reading again after `failures` failures in a row; null: no retry. */
export function retry_after(failures: number, error: string): number | null {
  if (error.startsWith("city:")) return null;
  return failures <= 1 ? 60 : failures === 2 ? 300 : 900;
}

/** Minutes of an "HH:MM" text, or of the clock part of a "…THH:MM" time; null when unreadable. */
function clock_minutes(t: string): number | null {
  const m = /(?:^|T)(\d{1,2}):(\d{2})/.exec(t);
  return m ? Number(m[1]) * 60 + Number(m[2]) : null;
}

/** Night: the first hour's time (else `now_minutes`) before the sunrise or from the sunset on. */
export function is_night(w: WeatherReading, now_minutes: number): boolean {
  const rise = clock_minutes(w.sunrise);
  const set = clock_minutes(w.sunset);
  if (rise === null || set === null) return false;
  const t = (w.hourly[0] && clock_minutes(w.hourly[0].time)) ?? now_minutes;
  return t < rise || t >= set;
}

export function shown_icon(w: WeatherReading, now_minutes: number): string {
  return w.icon === "sun" && is_night(w, now_minutes) ? "moon" : w.icon;
}

export type WetKind = "rain" | "snow" | "storm";
export type Outlook =
  | { kind: "soon" | "stops"; what: WetKind; minutes: number; at: string; glyph: string }
  | { kind: "for"; what: WetKind; hours: number; at: string; glyph: string }
  | { kind: "allday"; what: WetKind; at: string; glyph: string }
  | { kind: "until" | "from"; what: WetKind; at: string; glyph: string }
  | { kind: "clear" | "dryday"; at: string; glyph: string };

/** Minutes of a "YYYY-MM-DDTHH:MM" time on one running scale, null when unreadable. */
export function time_minutes(t: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(t);
  if (!m) return null;
  return Date.UTC(+m[1]!, +m[2]! - 1, +m[3]!, +m[4]!, +m[5]!) / 60_000;
}

/** The wall clock in a time zone on the scale of time_minutes. */
export function zone_minutes(at: Date, zone: string | null): number | null {
  if (!zone) return null;
  try {
    const p = Object.fromEntries(
      new Intl.DateTimeFormat("en-CA", {
        timeZone: zone,
        hourCycle: "h23",
        year: "numeric",
        month: "2-digit",
        day: "2-digit",
        hour: "2-digit",
        minute: "2-digit",
      })
        .formatToParts(at)
        .map((x) => [x.type, x.value]),
    );
    return Date.UTC(+p.year!, +p.month! - 1, +p.day!, +p.hour!, +p.minute!) / 60_000;
  } catch {
    return null;
  }
}

const WET = new Set(["rain", "snow", "storm"]);
const wet_kind = (icon: string, rain: number | null): WetKind | null =>
  WET.has(icon) ? (icon as WetKind) : rain !== null && rain >= 60 ? "rain" : null;

/** The precipitation outlook at `at` (a Date), or null. */
export function outlook(w: WeatherReading, at: Date): Outlook | null {
  type Step = { t: number; icon: string; rain: number | null; time: string };
  let steps: Step[] = w.day.flatMap((h) => {
    const t = time_minutes(h.time);
    return t === null ? [] : [{ t, icon: h.icon, rain: h.rain, time: h.time }];
  });
  if (steps.length < 2) {
    steps = w.hourly.flatMap((h) => {
      const t = time_minutes(h.time);
      return t === null ? [] : [{ t, icon: h.icon, rain: null, time: h.time }];
    });
    if (steps.length > 0) steps.unshift({ t: steps[0]!.t - 60, icon: w.icon, rain: null, time: "" });
  }
  if (steps.length < 2) return null;
  const now = zone_minutes(at, w.timezone) ?? steps[0]!.t + at.getMinutes();
  let from = 0;
  steps.forEach((s, i) => {
    if (s.t <= now) from = i;
  });
  steps = steps.slice(from);
  if (steps.length < 2) return null;
  const head = steps[0]!;
  const head_wet = wet_kind(head.icon, head.rain) ?? (from === 0 && WET.has(w.icon) ? (w.icon as WetKind) : null);
  const glyph = (s: Step) => s.icon || w.icon;
  if (head_wet) {
    const dry = steps.slice(1).find((s) => wet_kind(s.icon, s.rain) === null);
    if (!dry) return { kind: "allday", what: head_wet, at: head.time, glyph: glyph(head) };
    const h = dry.t - now;
    return h < 60
      ? { kind: "stops", what: head_wet, minutes: h, at: dry.time, glyph: glyph(head) }
      : { kind: "for", what: head_wet, hours: Math.round(h / 60), at: dry.time, glyph: glyph(head) };
  }
  const wet = steps.slice(1).find((s) => wet_kind(s.icon, s.rain) !== null);
  if (wet) {
    const what = wet_kind(wet.icon, wet.rain)!;
    const h = wet.t - now;
    if (h < 60) return { kind: "soon", what, minutes: h, at: wet.time, glyph: glyph(wet) };
    return { kind: what === "rain" ? "until" : "from", what, at: wet.time, glyph: glyph(wet) };
  }
  const rise = clock_minutes(w.sunrise);
  const set = clock_minutes(w.sunset);
  const clear_night =
    rise !== null &&
    set !== null &&
    steps.some((s) => {
      const c = clock_minutes(s.time);
      return s.icon === "sun" && c !== null && (c < rise || c >= set);
    });
  return { kind: clear_night ? "clear" : "dryday", at: head.time, glyph: clear_night ? "moon" : glyph(head) };
}

const WORD: Record<WetKind, string> = { rain: "Rain", snow: "Snow", storm: "Storm" };

/**
 * The rain message for an outlook: wet weather 1 to 30 minutes away. `today` is the day key,
 * `page_now` the queue's clock; `still` tells whether a fresh outlook still says the same.
 */
export function rain_message(o: Outlook | null, today: string, page_now: number): Message | null {
  if (!o || o.kind !== "soon" || o.minutes < 1 || o.minutes > 30) return null;
  return make_message("rain", {
    id: `rain|${today}|${o.at}|${o.what}`,
    text: `${WORD[o.what]} in ${o.minutes} min.`,
    until: page_now + o.minutes * 60_000,
  });
}
