// The weather in the vask: the main window reads `weather` every 20 minutes while the weather
// widget is listed (again after 60, 300 and then every 900 seconds when a read fails, never
// after an unknown city), keeps the notice `status_flag` answers and clears it on success. It
// draws the closed chip, the Weather button's label, the weather card (the 24-hour strip and
// the tiles, air quality at most every 30 minutes) and the rain message. The closed item takes the
// look `tabLooks` names: the symbol and temperature, the word and temperature, or the symbol
// alone. Before any reading a failure's notice waits among the status items. A right-click on
// the button, or "Change city" on a stale card, opens the city field. Further vask windows
// do not read: they draw what the main window sends them ("top-data" {wx}), ask it for its
// reading when they start ("top-hello") and ask it to read now ("top-pull" "wx").
import { tab_look, widgets_of } from "../shared/models/widgets";
import { mount_city_field } from "./city_field";
import type { ClosedItems } from "./closed_items";
import { clock_text } from "./clock";
import type { DockWidgets } from "./dock_widgets";
import type { VaskContext, VaskModule } from "./context";
import { el, record } from "./dom";
import { icon } from "./icons";
import type { StatusItems } from "./status_items";
import {
  outlook,
  rain_message,
  read_weather,
  retry_after,
  shown_icon,
  time_minutes,
  type WeatherReading,
} from "./weather";
import { air_words, dew_point, feels_words, temp_text, uv_words, wind_text, wind_words } from "./weather_words";

const EVERY_MS = 20 * 60_000;
const AIR_KEEP_MS = 30 * 60_000;

export interface WeatherView extends VaskModule {
  reading(): WeatherReading | null;
  imperial(): boolean;
  /** The card was opened (draws into `body`). */
  open_card(body: HTMLElement): void;
  /** `fn` runs after each drawing of a reading (a new one, new units). */
  follow(fn: () => void): void;
}

