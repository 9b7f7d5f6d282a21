// The plan-reset chip: the soonest five-hour reset ahead among the plan cards, its tooltip, the
// closed face's item, and the chip hidden without one.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ClosedItems } from "./closed_items";
import type { UsageCard } from "./cards/ai_usage_model";
import { mount_reset_chip, next_reset } from "./reset_chip";
import { fake_vask } from "./test_context";

const NOW = Date.UTC(2026, 11, 14, 12, 0, 0);
const secs = (minutes: number) => String(Math.floor(NOW / 1000) + minutes * 60);
const card = (service: string, limits: Array<[string, number | null, string]>, extra: Partial<UsageCard> = {}) => ({
  service,
  limits: limits.map(([label, percent, resets]) => ({ label, percent, resets })),
  note: "",
  value: "",
  stale: false,
  ...extra,
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
});
afterEach(() => void vi.useRealTimers());

describe("the next plan reset", () => {
  it("is the soonest five-hour window ahead, spend cards and past resets left out", () => {
    const cards = [
      card("Claude", [
        ["5 hours", 40, secs(65)],
        ["Week", 10, secs(30)],
      ]),
      card("Codex", [["5 hours", 12.5, secs(200)]]),
      card("API", [["5 hours", null, secs(5)]], { spend: { amount: 1, budget: 2, month: "2026-12" } }),
      card("Old", [["5 hours", 90, secs(-1)]]),
    ];
    expect(next_reset(cards, NOW)).toEqual({
      service: "Claude",
      at: new Date((NOW / 1000 + 65 * 60) * 1000),
      percent: 40,
    });
    expect(next_reset([card("Claude", [["5 hours", 40, ""]])], NOW)).toBeNull();
  });
});

describe("the plan-reset chip", () => {
  it("counts down in the header and on the closed face, and hides without a reset", async () => {
    const v = fake_vask({
      config: {
        topWidgets: [
          { id: "reset", size: "compact", view: "" },
          { id: "reset", size: "large" },
        ],
      },
    });
    const chips = document.createElement("div");
    const strip = document.createElement("div");
    const items = new ClosedItems(strip);
    const chip_module = mount_reset_chip(v.ctx, chips, items);
    items.apply(v.config);
    const chip = chips.querySelector<HTMLElement>(".reset")!;
    expect(chip.hidden).toBe(true);

    chip_module.changed([card("Claude", [["5 hours", 40, secs(65)]])]);
    expect([chip.hidden, chip.textContent, chip.title]).toEqual([
      false,
      "↻ 1 h 5 min",
      "Claude's 5-hour limit resets in 1 h 5 min (40% used)",
    ]);
    expect(strip.textContent).toBe("↻ 1 h 5 min");

    vi.setSystemTime(NOW + 60_000);
    await v.advance(60_000);
    expect(chip.textContent).toBe("↻ 1 h 4 min");

    // Without the large reset widget the chip leaves the row; the closed item stays.
    v.config = { topWidgets: [{ id: "reset", size: "compact", view: "" }] };
    chip_module.on_config?.(v.config);
    expect(chip.hidden).toBe(true);
    expect(strip.textContent).toBe("↻ 1 h 4 min");

    chip_module.changed([]);
    expect(chip.hidden).toBe(true);
    expect(strip.textContent).toBe("");
  });

  it("draws the reset widget's tile only while its tile view is on", () => {
    const v = fake_vask({ config: { topWidgets: [{ id: "reset", size: "large", view: "tile" }] } });
    const tiles = document.createElement("div");
    const m = mount_reset_chip(
      v.ctx,
      document.createElement("div"),
      new ClosedItems(document.createElement("div")),
      tiles,
    );
    const tile = tiles.querySelector<HTMLElement>('[data-view="reset/large/tile"]')!;
    m.changed([card("Codex", [["5 hours", 12.5, secs(200)]])]);
    expect([tile.hidden, tile.textContent]).toEqual([false, "Codex resets3 h 20 min13% of 5 hours used"]);
    v.config = { topWidgets: [{ id: "reset", size: "compact" }] };
    m.on_config?.(v.config);
    expect(tile.hidden).toBe(true);
  });
});
