// Sample answers for the designer's previews: the gallery shows every card filled with
// plausible data, and any preview shows sample AI usage (the user's own is not shown in a
// picture of the design). Each answer has the shape of the real command's answer; the values
// are illustrative. Answers that depend on the time are made when asked for.
import type { CommandName } from "./commands_gen";

type Sample = {
  make: () => unknown;
  /** Whether a real answer of this command has nothing to show (a preview may then show the sample). */
  empty: (answer: unknown) => boolean;
};

const HOUR = 3600;

function now_s(): number {
  return Math.floor(Date.now() / 1000);
}

function midnight(): Date {
  const d = new Date();
  d.setHours(0, 0, 0, 0);
  return d;
}

function day_text(d: Date): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

function iso_local(d: Date): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${day_text(d)}T${p(d.getHours())}:${p(d.getMinutes())}`;
}

function seconds_since_midnight(): number {
  return Math.floor((Date.now() - midnight().getTime()) / 1000);
}

const is_nothing = (a: unknown) => a === null || a === undefined;
const is_empty_list = (a: unknown) => !Array.isArray(a) || a.length === 0;
const is_empty_text_json = (key: string) => (a: unknown) => {
  if (typeof a !== "string" || a.trim() === "") return true;
  try {
    const v = JSON.parse(a) as unknown;
    if (Array.isArray(v)) return v.length === 0;
    const inner = (v as Record<string, unknown> | null)?.[key];
    return inner === undefined || inner === "" || (Array.isArray(inner) && inner.length === 0);
  } catch {
    return true;
  }
};

function event_at(title: string, start: Date, minutes: number): Record<string, unknown> {
  const s = Math.floor(start.getTime() / 1000);
  return { title, start: s, end: s + minutes * 60, all_day: false, location: "", link: "", people: [], others: 0 };
}

function at_today(h: number, m: number, days = 0): Date {
  const d = midnight();
  d.setDate(d.getDate() + days);
  d.setHours(h, m);
  return d;
}

function weather(): Record<string, unknown> {
  const start = new Date();
  start.setMinutes(0, 0, 0);
  const hour = (i: number) => new Date(start.getTime() + i * HOUR * 1000);
  const icons = ["partly", "partly", "cloudy", "cloudy", "rain", "cloudy"];
  const temps = [14.0, 15.0, 15.0, 14.0, 12.0, 11.0];
  const day = (i: number) => {
    const d = midnight();
    d.setDate(d.getDate() + i);
    return day_text(d);
  };
  return {
    city: "Lisbon",
    timezone: "Europe/Lisbon",
    temp: 14.0,
    icon: "partly",
    words: "Partly cloudy",
    high: 17.0,
    low: 9.0,
    sunrise: "07:24",
    sunset: "17:18",
    hourly: temps.map((t, i) => ({ time: iso_local(hour(i + 1)), temp: t, icon: icons[i] })),
    daily: [17, 16, 18, 15, 14].map((h, i) => ({
      date: day(i),
      icon: i === 3 ? "rain" : "partly",
      high: h,
      low: h - 8,
    })),
    feels: 13.0,
    wind: 14.0,
    humidity: 72.0,
    uv: 3.0,
    rain: 30.0,
    day: Array.from({ length: 24 }, (_, i) => ({
      time: iso_local(hour(i)),
      temp: 12 + Math.round(3 * Math.sin(i / 4)),
      rain: i > 10 && i < 14 ? 40 : 5,
      icon: "partly",
    })),
    sunrises: [0, 1, 2, 3, 4].map((i) => `${day(i)}T07:24`),
    sunsets: [0, 1, 2, 3, 4].map((i) => `${day(i)}T17:18`),
  };
}

function usage_cards(): unknown[] {
  const t = now_s();
  return [
    {
      service: "Claude",
      limits: [
        { label: "5 hours", percent: 42, resets: String(t + 2 * HOUR) },
        { label: "Week", percent: 18, resets: String(t + 4 * 24 * HOUR) },
      ],
      note: "",
      value: "",
      as_of: t * 1000,
      stale: false,
    },
    {
      service: "Codex",
      limits: [
        { label: "5 hours", percent: 12, resets: String(t + 3 * HOUR) },
        { label: "Week", percent: 31, resets: String(t + 6 * 24 * HOUR) },
      ],
      note: "",
      value: "",
      as_of: t * 1000,
      stale: false,
    },
  ];
}

function cal_state(): Record<string, unknown> {
  const standup = event_at("Design review", at_today(11, 0), 45);
  const lunch = event_at("Lunch with Sam", at_today(13, 0), 60);
  const tomorrow = event_at("Planning", at_today(9, 30, 1), 30);
  return {
    configured: true,
    loaded: true,
    error: null,
    stale: false,
    google_auth: false,
    link_errors: [],
    today: [standup, lunch],
    next: standup,
    day: [standup, lunch],
    tomorrow: [tomorrow],
  };
}

const on_demand: Readonly<Record<string, Sample>> = {
  battery: { make: () => ({ percent: 76, charging: false }), empty: is_nothing },
  kb_layout: { make: () => ({ short: "ENG", name: "English (United States)", count: 2 }), empty: is_nothing },
  screen_today: {
    make: () => {
      const now = seconds_since_midnight();
      const first = Math.min(now, 8 * HOUR + 40 * 60);
      const total = Math.max(0, Math.round((now - first) * 0.8));
      const earlier = (i: number) => {
        const d = midnight();
        d.setDate(d.getDate() - i);
        return { date: day_text(d), total: 6 * HOUR + i * 600, sofar: Math.round(total * (0.8 + i / 10)) };
      };
      return {
        total,
        apps: [
          { name: "Code", secs: Math.round(total * 0.5) },
          { name: "Browser", secs: Math.round(total * 0.3) },
        ],
        date: day_text(new Date()),
        now,
        first,
        idle: false,
        breaks: now - first > 2 * HOUR ? [[first + HOUR, first + HOUR + 900]] : [],
        days: [1, 2, 3, 4, 5, 6].map(earlier),
      };
    },
    empty: (a) => is_nothing(a) || (a as { total?: unknown }).total === 0,
  },
  sysstat_watch: {
    make: () => ({
      cpu: 23,
      memPct: 58,
      memUsed: 9_878_424_371,
      memTotal: 17_179_869_184,
      down: 1_200_000,
      up: 86_000,
      disks: [{ name: "C:", free: 182_536_110_080, total: 511_101_108_224 }],
      gpu: { pct: 31 },
      gpuNone: false,
    }),
    empty: is_nothing,
  },
  devbat_list: {
    make: () => ({
      status: "ok",
      devs: [
        { name: "Headphones", connected: true, battery: 64 },
        { name: "Mouse", connected: true, battery: 22 },
      ],
    }),
    empty: (a) => is_empty_list((a as { devs?: unknown } | null)?.devs),
  },
  note_load: {
    make: () =>
      JSON.stringify({ text: "Call the framer about the prints\nBook train for Friday", at: Date.now() - 3_600_000 }),
    empty: is_empty_text_json("text"),
  },
  alarms_load: {
    make: () =>
      JSON.stringify({
        alarms: [
          { id: "asample1", h: 7, m: 0, label: "Wake up", on: true, rep: "weekdays", days: [], done: 0, snz: 0 },
          { id: "asample2", h: 17, m: 30, label: "Stretch", on: false, rep: "daily", days: [], done: 0, snz: 0 },
        ],
        seen: true,
      }),
    empty: is_empty_text_json("alarms"),
  },
  weather: { make: weather, empty: is_nothing },
  ai_usage: { make: usage_cards, empty: is_empty_list },
  ai_usage_more: { make: () => [], empty: is_empty_list },
  ai_models: { make: () => [], empty: is_empty_list },
  ai_settings: { make: () => ({ claude: true, codex: true }), empty: is_nothing },
  agents_state: {
    make: () => [
      {
        id: "5a1f",
        agent: "Claude",
        project: "garden-site",
        place: "Home",
        title: "Fix the gallery layout",
        doing: "Reading layout.ts",
        state: "working",
        since: now_s() - 240,
      },
      {
        id: "9c07",
        agent: "Codex",
        project: "notes",
        place: "Scratch",
        title: "Add export",
        doing: "Needs you",
        state: "waiting",
        since: now_s() - 600,
      },
    ],
    empty: is_empty_list,
  },
  cal_state: { make: cal_state, empty: (a) => is_empty_list((a as { day?: unknown } | null)?.day) },
  tasks_load: {
    make: () =>
      JSON.stringify([
        { id: "tsample1", title: "Send the invoice", at: Date.now() - 2 * HOUR * 1000 },
        { id: "tsample2", title: "Water the plants", at: Date.now() - 3 * HOUR * 1000, done: Date.now() - HOUR * 1000 },
        { id: "tsample3", title: "Read chapter 4", at: Date.now() - HOUR * 1000 },
      ]),
    empty: is_empty_text_json("tasks"),
  },
  shelf_list: {
    make: () => {
      const names = [
        "Quarterly report.pdf",
        "Screenshot 2026-11-09 095812.png",
        "Invoice 0457.pdf",
        "Site photos.zip",
        "Budget.xlsx",
        "Logo draft.svg",
        "Meeting notes.docx",
        "Screenshot 2026-11-09 101204.png",
        "Floor plan.pdf",
        "Contract signed.pdf",
        "Palette.png",
        "Train tickets.pdf",
        "Recording.m4a",
      ];
      const added = now_s() - HOUR;
      const items = names.map((name, i) => ({
        id: `ssample${i + 1}`,
        name,
        size: 48_000 + i * 91_000,
        added: added + i * 60,
        pinned: i === 0,
        ends: i === 0 ? null : added + 10 * HOUR,
        thumb: false,
        app: "",
      }));
      return { items, busy: 0, held: items.reduce((n, i) => n + i.size, 0), cap: 2147483648 };
    },
    empty: (a) => is_empty_list((a as { items?: unknown } | null)?.items),
  },
  media_state: {
    make: () => ({
      title: "Morning Tide",
      artist: "The Lantern Quartet",
      album: "Harbour Lights",
      app: "Music",
      id: "music",
      playing: true,
      position: 74,
      duration: 231,
      sources: [{ id: "music", name: "Music", playing: true }],
      shuffle: false,
      repeat: "none",
      seek: true,
      prev: true,
      next: true,
      toggle: true,
    }),
    empty: (a) => is_nothing(a) || (a as { title?: unknown }).title === "",
  },
  trading_state: {
    make: () => ({
      status: "ok",
      updated: Date.now(),
      currency: "EUR",
      total: 12_480.35,
      change: 86.2,
      pct: 0.7,
      positions: [],
    }),
    empty: (a) => is_nothing(a) || (a as { status?: unknown }).status !== "ok",
  },
} satisfies Partial<Record<CommandName, Sample>>;

const fixed: Readonly<Record<string, () => unknown>> = {
  sound_state: () => ({ volume: 0.48, muted: false, device: "Speakers", mic_muted: false }),
  mixer_state: () => ({
    device: "Speakers",
    apps: [
      { key: "system", name: "System sounds", exe: "", volume: 1.0, muted: false },
      {
        key: "c:\\program files\\music\\music.exe",
        name: "Music",
        exe: "C:\\Program Files\\Music\\Music.exe",
        volume: 0.7,
        muted: false,
      },
    ],
  }),
  cal_month: () => ({
    week_start: 1,
    events: [cal_state().next],
    loaded: true,
    error: null,
    google_auth: false,
    configured: true,
  }),
  capture_use: () => [],
  badges_now: () => ({}),
  tray_list: () => [],
  windows_list: () => ({ windows: [], active: 0 }),
  recent_files: () => [],
  update_state: () => ({ status: "none" }),
  weather_city: () => "Lisbon",
  vdesk_state: () => false,
  touch_count: () => 0,
  tiles_audio: () => [],
  energy_saver: () => false,
  hotspot_state: () => null,
  copilot_app: () => null,
  wallpaper: () => null,
  gh_inbox: () => null,
  quick_state: () => null,
} satisfies Partial<Record<CommandName, () => unknown>>;

/** The sample answer of a command; null for a command without one. */
export function sample_answer(name: string): unknown {
  const s = on_demand[name];
  if (s) return s.make();
  const f = fixed[name];
  return f ? f() : null;
}

/** Whether a real answer of this command shows nothing, by the command's own test; false when it has none. */
export function answer_is_empty(name: string, answer: unknown): boolean {
  const s = on_demand[name];
  return s ? s.empty(answer) : false;
}
