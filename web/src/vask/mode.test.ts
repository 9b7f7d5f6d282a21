import { describe, expect, it } from "vitest";
import { mount_mode } from "./mode";
import { fake_vask } from "./test_context";

describe("the Mode chip", () => {
  it("shows with modes on, offers the modes in a native menu and saves the one chosen", async () => {
    const v = fake_vask({ config: { modes: true } });
    v.answer("menu_popup", 3);
    const chips = document.createElement("div");
    const m = mount_mode(v.ctx, chips);
    expect([m.chip.hidden, m.chip.textContent]).toEqual([false, "Mode"]);
    m.chip.click();
    await v.settle();
    const items = (v.calls[0]![1].items as Array<{ text: string }>).map((i) => i.text);
    expect(items).toEqual(["✓ Off", "Work", "Focus", "Meeting", "Stream"]);
    expect(v.config.mode).toBe("Focus");
    expect(m.chip.textContent).toBe("Focus");
  });

  it("hides with modes off", () => {
    const v = fake_vask({ config: {} });
    expect(mount_mode(v.ctx, document.createElement("div")).chip.hidden).toBe(true);
  });
});
