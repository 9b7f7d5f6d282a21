// The weather widget's chip (the sky's symbol and the temperature, in the top row) and its tile
// (symbol and temperature, the sky in words, today's high and low). Both draw the weather
// module's reading in its units, each while its view is on; a press opens the weather card.
import { view_shown, widgets_of } from "../shared/models/widgets";
import type { VaskContext, VaskModule } from "./context";
import { el, view_shell } from "./dom";
import { icon } from "./icons";
import { shown_icon, type WeatherReading } from "./weather";
import { temp_text } from "./weather_words";

export interface WeatherSource {
  reading(): WeatherReading | null;
  imperial(): boolean;
  follow(fn: () => void): void;
  open_card(): void;
}

export function mount_weather_widgets(
  ctx: VaskContext,
  parts: { chips: HTMLElement; tiles: HTMLElement },
  weather: WeatherSource,
  at: () => Date = () => new Date(),
): VaskModule {
  const chip = view_shell("button", "chip wxchip", "weather/large/chip", parts.chips);
  chip.tabIndex = -1;
  const tile = view_shell("button", "tile wxtile", "weather/large/tile", parts.tiles);
  tile.tabIndex = -1;
  for (const b of [chip, tile]) b.addEventListener("click", () => weather.reading() && weather.open_card());

  function draw(): void {
    const list = widgets_of({ ...ctx.config() });
    const r = weather.reading();
    const was = [chip.hidden, tile.hidden];
    chip.hidden = !r || !view_shown(list, "weather", "large", "chip");
    tile.hidden = !r || !view_shown(list, "weather", "large", "tile");
    if (r) {
      const now = at();
      const glyph = shown_icon(r, now.getHours() * 60 + now.getMinutes());
      const t = (v: number | null) => temp_text(v, weather.imperial());
      const label = `${r.words}, ${t(r.temp)}${r.city ? ` in ${r.city}` : ""}`;
      chip.replaceChildren(icon(glyph), el("span", "", t(r.temp)));
      chip.title = label;
      chip.setAttribute("aria-label", label);
      const head = el("span", "tval");
      head.append(icon(glyph), el("span", "", t(r.temp)));
      const range = r.high !== null && r.low !== null ? `H ${t(r.high)} · L ${t(r.low)}` : "";
      tile.replaceChildren(el("span", "tname", r.city || "Weather"), head, el("span", "tline", r.words || range));
      tile.title = range ? `${label}. ${range}` : label;
      tile.setAttribute("aria-label", tile.title);
    }
    if (was[0] !== chip.hidden || was[1] !== tile.hidden || r) ctx.lay_out();
  }
  weather.follow(draw);
  return { on_config: draw };
}
