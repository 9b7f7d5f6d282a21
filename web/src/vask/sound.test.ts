import { describe, expect, it } from "vitest";
import { ClosedItems } from "./closed_items";
import { mount_sound } from "./sound";
import { fake_vask } from "./test_context";

function setup(config: Record<string, unknown> = {}) {
  const v = fake_vask({
    config: {
      topWidgets: [
        { id: "clock", size: "compact" },
        { id: "vol", size: "compact", slot: "right" },
      ],
      ...config,
    },
  });
  v.answer("sound_state", { volume: 0.4, muted: false, device: "Speakers", mic_muted: false });
  const parts = {
    chips: document.createElement("div"),
    tosd: document.createElement("span"),
  };
  parts.tosd.hidden = true;
  const strip = document.createElement("span");
  const items = new ClosedItems(strip);
  items.apply(v.config);
  const mics: Array<boolean | null> = [];
  const sound = mount_sound(v.ctx, parts, items, (m) => mics.push(m));
  return { v, parts, strip, sound, mics };
}

describe("the sound", () => {
  it("shows the volume, and a volume change pops up for 1,500 ms while closed", async () => {
    const { v, parts, strip, sound, mics } = setup();
    await v.settle();
    expect(sound.chip.textContent).toBe("40%");
    expect(strip.querySelector('[data-item="vol"]')?.textContent).toBe("40%");
    expect(mics).toEqual([false]);
    expect(parts.tosd.hidden).toBe(true);
    v.emit("volume", { volume: 0.55, muted: false });
    expect([parts.tosd.hidden, parts.tosd.dataset.kind, parts.tosd.querySelector(".opct")?.textContent]).toEqual([
      false,
      "volume",
      "55%",
    ]);
    // The speaker is drawn, not a glyph some machines' fonts lack.
    const glyph = parts.tosd.querySelector(".oglyph");
    expect([glyph?.textContent, glyph?.querySelector("svg.ic path")?.getAttribute("d")]).toEqual([
      "",
      expect.stringMatching(/^M3 6h2/),
    ]);
    await v.advance(1499);
    expect(parts.tosd.hidden).toBe(false);
    await v.advance(1);
    expect(parts.tosd.hidden).toBe(true);
    v.emit("volume", { volume: 0.551, muted: false });
    expect(parts.tosd.hidden).toBe(true);
    v.open = true;
    v.emit("volume", { volume: 0.7, muted: false });
    expect(parts.tosd.hidden).toBe(true);
    expect(sound.chip.textContent).toBe("70%");
  });

  it("changes the volume by the wheel, ignores stale events for a second, and reads again after", async () => {
    const { v, sound } = setup();
    await v.settle();
    sound.chip.dispatchEvent(new WheelEvent("wheel", { deltaY: -1, cancelable: true }));
    sound.chip.dispatchEvent(new WheelEvent("wheel", { deltaY: -1, cancelable: true }));
    expect(v.calls.filter((c) => c[0] === "set_volume").map((c) => c[1])).toEqual([{ v: 0.42 }, { v: 0.44 }]);
    v.emit("sound", { volume: 0.4, muted: false, device: "Speakers", mic_muted: false });
    expect(sound.chip.textContent).toBe("44%");
    const reads = v.names().filter((n) => n === "sound_state").length;
    await v.advance(1100);
    expect(v.names().filter((n) => n === "sound_state").length).toBe(reads + 1);
  });

  it("pops up the brightness unless brightOsd is off", async () => {
    const { v, parts } = setup();
    await v.settle();
    v.emit("brightness", 62.6);
    expect([parts.tosd.dataset.kind, parts.tosd.querySelector(".opct")?.textContent]).toEqual(["brightness", "63%"]);
    const off = setup({ brightOsd: false });
    await off.v.settle();
    off.v.emit("brightness", 50);
    expect(off.parts.tosd.hidden).toBe(true);
  });
});
