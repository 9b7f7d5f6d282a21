// The vask's language chip and pop-up: shown with two layouts, a click switches and reads again,
// and the pop-up comes on a changed code only, not at the first reading, and not with langOsd off.
import { describe, expect, it } from "vitest";
import { ClosedItems } from "./closed_items";
import { mount_lang } from "./lang";
import { fake_vask } from "./test_context";

const ENU = { short: "ENU", name: "English (United States)", count: 2 };
const DEU = { short: "DEU", name: "German (Germany)", count: 2 };

function mount(config: Record<string, unknown>, first: unknown = ENU) {
  const v = fake_vask({ config });
  v.answer("kb_layout", first);
  document.body.replaceChildren();
  const tiles = document.createElement("div");
  const strip = document.createElement("div");
  const tosd = document.createElement("span");
  tosd.hidden = true;
  document.body.append(tiles, strip, tosd);
  const items = new ClosedItems(strip);
  const m = mount_lang(v.ctx, tiles, items, tosd);
  items.apply(v.config);
  m.on_config?.(v.config);
  return { v, chip: tiles.querySelector<HTMLButtonElement>(".lang")!, strip, tosd };
}

const BOTH = {
  topWidgets: [
    { id: "lang", size: "large", view: "" },
    { id: "lang", size: "compact", view: "" },
  ],
};

describe("the vask's language chip", () => {
  it("shows the code with two layouts or more, on the chip and the closed face", async () => {
    const { v, chip, strip } = mount(BOTH);
    await v.settle();
    expect([chip.hidden, chip.textContent, chip.getAttribute("aria-label")]).toEqual([
      false,
      "KeyboardENU",
      "Keyboard layout: English (United States). Click to switch.",
    ]);
    expect(strip.textContent).toBe("ENU");
    v.emit("kblayout", { ...ENU, count: 1 });
    expect(chip.hidden).toBe(true);
    expect(strip.textContent).toBe("");
  });

  it("switches to the next layout and reads it again", async () => {
    const { v, chip } = mount(BOTH);
    await v.settle();
    v.answer("kb_next", true);
    v.answer("kb_layout", DEU);
    chip.click();
    await v.advance(350);
    expect(v.names()).toEqual(["kb_layout", "kb_next", "kb_layout"]);
    expect(chip.textContent).toBe("KeyboardDEU");
  });

  it("pops the new code up on a change, never at the first reading", async () => {
    const { v, tosd } = mount({});
    await v.settle();
    expect(tosd.hidden).toBe(true);
    v.emit("kblayout", ENU);
    expect(tosd.hidden).toBe(true);
    v.emit("kblayout", DEU);
    expect([tosd.hidden, tosd.textContent]).toEqual([false, "⌨DEU"]);
    await v.advance(1500);
    expect(tosd.hidden).toBe(true);
  });

  it("follows nothing with langOsd off and the chip not placed", async () => {
    const { v, tosd } = mount({ langOsd: false });
    v.emit("kblayout", DEU);
    await v.settle();
    expect(v.names()).toEqual([]);
    expect(tosd.hidden).toBe(true);
  });
});
