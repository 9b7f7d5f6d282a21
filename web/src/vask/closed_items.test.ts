import { describe, expect, it } from "vitest";
import { ClosedItems } from "./closed_items";

function strip_of(cfg: Record<string, unknown>, draws: Record<string, string>): HTMLElement {
  const strip = document.createElement("span");
  const items = new ClosedItems(strip);
  for (const [id, text] of Object.entries(draws)) items.register(id, (s) => void (s.textContent = text));
  items.apply(cfg);
  return strip;
}

describe("closed items", () => {
  it("shows the compact items in their configured order, and leaves out off and large ones", () => {
    const strip = strip_of(
      {
        topWidgets: [
          { id: "battery", size: "compact" },
          { id: "clock", size: "compact" },
          { id: "media", size: "compact", view: "none" },
          { id: "vol", size: "compact", slot: "right" },
          { id: "cpu", size: "large" },
        ],
      },
      { clock: "9:41", battery: "80%", vol: "40%", media: "Song", cpu: "3%" },
    );
    const shown = [...strip.querySelectorAll<HTMLElement>(".titem")].filter((s) => !s.hidden);
    expect(shown.map((s) => [s.dataset.item, s.textContent])).toEqual([
      ["battery", "80%"],
      ["clock", "9:41"],
      ["vol", "40%"],
    ]);
  });

  it("hides an item with nothing to draw", () => {
    const strip = strip_of(
      {
        topWidgets: [
          { id: "clock", size: "compact" },
          { id: "battery", size: "compact" },
        ],
      },
      {
        clock: "9:41",
        battery: "",
      },
    );
    expect(strip.querySelector<HTMLElement>('[data-item="battery"]')?.hidden).toBe(true);
  });
});
