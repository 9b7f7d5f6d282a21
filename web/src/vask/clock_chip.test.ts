import { describe, expect, it } from "vitest";
import { ClosedItems } from "./closed_items";
import { mount_clock } from "./clock_chip";
import { fake_vask } from "./test_context";

describe("the clock", () => {
  it("shows the day and time closed and on the chip, in the configured format, and follows the minute", async () => {
    const v = fake_vask({ config: { clock24: true, topWidgets: [{ id: "clock", size: "compact" }] } });
    const strip = document.createElement("span");
    const chips = document.createElement("div");
    const items = new ClosedItems(strip);
    items.apply(v.config);
    let t = new Date(2026, 11, 14, 9, 7, 30);
    const pressed: string[] = [];
    const clock = mount_clock(
      v.ctx,
      chips,
      items,
      { toggle: () => pressed.push("toggle"), open: () => pressed.push("open") },
      () => t,
    );
    clock.tick();
    expect(strip.textContent).toBe("Mon 14 Dec09:07");
    expect(chips.querySelector(".ctime")?.textContent).toBe("09:07");
    expect(chips.querySelectorAll(".wd.today").length).toBe(1);
    t = new Date(2026, 11, 14, 9, 8, 0, 20);
    await v.advance(30_020);
    expect(strip.querySelector(".ttime")?.textContent).toBe("09:08");
    v.config = { ...v.config, clock24: false };
    clock.on_config?.(v.config);
    expect(strip.querySelector(".ttime")?.textContent).toBe("9:08 AM");
    chips.querySelector<HTMLButtonElement>(".clock")?.click();
    // The closed face's day and time both open the month card.
    strip.querySelector<HTMLElement>(".tday")?.click();
    strip.querySelector<HTMLElement>(".ttime")?.click();
    expect(pressed).toEqual(["toggle", "open", "open"]);
  });
});
