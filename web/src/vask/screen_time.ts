// Screen-time routines of the vask: the day's stretches at the screen, the comparison with
// earlier days, the card's sentence and the two-week chart.

export interface ScreenDayRecord {
  date: string;
  total: number;
  sofar?: number;
}

export interface ScreenDay {
  total: number;
  apps?: unknown;
  date: string;
  now: number;
  /** Seconds since midnight of the first use today; null when the screen was not used yet. */
  first: number | null;
  idle: boolean;
  fullscreen?: boolean;
  wake?: number;
  breaks: Array<[number, number]>;
  days: ScreenDayRecord[];
}

export interface ScreenSummary {
  total: number;
  stretch: number;
  longest: number;
  breaks: number;
  days: ScreenDayRecord[];
}

export function duration_text(minutes: number): string {
  const whole = Math.floor(minutes);
  if (minutes < 1) return "<1 min";
  if (whole < 60) return `${whole} min`;
  const h = Math.floor(whole / 60);
  const m = whole % 60;
  return `${h} h` + (m ? ` ${m} min` : "");
}

export function duration_text_secs(seconds: number): string {
  return duration_text(Math.floor(seconds / 60));
}

export function screen_summary(day: ScreenDay): ScreenSummary {
  const breaks = (Array.isArray(day.breaks) ? day.breaks : []).filter(
    (b) => Array.isArray(b) && typeof b[0] === "number" && typeof b[1] === "number" && b[1] > b[0],
  );
  const stretches: Array<[number, number]> = [];
  if (typeof day.first === "number") {
    let point = day.first;
    for (const [start, end] of breaks) {
      if (start > point) stretches.push([point, start]);
      point = Math.max(point, end);
    }
    stretches.push([point, day.now]);
  }
  const last = stretches[stretches.length - 1];
  return {
    total: day.total,
    stretch: day.idle || !last ? 0 : Math.max(0, day.now - last[0]),
    longest: stretches.reduce((best, [s, e]) => Math.max(best, e - s), 0),
    breaks: breaks.length,
    days: Array.isArray(day.days) ? day.days : [],
  };
}

const WEEKDAY_NAMES = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

// Calendar arithmetic on "YYYY-MM-DD" texts, independent of the time zone.
function shift_date(date: string, days: number): string {
  const [y, m, d] = date.split("-").map(Number);
  const t = new Date(Date.UTC(y!, m! - 1, d! + days));
  return t.toISOString().slice(0, 10);
}

function weekday_of(date: string): string {
  const [y, m, d] = date.split("-").map(Number);
  return WEEKDAY_NAMES[new Date(Date.UTC(y!, m! - 1, d!)).getUTCDay()]!;
}

export function screen_compare(summary: ScreenSummary, date: string): string | undefined {
  const week_ago = shift_date(date, -7);
  const same = summary.days.find((d) => d.date === week_ago && d.total > 0);
  let ref: number;
  let name: string;
  if (same) {
    ref = same.sofar ?? 0;
    name = `last ${weekday_of(week_ago)}`;
  } else {
    const usual = summary.days.filter((d) => d.total > 0).slice(0, 7);
    if (usual.length === 0) return undefined;
    ref = usual.reduce((sum, d) => sum + (d.sofar ?? 0), 0) / usual.length;
    name = "your usual";
  }
  const diff = summary.total - ref;
  if (Math.abs(diff) < 300) return `About the same as ${name}`;
  return `${duration_text_secs(Math.abs(diff))} ${diff < 0 ? "less" : "more"} than ${name}`;
}

export function screen_line(summary: ScreenSummary): string {
  if (summary.total < 60) return "Nothing at the screen yet today.";
  const longest = duration_text_secs(summary.longest);
  if (summary.stretch < 60) return `You are on a break. Your longest stretch today was ${longest}.`;
  const head = `You've been at the screen for ${duration_text_secs(summary.stretch)}.`;
  return summary.longest - summary.stretch > 60
    ? `${head} Your longest stretch today was ${longest}.`
    : `${head} That is your longest stretch today.`;
}

export interface ChartDay {
  date: string;
  total: number | undefined;
  today: boolean;
  y: number;
}

export function screen_chart(day: ScreenDay, date: string): ChartDay[] {
  const out: ChartDay[] = [];
  for (let i = 13; i >= 0; i--) {
    const d = shift_date(date, -i);
    const today = d === date;
    const total = today ? day.total : day.days?.find((x) => x.date === d)?.total;
    out.push({ date: d, total, today, y: 0 });
  }
  const top = Math.max(1, ...out.map((x) => x.total ?? 0));
  for (const x of out) x.y = (x.total ?? 0) / top;
  return out;
}

