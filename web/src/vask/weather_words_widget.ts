// "Weather in words" (the weather widget's words view): a sentence about the weather laid into
// its box at the largest size that fits and reads evenly (words_layout.ts), with a small
// temperature line of the coming hours beside it. It is laid out again while the vask is open
// on a new reading, a new size, when the fonts loaded, on opening and at the minute; nothing is
// redrawn when the result is the same. A press opens the weather card.
import { sky_glyph, view_shown, widgets_of } from "../shared/models/widgets";
import { clock_text } from "./clock";
import type { VaskContext, VaskModule } from "./context";
import { el } from "./dom";
import { outlook, shown_icon, time_minutes, zone_minutes, type DayHour, type WeatherReading } from "./weather";
import { temp_text } from "./weather_words";
import {
  lay_out_words,
  spoken,
  weather_groups,
  type Choice,
  type Part,
  type WordsInput,
  type WordsOutlook,
} from "./words_layout";

const MIN_SIZE = 16;

/** What the phrase groups are built from: the reading in the shown units, at `at`. */
export function words_input(r: WeatherReading, imperial: boolean, at: Date, clock24: boolean): WordsInput {
  const t = (v: number) => temp_text(v, imperial);
  const shown = (v: number) => Math.round(imperial ? (v * 9) / 5 + 32 : v);
  const feels = r.feels !== null && Math.abs(shown(r.feels) - shown(r.temp)) >= 2 ? t(r.feels) : null;
  const o = outlook(r, at);
  let out: WordsOutlook | null = null;
  if (o) {
    const m = /T(\d{2}):(\d{2})/.exec(o.at);
    const at_text = m ? clock_text(new Date(2000, 0, 1, +m[1]!, +m[2]!), clock24) : "";
    const zone_now = zone_minutes(at, r.timezone);
    const today = zone_now !== null ? new Date(zone_now * 60_000).toISOString().slice(0, 10) : local_key(at);
    out = {
      kind: o.kind,
      what: "what" in o ? o.what : "",
      glyph: o.glyph || shown_icon(r, at.getHours() * 60 + at.getMinutes()),
      amount: o.kind === "for" ? o.hours : o.kind === "soon" || o.kind === "stops" ? o.minutes : 0,
      at: at_text,
      tomorrow: o.at.slice(0, 10) > today,
    };
  }
  return { temp: t(r.temp), words: r.words, city: r.city, feels, outlook: out };
}

function local_key(d: Date): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

/** The lines shown when no layout fits (and before the box is known). */
export function simple_lines(i: WordsInput): Part[][] {
  const lines: Part[][] = [
    [
      { k: "v", text: i.temp },
      { k: "w", text: "now" },
    ],
  ];
  if (i.city.trim())
    lines.push([
      { k: "w", text: "in" },
      { k: "v", text: i.city.trim(), city: true },
    ]);
  if (i.feels)
    lines.push([
      { k: "w", text: "feels" },
      { k: "v", text: i.feels },
    ]);
  const n = weather_groups(i).find((g) => g.id === "N");
  if (n) lines.push(n.options[0]!.flat());
  return lines;
}

/** The starting size and the width the words may take, for a box of inner width w and height h. */
export function box_metrics(w: number, h: number, font_size: number): { A: number; W: number } {
  const A = Math.max(MIN_SIZE, Math.min(font_size || 19, h > 0 ? Math.floor(h / 4) - 3 : 99));
  const W = w >= 280 ? w - Math.min(0.36 * w, 150) - 14 : w;
  return { A, W };
}

export interface WeatherWordsHost {
  reading(): WeatherReading | null;
  imperial(): boolean;
  follow(fn: () => void): void;
  open_card(): void;
}