export function mount_weather(
  ctx: VaskContext,
  parts: {
    button: HTMLElement | null;
    dock?: DockWidgets;
    /** Sends an event to every window (the main window's reading goes to the others). */
    broadcast?: (name: string, payload: unknown) => void;
    /** Where a notice waits while there is no reading. */
    status?: StatusItems;
    /** Closes the weather card (its "Change city" opens the field). */
    close_card?: () => void;
  },
  items: ClosedItems,
  at: () => Date = () => new Date(),
): WeatherView {
  let reading: WeatherReading | null = null;
  /** The last good reply as it came, for the other windows. */
  let reply: unknown = null;
  let units = "metric";
  let failures = 0;
  let notice: Record<string, unknown> | null = null;
  let success_at = 0;
  let read_at = -Infinity;
  let retry: (() => void) | null = null;
  let every: (() => void) | null = null;
  let air: Record<string, unknown> | null = null;
  let air_at = -Infinity;
  let card: HTMLElement | null = null;
  let was_wanted = false;
  const followers: Array<() => void> = [];

  const imperial = () => units === "imperial";
  const minutes_now = () => at().getHours() * 60 + at().getMinutes();
  const wanted = () => widgets_of({ ...ctx.config() }).some((x) => x.id === "weather" && x.view !== "none");
  const t = (v: unknown) => temp_text(v, imperial());
  const stale = () => notice !== null && reading !== null;
  const city = parts.button ? mount_city_field(ctx, parts.button) : null;

  items.register("weather", (span) => {
    span.removeAttribute("aria-label");
    span.removeAttribute("role");
    if (!reading) return void span.replaceChildren();
    const glyph = shown_icon(reading, minutes_now());
    const look = tab_look(ctx.config().tabLooks, "weather");
    span.dataset.glyph = glyph;
    span.dataset.look = look;
    span.title = reading.words;
    if (look === "word") {
      span.replaceChildren(el("span", "wxword", sky_word(glyph)), el("span", "", t(reading.temp)));
    } else if (look === "disc") {
      const label = `${reading.words}, ${t(reading.temp)}`;
      span.replaceChildren(icon(glyph));
      span.title = label;
      span.setAttribute("role", "img");
      span.setAttribute("aria-label", label);
    } else span.replaceChildren(icon(glyph), el("span", "", t(reading.temp)));
    span.classList.toggle("stale", stale());
  });

  async function read(): Promise<void> {
    // The main vask reads for every window; a gallery picture reads the sample itself.
    if (!ctx.is_main && !ctx.sampled) return ctx.send("top", "top-pull", "wx");
    retry?.();
    retry = null;
    read_at = ctx.now();
    try {
      const answer = await ctx.call("weather");
      const r = read_weather(answer);
      if (!r) throw "shape";
      reading = r;
      reply = answer;
      parts.broadcast?.("top-data", { wx: answer });
      failures = 0;
      notice = null;
      success_at = Date.now();
      void ctx.call("status_clear", { code: "weather" }).catch(() => {});
    } catch (e) {
      const x = String(e);
      void ctx.call("log", { msg: `weather: ${x.startsWith("city:") ? "city not found" : x}` }).catch(() => {});
      failures += 1;
      try {
        notice = record(await ctx.call("status_flag", { code: "weather", detail: x }));
      } catch {
        notice = null;
      }
      const wait = retry_after(failures, x);
      if (wait !== null) retry = ctx.later(() => void (wanted() && read()), wait * 1000);
    }
    draw();
  }

  function draw(): void {
    items.redraw("weather");
    const r = reading;
    parts.status?.set(
      "weather",
      !r && notice && typeof notice.line === "string"
        ? [
            {
              key: "weather",
              text: notice.line,
              alert: false,
              label: "",
              tip: "The weather chip appears when a reading arrives",
              click: () => void read(),
            },
          ]
        : [],
    );
    if (parts.button) {
      const label = r
        ? [
            `${r.words}, ${t(r.temp)}${imperial() ? "F" : "C"}`,
            `High ${t(r.high)}, low ${t(r.low)}`,
            r.city,
            "Click for the forecast. Right-click to change the city.",
            ...(stale() ? [`Last updated ${updated()}. ${String(notice?.line ?? "")}`] : []),
          ].join("\n")
        : "Weather";
      parts.button.title = label;
      parts.button.setAttribute("aria-label", label);
    }
    if (r) parts.dock?.set("wx", { icon: r.icon, temp: r.temp, words: r.words, city: r.city, units });
    if (r && ctx.is_main && wanted()) {
      const m = rain_message(outlook(r, at()), day_key(at()), ctx.now());
      if (m) ctx.messages.post(m);
    }
    if (card?.isConnected) draw_card(card);
    for (const fn of followers) fn();
  }

  const updated = () => clock_text(new Date(success_at), ctx.config().clock24 === true);

  function draw_card(body: HTMLElement): void {
    const r = reading;
    if (!r) return void body.replaceChildren(el("p", "empty", "No weather yet"));
    const out: HTMLElement[] = [];
    if (stale()) {
      const line = el("div", "wxstale", `Updated ${updated()}. ${String(notice?.line ?? "")}`);
      const again = el("button", "wxagain", "Try again");
      again.type = "button";
      again.addEventListener("click", () => void read());
      const change = el("button", "wxcity-change", "Change city");
      change.type = "button";
      change.addEventListener("click", () => {
        parts.close_card?.();
        void city?.open();
      });
      line.append(again, change);
      out.push(line);
    }
    out.push(
      el("div", "wxcity", r.city),
      el("div", "wxline", `${t(r.temp)} ${r.words}, high ${t(r.high)}, low ${t(r.low)}`),
      strip(r),
    );
    const tiles = el("div", "wxtiles");
    const tile = (name: string, value: string, line: string, warn = false, tip = "") => {
      const x = el("div", warn ? "wxtile warn" : "wxtile");
      x.append(el("span", "tname", name), el("span", "tval", value), el("span", "tline", line));
      if (tip) x.title = tip;
      tiles.append(x);
    };
    tile(
      "Humidity",
      r.humidity === null ? "–" : `${Math.round(r.humidity)}%`,
      r.humidity === null ? "No data" : `Dew point ${t(dew_point(r.temp, r.humidity))}`,
    );
    tile("Feels like", t(r.feels), r.feels === null ? "" : feels_words(r.feels, r.temp));
    tile("Wind", wind_text(r.wind, imperial()), r.wind === null ? "" : wind_words(r.wind));
    tile("UV index", r.uv === null ? "–" : String(Math.round(r.uv)), r.uv === null ? "" : uv_words(r.uv));
    const index = air?.[imperial() ? "us" : "eu"];
    if (typeof index === "number" && Number.isFinite(index)) {
      const words = air_words(index, imperial());
      tile(
        "Air quality",
        String(Math.round(index)),
        words,
        words === "Poor" || words === "Very poor",
        imperial() ? "US AQI (0 to 500), from Open-Meteo" : "European AQI (0 to 100+), from Open-Meteo",
      );
    }
    out.push(tiles);
    body.replaceChildren(...out);
    ctx.lay_out();
  }

  function strip(r: WeatherReading): HTMLElement {
    const box = el("div", "wxstrip");
    const first = r.day[0] ? time_minutes(r.day[0].time) : null;
    const pts = r.day.flatMap((h) => {
      const m = time_minutes(h.time);
      return h.temp !== null && m !== null && first !== null && m - first < 24 * 60
        ? [{ m, temp: h.temp, time: h.time }]
        : [];
    });
    if (pts.length < 2 || pts[pts.length - 1]!.m <= pts[0]!.m) {
      box.textContent = "No hourly forecast right now.";
      return box;
    }
    const temps = pts.map((p) => p.temp);
    const lo = Math.min(...temps);
    const hi = Math.max(...temps);
    const span = Math.max(6, hi - lo);
    const start = pts[0]!.m;
    const end = pts[pts.length - 1]!.m;
    const sun = [...r.sunrises.map((s) => ["Sunrise", s] as const), ...r.sunsets.map((s) => ["Sunset", s] as const)]
      .map(([name, s]) => ({ name, m: time_minutes(s), s }))
      .filter(
        (x): x is { name: "Sunrise" | "Sunset"; m: number; s: string } => x.m !== null && x.m >= start && x.m <= end,
      )
      .sort((a, b) => a.m - b.m)
      .map((x) => `${x.name} ${x.s.slice(11, 16)}`);
    box.setAttribute("role", "img");
    box.setAttribute("aria-label", `Next 24 hours: ${t(lo)} to ${t(hi)}. ${sun.join(", ")}`);
    for (const p of pts) {
      const dot = el("i", "wxdot");
      dot.style.left = `${((p.m - start) / (end - start)) * 100}%`;
      dot.style.bottom = `${((p.temp - (lo + hi - span) / 2) / span) * 100}%`;
      dot.title = `${p.time.slice(11, 16)} ${t(p.temp)}`;
      box.append(dot);
    }
    return box;
  }

  async function ask_air(): Promise<void> {
    if (ctx.now() - air_at < AIR_KEEP_MS) return;
    air_at = ctx.now();
    try {
      air = record(await ctx.call("air_quality"));
    } catch {
      air = null;
      air_at = -Infinity;
    }
    if (card?.isConnected) draw_card(card);
  }

  function follow_wanted(): void {
    const now_wanted = wanted();
    if (now_wanted && !was_wanted && ctx.now() - read_at >= 5000) void read();
    was_wanted = now_wanted;
    every?.();
    every = null;
    if (!now_wanted) return;
    const loop = () => {
      every = ctx.later(() => {
        loop();
        if (wanted()) void read();
      }, EVERY_MS);
    };
    loop();
  }

  if (ctx.is_main) {
    ctx.listen("wx-city", () => {
      air = null;
      air_at = -Infinity;
      void read();
    });
    ctx.listen("top-pull", (p) => void (p === "wx" && read()));
    ctx.listen("top-hello", () => void (reply !== null && parts.broadcast?.("top-data", { wx: reply })));
  } else {
    ctx.listen("top-data", (p) => {
      const r = read_weather(record(p)?.wx);
      if (!r) return;
      reading = r;
      success_at = Date.now();
      draw();
    });
    ctx.listen("wx-city", () => {
      air = null;
      air_at = -Infinity;
    });
    ctx.send("top", "top-hello", null);
    if (ctx.sampled) void read();
  }
  ctx.listen("wx-units", (p) => {
    if (p === "imperial" || p === "metric") units = p;
    draw();
  });
  void ctx.call("weather_units").then(
    (u) => {
      const v = typeof u === "string" ? u : record(u)?.units;
      if (v === "imperial" || v === "metric") units = v;
      draw();
    },
    () => {},
  );

  return {
    reading: () => reading,
    imperial,
    follow: (fn) => void followers.push(fn),
    open_card(body) {
      card = body;
      draw_card(body);
      void ask_air();
    },
    on_config() {
      if (ctx.is_main) follow_wanted();
      draw();
    },
  };
}

/** The word of a weather symbol, as the word look shows it. */
export function sky_word(glyph: string): string {
  const words: Record<string, string> = {
    sun: "Clear",
    moon: "Clear",
    fog: "Fog",
    rain: "Rain",
    snow: "Snow",
    storm: "Storm",
  };
  return words[glyph] ?? "Cloudy";
}

function day_key(d: Date): string {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}