const fin = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** A `screen_today` reply, or null when it cannot be read (counts as no reply). */
export function read_screen_day(v: unknown): ScreenDay | null {
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const r = v as Record<string, unknown>;
  if (!fin(r.total) || !fin(r.now) || typeof r.date !== "string") return null;
  const breaks = Array.isArray(r.breaks)
    ? r.breaks.filter((b): b is [number, number] => Array.isArray(b) && fin(b[0]) && fin(b[1]))
    : [];
  const days = Array.isArray(r.days)
    ? r.days.flatMap((d) => {
        const x = d && typeof d === "object" ? (d as Record<string, unknown>) : null;
        return x && typeof x.date === "string" && fin(x.total)
          ? [{ date: x.date, total: x.total, ...(fin(x.sofar) ? { sofar: x.sofar } : {}) }]
          : [];
      })
    : [];
  return {
    total: r.total,
    apps: r.apps,
    date: r.date,
    now: r.now,
    first: fin(r.first) ? r.first : null,
    idle: r.idle === true,
    breaks,
    days,
    fullscreen: r.fullscreen === true,
    wake: fin(r.wake) ? r.wake : 0,
  };
}

/** The name of the app with the most seconds today, or "". */
export function first_app(day: ScreenDay): string {
  const apps = Array.isArray(day.apps) ? day.apps : [];
  let best = "";
  let most = -1;
  for (const a of apps) {
    const x = a && typeof a === "object" ? (a as Record<string, unknown>) : null;
    const name = typeof x?.name === "string" ? x.name : "";
    const secs = fin(x?.secs) ? x.secs : fin(x?.seconds) ? x.seconds : 0;
    if (name && secs > most) {
      best = name;
      most = secs;
    }
  }
  return best;
}

export interface ScreenChip {
  /** The chip's text ("" hides it). */
  text: string;
  tip: string;
  /** The tile's second line. */
  line: string;
  label: string;
  /** Only while off: a press opens the settings at Privacy. */
  pressable: boolean;
}

/** The chip and tile from a reply (null: none) with screen time on or off. */
export function screen_chip(day: ScreenDay | null, on: boolean): ScreenChip {
  if (!on)
    return {
      text: "Off",
      tip: "Screen time is off: turn its log on in Settings, Privacy",
      line: "Turn on in Settings",
      label: "Screen time is off. Click to turn its log on in Settings",
      pressable: true,
    };
  const text = day && day.total > 0 ? duration_text_secs(day.total) : "";
  const s = day ? screen_summary(day) : null;
  const app = day ? first_app(day) : "";
  const stretch = s && s.stretch >= 60 ? duration_text_secs(s.stretch) : "";
  return {
    text,
    tip: `Screen time today: ${text}`,
    line: stretch ? `${stretch} at a stretch` : app,
    label:
      `Screen time today: ${text}` +
      (stretch ? `, ${stretch} at the screen without a break` : app ? `, most in ${app}` : ""),
    pressable: false,
  };
}

export interface Balance {
  big: string;
  compare: string;
  status: string;
  plot: ChartDay[];
  labels: string[];
  label: string;
}

function short_date(date: string, locale?: string): string {
  const [y, m, d] = date.split("-").map(Number);
  return new Date(y!, m! - 1, d!).toLocaleDateString(locale, { day: "numeric", month: "short" });
}

/** The balance card's texts and plot from a reply (null: none). */
export function balance(day: ScreenDay | null, locale?: string): Balance {
  if (!day)
    return {
      big: "0 min",
      compare: "",
      status: "Turn on the Screen time log in Settings.",
      plot: [],
      labels: [],
      label: "Screen time today 0 min. Turn on the Screen time log in Settings.",
    };
  const s = screen_summary(day);
  const big = day.total >= 60 ? duration_text_secs(day.total) : "0 min";
  const compare = screen_compare(s, day.date) ?? "";
  const status = screen_line(s);
  const plot = screen_chart(day, day.date);
  return {
    big,
    compare,
    status,
    plot,
    labels: [short_date(plot[0]!.date, locale), short_date(plot[6]!.date, locale), "Today"],
    label: `Screen time today ${big}. ${compare ? `${compare}. ` : ""}${status}`,
  };
}
