import { describe, expect, it } from "vitest";
import type { UsageCard } from "./cards/ai_usage_model";
import { ClosedItems } from "./closed_items";
import { mount_ai_limits } from "./ai_limits";
import { fake_vask } from "./test_context";

const card = (service: string, limits: Array<[string, number | null]>, spend = false): UsageCard => ({
  service,
  limits: limits.map(([label, percent]) => ({ label, percent, resets: "" })),
  note: "",
  value: "",
  stale: false,
  ...(spend ? { spend: { amount: 1, budget: 2, month: "2026-11" } } : {}),
});
const CARDS = [
  card("Claude", [
    ["5 hours", 42],
    ["Week", 18],
  ]),
  card("Codex", [
    ["5 hours", 12],
    ["Week", 61.6],
  ]),
  card("API", [["Month", 90]], true),
];

function limits(config: Record<string, unknown>, cards: UsageCard[] = CARDS) {
  const v = fake_vask({ config });
  const strip = document.createElement("span");
  const tiles = document.createElement("div");
  const items = new ClosedItems(strip);
  items.apply(v.config);
  const m = mount_ai_limits(v.ctx, tiles, items);
  m.changed(cards);
  const item = strip.querySelector<HTMLElement>('[data-item="ai"]');
  const tile = tiles.querySelector<HTMLElement>('[data-view="ai/large/tile"]')!;
  return { item, tile };
}

describe("the AI limits item and tile", () => {
  it.each([
    ["strip", "62%wk"],
    ["pct", "62%"],
  ])("closed, in the %s look, show the most used plan window (spend cards left out)", (look, text) => {
    const { item } = limits({ topWidgets: [{ id: "ai", size: "compact" }], tabLooks: { ai: look } });
    expect(item?.hidden).toBe(false);
    expect(item?.textContent).toBe(text);
    expect(item?.title).toBe("Codex: 62% of Week used");
  });

  it.each([
    ["rings", ".airing"],
    ["bar", ".aibar"],
  ])("closed, in the %s look, draw the used share", (look, sel) => {
    const { item } = limits({ topWidgets: [{ id: "ai", size: "compact" }], tabLooks: { ai: look } });
    expect(item?.querySelector(sel)?.getAttribute("aria-label")).toBe("Codex: 62% of Week used");
  });

  it("tile: each service's most used window, only while the tile view is on", () => {
    expect(limits({ topWidgets: [{ id: "ai", size: "large", view: "tile" }] }).tile.textContent).toBe(
      "AI limitsClaude42%Codex62%",
    );
    expect(limits({ topWidgets: [{ id: "ai", size: "large", view: "card" }] }).tile.hidden).toBe(true);
  });

  it("show nothing before a reading", () => {
    const { item, tile } = limits(
      {
        topWidgets: [
          { id: "ai", size: "compact" },
          { id: "ai", size: "large", view: "tile" },
        ],
      },
      [card("Claude", [["5 hours", null]])],
    );
    expect(item?.hidden).toBe(true);
    expect(tile.hidden).toBe(true);
  });
});
