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
  first: number;
  idle: boolean;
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
  let point = day.first;
  for (const [start, end] of breaks) {
    if (start > point) stretches.push([point, start]);
    point = Math.max(point, end);
  }
  if (day.now >= point) stretches.push([point, day.now]);
  const last = stretches[stretches.length - 1];
  return {
    total: day.total,
    stretch: day.idle || !last ? 0 : day.now - last[0],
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
