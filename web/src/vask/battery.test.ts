import { describe, expect, it } from "vitest";
import { mount_battery } from "./battery";
import { ClosedItems } from "./closed_items";
import { fake_vask } from "./test_context";

describe("the battery", () => {
  it("shows the percent on the tile and closed, says when charging starts, and alerts at 20 %", async () => {
    const v = fake_vask({
      config: {
        topWidgets: [
          { id: "clock", size: "compact" },
          { id: "battery", size: "compact" },
          { id: "battery", size: "large" },
        ],
      },
    });
    v.answer("battery", { percent: 21, charging: false });
    const tiles = document.createElement("div");
    const strip = document.createElement("span");
    const items = new ClosedItems(strip);
    items.apply(v.config);
    mount_battery(v.ctx, tiles, items);
    await v.settle();
    const tile = tiles.querySelector<HTMLElement>(".battery")!;
    expect([tile.hidden, tile.textContent]).toEqual([false, "Battery21%On battery"]);
    expect(strip.querySelector('[data-item="battery"]')?.textContent).toBe("21%");
    expect(v.held.has("battery")).toBe(false);
    v.emit("battery", { percent: 20, charging: false });
    expect(v.held.get("battery")?.text).toBe("Battery low · 20%");
    v.emit("battery", { percent: 20, charging: true });
    expect(v.held.has("battery")).toBe(false);
    expect(v.posted.map((m) => m.text)).toEqual(["Charging · 20%"]);
    expect(strip.querySelector('[data-item="battery"]')?.textContent).toBe("⚡20%");
  });

  it("hides the tile on a machine without a battery", async () => {
    const v = fake_vask();
    v.answer("battery", null);
    const tiles = document.createElement("div");
    mount_battery(v.ctx, tiles, new ClosedItems(document.createElement("span")));
    await v.settle();
    expect(tiles.querySelector<HTMLElement>(".battery")?.hidden).toBe(true);
  });

  it.each([
    ["the default large view", [{ id: "battery", size: "large" }], [false, true]],
    ["the chip only", [{ id: "battery", size: "large", view: "chip" }], [true, false]],
    [
      "tile and chip",
      [
        { id: "battery", size: "large", view: "tile" },
        { id: "battery", size: "large", view: "chip" },
      ],
      [false, false],
    ],
    ["no large battery", [], [true, true]],
  ])("shows the tile and the chip as the widget list asks: %s", async (_, list, [tile_hidden, chip_hidden]) => {
    const v = fake_vask({ config: { topWidgets: list } });
    v.answer("battery", { percent: 64, charging: true });
    const tiles = document.createElement("div");
    const chips = document.createElement("div");
    mount_battery(v.ctx, tiles, new ClosedItems(document.createElement("span")), chips);
    await v.settle();
    const chip = chips.querySelector<HTMLElement>('[data-view="battery/large/chip"]')!;
    expect([tiles.querySelector<HTMLElement>(".battery")!.hidden, chip.hidden]).toEqual([tile_hidden, chip_hidden]);
    if (!chip.hidden) expect(chip.textContent).toBe("⚡ 64%");
  });
});