export function mount_weather_words(
  ctx: VaskContext,
  parent: HTMLElement,
  weather: WeatherWordsHost,
  at: () => Date = () => new Date(),
  /** The box's inner width and height and its font size (measured by the page). */
  box?: () => { w: number; h: number; font: number },
  /** A text's width at a size, in the box's bold face (the page measures on a canvas). */
  measure?: (text: string, size: number) => number,
): VaskModule & { card: HTMLElement } {
  const card = el("section", "card wxw");
  card.dataset.view = "weather/large/words";
  card.dataset.region = "wxw";
  card.hidden = true;
  const body = el("button", "wwbody");
  body.type = "button";
  const words = el("span", "wwlines");
  const strip = el("span", "wwstrip");
  body.append(words, strip);
  card.append(body);
  parent.append(card);
  body.addEventListener("click", () => weather.reading() && weather.open_card());

  let previous: Choice | null = null;
  let metrics_key = "";
  let drawn = "";
  const measure_box = () => {
    if (box) return box();
    const cs = getComputedStyle(body);
    const pad = (parseFloat(cs.paddingLeft) || 0) + (parseFloat(cs.paddingRight) || 0);
    const padv = (parseFloat(cs.paddingTop) || 0) + (parseFloat(cs.paddingBottom) || 0);
    return { w: body.clientWidth - pad, h: body.clientHeight - padv, font: parseFloat(cs.fontSize) || 19 };
  };
  const canvas_measure = (text: string, size: number) => {
    if (measure) return measure(text, size);
    const c = document.createElement("canvas").getContext("2d");
    if (!c) return text.length * size * 0.55;
    c.font = `600 ${size}px ${getComputedStyle(body).fontFamily || "sans-serif"}`;
    return c.measureText(text).width - 0.02 * size * text.length;
  };

  function draw(): void {
    const wanted = view_shown(widgets_of({ ...ctx.config() }), "weather", "large", "words");
    const was = card.hidden;
    card.hidden = !wanted;
    if (!wanted) {
      if (was) return;
      return ctx.lay_out();
    }
    const r = weather.reading();
    if (!r) {
      if (drawn === "waiting" && !was) return;
      drawn = "waiting";
      body.disabled = true;
      body.setAttribute("aria-label", "Weather: waiting for a reading");
      words.replaceChildren(el("span", "wwline", "Waiting for the weather"));
      words.style.fontSize = "";
      strip.replaceChildren();
      return ctx.lay_out();
    }
    body.disabled = false;
    const now = at();
    const clock24 = ctx.config().clock24 === true;
    const input = words_input(r, weather.imperial(), now, clock24);
    const b = measure_box();
    const { A, W } = box_metrics(b.w, b.h, b.font);
    if (`${W}|${A}` !== metrics_key) previous = null;
    metrics_key = `${W}|${A}`;
    const found = W > 0 ? lay_out_words(weather_groups(input), W, A, (t) => canvas_measure(t, A), previous) : null;
    if (found) previous = found.choice;
    const lines = found ? found.lines : simple_lines(input);
    const size = found ? found.size : MIN_SIZE;
    const capped = found ? found.capped : null;
    const temps = strip_points(r);
    const key = JSON.stringify([lines, size, capped, weather.imperial(), temps, clock24, b.w]);
    if (key === drawn && !was) return;
    drawn = key;
    words.style.fontSize = `${size}px`;
    words.style.lineHeight = `${size + 3}px`;
    words.replaceChildren(...lines.map((l, i) => line_el(l, i === capped)));
    const widest = found ? Math.max(...found.lines.map((l) => line_width(l, size, (t) => canvas_measure(t, size)))) : 0;
    // A box under 280 px gives the words its whole width (W = w): the strip keeps only what
    // they leave, else it would push the laid-out lines past the box's edge.
    const beside = b.w - widest - 14;
    const room = b.w >= 280 ? Math.max(Math.min(0.36 * b.w, 150), beside) : Math.max(0, beside);
    draw_strip(temps, room);
    body.setAttribute("aria-label", `${spoken(lines)}. Open the forecast.`);
    ctx.lay_out();
  }

  function line_el(l: Part[], capped: boolean): HTMLElement {
    const line = el("span", capped ? "wwline capped" : "wwline");
    for (const p of l) {
      if (p.k === "g") {
        const g = el("span", "wwglyph", sky_glyph(p.text));
        g.dataset.glyph = p.text;
        g.setAttribute("aria-hidden", "true");
        line.append(g);
        continue;
      }
      const part = el(p.k === "v" ? "b" : "span", p.city ? "wwcity" : "", p.text);
      if (p.k === "v") part.title = p.text;
      line.append(part);
    }
    return line;
  }

  /** The temperature line: the first 13 entries of the day's hours (else the hourly ones). */
  function strip_points(r: WeatherReading): Array<{ time: string; temp: number }> {
    const src: DayHour[] = r.day.length >= 2 ? r.day : r.hourly;
    return src
      .slice(0, 13)
      .filter((h): h is DayHour & { temp: number } => h.temp !== null && time_minutes(h.time) !== null)
      .map((h) => ({ time: h.time, temp: h.temp }));
  }

  function draw_strip(pts: Array<{ time: string; temp: number }>, room: number): void {
    strip.style.width = `${Math.floor(room)}px`;
    if (pts.length < 2) return void strip.replaceChildren();
    const lo = Math.min(...pts.map((p) => p.temp));
    const hi = Math.max(...pts.map((p) => p.temp));
    const span = Math.max(3, hi - lo);
    const NS = "http://www.w3.org/2000/svg";
    const svg = document.createElementNS(NS, "svg");
    svg.setAttribute("viewBox", "0 0 100 30");
    svg.setAttribute("preserveAspectRatio", "none");
    svg.setAttribute("aria-hidden", "true");
    const line = document.createElementNS(NS, "polyline");
    line.setAttribute(
      "points",
      pts
        .map((p, i) => `${((i / (pts.length - 1)) * 100).toFixed(1)},${(27 - ((p.temp - lo) / span) * 24).toFixed(1)}`)
        .join(" "),
    );
    svg.append(line);
    const hour = (t: string) => t.slice(11, 13);
    const marks = el("span", "wwmarks");
    marks.append(
      el("span", "", "Now"),
      el("span", "", hour(pts[Math.floor((pts.length - 1) / 2)]!.time)),
      el("span", "", hour(pts[pts.length - 1]!.time)),
    );
    strip.replaceChildren(svg, marks);
  }

  weather.follow(() => ctx.is_open() && draw());
  void document.fonts?.ready.then(() => ctx.is_open() && draw());
  if (typeof ResizeObserver === "function") new ResizeObserver(() => ctx.is_open() && draw()).observe(body);
  const minute = () =>
    ctx.later(
      () => {
        minute();
        if (ctx.is_open()) draw();
      },
      60_000 - (at().getTime() % 60_000) + 20,
    );
  minute();
  return { card, on_config: draw, on_open: draw };
}

function line_width(l: Part[], size: number, m: (t: string) => number): number {
  return l.reduce((w, p, j) => w + (p.k === "g" ? 0.86 * size : m(p.text)) + (j > 0 ? 0.26 * size : 0), 0);
}
