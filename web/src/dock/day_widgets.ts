// The dock's day widgets, drawn from the "widgets" data the main vask sends to the dock:
// "Next meeting" (today's running or next meeting, its time, and Join when it has a link) and
// "Weather" (the temperature and the sky). The main dock says "widgets-hello" to the vask when
// it starts, and the vask sends its data again. Nothing shows before the data came; the
// meeting is drawn again when it starts and when it ends.
import "./day_widgets.css";
import { call, emit_to, listen } from "../shared/core";
import { sky_glyph, temp_text } from "../shared/models/widgets";
import { clock_texts } from "./clock";
import type { DockPage } from "./page";

export interface DockMeeting {
  title: string;
  /** Seconds since 1970. */
  start: number;
  end: number;
  /** The join link, or "". */
  url: string;
}
export interface DockCal {
  on: boolean;
  ev: DockMeeting | null;
}
export interface DockWeather {
  icon: string;
  /** Degrees Celsius. */
  temp: number;
  words: string;
  city: string;
  imperial: boolean;
}

const MAX_TEXT = 512;
const rec = (v: unknown) =>
  v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
const text = (v: unknown) => (typeof v === "string" ? v.slice(0, MAX_TEXT) : "");
const num = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The calendar part of the data; null when it is missing or unreadable. */
export function read_cal(v: unknown): DockCal | null {
  const r = rec(v);
  if (!r || typeof r.on !== "boolean") return null;
  const e = rec(r.ev);
  const ev =
    e && num(e.start) && num(e.end) ? { title: text(e.title), start: e.start, end: e.end, url: text(e.url) } : null;
  return { on: r.on, ev };
}

/** The weather part of the data; null when it has no temperature. */
export function read_weather(v: unknown): DockWeather | null {
  const r = rec(v);
  if (!r || !num(r.temp)) return null;
  return {
    icon: text(r.icon),
    temp: r.temp,
    words: text(r.words),
    city: text(r.city),
    imperial: r.units === "imperial",
  };
}

export interface DayWidgets {
  /** The drawn widget for a dock widget id, or null (not one of these, or nothing to show yet). */
  element(id: string): HTMLElement | null;
}

export function mount_day_widgets(page: DockPage, changed: () => void, now: () => Date = () => new Date()): DayWidgets {
  let cal: DockCal | null = null;
  let wx: DockWeather | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const meeting = document.createElement("div");
  meeting.className = "widget meeting";
  meeting.setAttribute("role", "group");
  const m_words = document.createElement("div");
  m_words.className = "mt-words";
  const m_title = document.createElement("span");
  m_title.className = "mt-title";
  const m_when = document.createElement("span");
  m_when.className = "mt-when";
  m_words.append(m_title, m_when);
  const join = document.createElement("button");
  join.type = "button";
  join.className = "tool mt-join";
  join.textContent = "Join";
  meeting.append(m_words, join);
  join.addEventListener("click", () => {
    const url = cal?.ev?.url;
    if (url) call("open_url", { url }).catch(page.fail("open_url"));
  });

  const weather = document.createElement("div");
  weather.className = "widget weather";
  weather.setAttribute("role", "img");
  const w_glyph = document.createElement("span");
  w_glyph.className = "wx-glyph";
  w_glyph.setAttribute("aria-hidden", "true");
  const w_temp = document.createElement("span");
  w_temp.className = "wx-temp";
  weather.append(w_glyph, w_temp);

  const time = (s: number) => clock_texts(new Date(s * 1000), page.config.clock24 === true).time;

  function draw_meeting(): HTMLElement | null {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (!cal) return null;
    const ev = cal.ev;
    const t = now().getTime() / 1000;
    const live = !!ev && ev.start <= t && t < ev.end;
    meeting.classList.toggle("live", live);
    join.hidden = !ev || ev.url === "" || ev.end <= t;
    join.classList.toggle("live", live);
    if (!cal.on) {
      m_title.textContent = "No calendar";
      m_when.textContent = "";
      meeting.title = "No calendar linked yet";
    } else if (!ev || ev.end <= t) {
      m_title.textContent = "Nothing else today";
      m_when.textContent = "";
      meeting.title = "No more meetings today";
    } else {
      const title = ev.title || "Event";
      const when = live ? `Now - ${time(ev.end)}` : `${time(ev.start)} - ${time(ev.end)}`;
      m_title.textContent = title;
      m_when.textContent = when;
      meeting.title = `${title}, ${when}`;
      join.setAttribute("aria-label", `Join ${title}`);
      join.title = `Join ${title}`;
      // Drawn again when it starts and when it ends.
      const next = (live ? ev.end : ev.start) * 1000 - now().getTime();
      timer = setTimeout(changed, Math.min(Math.max(0, next) + 20, 2_147_483_647));
    }
    meeting.setAttribute("aria-label", `Next meeting: ${meeting.title}`);
    return meeting;
  }

  function draw_weather(): HTMLElement | null {
    if (!wx) return null;
    const temp = temp_text(wx.temp, wx.imperial);
    w_glyph.textContent = sky_glyph(wx.icon);
    w_temp.textContent = temp;
    const label = [`${wx.words ? `${wx.words}, ` : ""}${temp}${wx.imperial ? "F" : "C"}`, wx.city].filter(Boolean);
    weather.title = label.join("\n");
    weather.setAttribute("aria-label", `Weather: ${label.join(", ")}`);
    return weather;
  }

  void listen<unknown>("widgets", (e) => {
    const r = rec(e.payload);
    cal = read_cal(r?.cal);
    wx = read_weather(r?.wx);
    changed();
  });
  if (page.kind.main_dock && !page.kind.preview)
    emit_to("top", "widgets-hello", null).catch(page.fail("widgets-hello"));

  return {
    element(id) {
      if (id === "meeting") return draw_meeting();
      if (id === "weather") return draw_weather();
      return null;
    },
  };
}
