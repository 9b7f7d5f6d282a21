import { describe, expect, it } from "vitest";
import { mount_menu } from "./menu_view";
import { fake_vask } from "./test_context";

describe("the vask menu", () => {
  it("lists its entries and switches the closed items to the clock alone, saved", async () => {
    const v = fake_vask({
      config: {
        topWidgets: [
          { id: "clock", size: "compact" },
          { id: "vol", size: "compact", slot: "right" },
        ],
      },
    });
    const menu = document.createElement("div");
    menu.hidden = true;
    let closed = 0;
    const view = mount_menu(v.ctx, menu, () => closed++);
    view.open();
    const items = [...menu.querySelectorAll<HTMLButtonElement>(".mitem")];
    expect(items.map((b) => [b.textContent, b.getAttribute("aria-checked")])).toEqual([
      ["Customise the vask…", null],
      ["Clock only", "false"],
    ]);
    items[1]?.click();
    await v.settle();
    expect([menu.hidden, closed]).toEqual([true, 1]);
    const saved = v.calls.find((c) => c[0] === "set_prefs")?.[1].prefs as {
      topWidgets: Array<{ id: string; size: string }>;
    };
    expect(saved.topWidgets.filter((x) => x.size === "compact").map((x) => x.id)).toEqual(["clock"]);
  });
});
