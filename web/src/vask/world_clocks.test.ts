import { describe, expect, it } from "vitest";
import { ClosedItems } from "./closed_items";
import { fake_vask } from "./test_context";
import { day_word, mount_world_clocks, read_places } from "./world_clocks";

// 10:10 UTC on 9 November 2026: 5:10 in New York, 19:10 in Tokyo.
const AT = new Date(Date.UTC(2026, 10, 9, 10, 10));
const PLACES = [
  { zone: "America/New_York", label: "New York", code: "NY" },
  { zone: "Asia/Tokyo", label: "Tokyo" },
  { zone: "Europe/London", label: "London" },
];

function world(config: Record<string, unknown>, sampled = false) {
  const v = fake_vask({ config: { worldClocks: PLACES, ...config } });
  const ctx = sampled ? { ...v.ctx, sampled: true } : v.ctx;
  const parts = {
    chips: document.createElement("div"),
    cards: document.createElement("div"),
    tiles: document.createElement("div"),
  };
  const strip = document.createElement("span");
  const items = new ClosedItems(strip);
  const m = mount_world_clocks(ctx, parts, items, () => AT);
  items.apply(v.config);
  m.on_config?.(v.config);
  const shown = (e: Element | null) => (e && !(e as HTMLElement).hidden ? (e.textContent ?? "") : null);
  return {
    v,
    strip: shown(strip.querySelector('[data-item="world"]')),
    chip: shown(parts.chips.querySelector('[data-view="world/large/chip"]')),
    list: shown(parts.cards.querySelector('[data-view="world/large/list"]')),
    tile: shown(parts.tiles.querySelector('[data-view="world/large/tile"]')),
  };
}

describe("world clocks", () => {
  it.each([
    ["compact", { id: "world", size: "compact", slot: "left" }, "strip", "NY 5:10 AM"],
    ["chip", { id: "world", size: "large", view: "chip" }, "chip", "NY 5:10 AM"],
    [
      "list",
      { id: "world", size: "large", view: "list" },
      "list",
      "World clocksNew YorkToday5:10 AMTokyoToday7:10 PMLondonToday10:10 AM",
    ],
    ["tile", { id: "world", size: "large", view: "tile" }, "tile", "NY5:10 AMTOK7:10 PM"],
  ] as const)("draw the %s view from the places, and only that view", (_, item, where, text) => {
    const w = world({ topWidgets: [item] });
    for (const k of ["strip", "chip", "list", "tile"] as const) {
      if (k === where) expect(w[k]).toBe(text);
      else expect(w[k], k).toBeNull();
    }
  });

  it("follow the 24-hour clock", () => {
    expect(world({ clock24: true, topWidgets: [{ id: "world", size: "large", view: "tile" }] }).tile).toBe(
      "NY05:10TOK19:10",
    );
  });

  it("show nothing without places, except sample places in the designer's gallery", () => {
    const list = [{ id: "world", size: "large", view: "chip" }];
    expect(world({ worldClocks: [], topWidgets: list }).chip).toBeNull();
    expect(world({ worldClocks: [], topWidgets: list }, true).chip).toMatch(/^NYC \d/);
  });

  it("read at most five places with a known zone and a name; letters default to the name's first three", () => {
    const places = read_places({
      worldClocks: [
        { zone: "Nowhere/Atlantis", label: "Atlantis" },
        { zone: "Europe/Paris", label: "" },
        { zone: "Europe/Paris", label: "Paris", code: "par" },
        ...["Europe/Rome", "Asia/Dubai", "Asia/Tokyo", "Europe/Oslo", "Europe/Berlin"].map((zone) => ({
          zone,
          label: zone.split("/")[1]!,
        })),
      ],
    });
    expect(places.map((p) => p.code)).toEqual(["PAR", "ROM", "DUB", "TOK", "OSL"]);
  });

  it.each([
    [new Date(2026, 10, 10, 1, 0), "Tomorrow"],
    [new Date(2026, 10, 9, 23, 0), "Today"],
    [new Date(2026, 10, 8, 22, 0), "Yesterday"],
    [new Date(2027, 0, 1, 1, 0), "Tomorrow"],
  ])("a place at %s reads %s against 9 November", (there, word) => {
    const here = there.getFullYear() === 2027 ? new Date(2026, 11, 31, 12, 0) : new Date(2026, 10, 9, 12, 0);
    expect(day_word(there, here)).toBe(word);
  });
});
