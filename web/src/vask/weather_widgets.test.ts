import { describe, expect, it } from "vitest";
import { read_weather } from "./weather";
import { fake_vask } from "./test_context";
import { mount_weather_widgets } from "./weather_widgets";

const READING = read_weather({
  city: "Lisbon",
  temp: 14.4,
  icon: "rain",
  words: "Light rain",
  high: 17,
  low: 9,
  hourly: [],
  daily: [],
});

function widgets(list: unknown[], reading = READING, imperial = false) {
  const v = fake_vask({ config: { topWidgets: list } });
  const chips = document.createElement("div");
  const tiles = document.createElement("div");
  let opened = 0;
  const m = mount_weather_widgets(
    v.ctx,
    { chips, tiles },
    { reading: () => reading, imperial: () => imperial, follow: () => {}, open_card: () => opened++ },
    () => new Date(2026, 10, 9, 10, 10),
  );
  m.on_config?.(v.config);
  const shown = (e: HTMLElement | null) => (e && !e.hidden ? e.textContent : null);
  return {
    chip: chips.querySelector<HTMLElement>('[data-view="weather/large/chip"]')!,
    tile: tiles.querySelector<HTMLElement>('[data-view="weather/large/tile"]')!,
    shown,
    opened: () => opened,
  };
}

describe("the weather chip and tile", () => {
  it.each([
    ["chip", [{ id: "weather", size: "large", view: "chip" }], "14°", null],
    ["tile", [{ id: "weather", size: "large", view: "tile" }], null, "Lisbon14°Light rain"],
    ["words only", [{ id: "weather", size: "large", view: "words" }], null, null],
  ])("draw the reading for the %s view", (_, list, chip, tile) => {
    const w = widgets(list);
    expect(w.shown(w.chip)).toBe(chip);
    expect(w.shown(w.tile)).toBe(tile);
  });

  it("show the sky's symbol, the units in force, and open the weather card", () => {
    const w = widgets([{ id: "weather", size: "large", view: "tile" }], READING, true);
    expect(w.tile.querySelector("svg")).not.toBeNull();
    expect(w.tile.textContent).toContain("58°");
    expect(w.tile.title).toContain("H 63° · L 48°");
    w.tile.click();
    expect(w.opened()).toBe(1);
  });

  it("stay hidden without a reading", () => {
    const w = widgets([{ id: "weather", size: "large", view: "chip" }], null);
    expect(w.chip.hidden).toBe(true);
  });
});
