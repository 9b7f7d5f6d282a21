import { describe, expect, it } from "vitest";
import { DESIGN_KEYS, design_changes, dock_widgets, draft_of, same_design, take_design } from "./design";

describe("taking the design", () => {
  it("copies the 39 design keys deeply and nothing else", () => {
    const main = [{ name: "A", path: "a" }];
    const d = take_design({ main, size: "l", hotkeys: { x: 1 }, focus: true });
    expect(DESIGN_KEYS).toHaveLength(39);
    expect(d).toEqual({ main, size: "l" });
    expect(d.main).not.toBe(main);
  });

  it.each([
    [{ icons: "mono" }, "mono"],
    [{ icons: "tinted" }, "tinted"],
    [{ icons: "tinted", iconTone: "colour" }, "colour"],
    [{ icons: "plate" }, undefined],
  ])("gives %j the icon tone %s", (cfg, tone) => {
    expect(take_design(cfg).iconTone).toBe(tone);
  });

  it("lays the design over the configuration for the frames, without what it dropped", () => {
    const draft = draft_of({ size: "s", top: false, hotkeys: 1 }, { size: "l", onceKept: [] });
    expect(draft).toEqual({ size: "l", hotkeys: 1 });
  });

  it("ignores the private field when comparing", () => {
    expect(same_design({ size: "l" }, { size: "l", onceKept: [{ index: 0 }] })).toBe(true);
    expect(same_design({ size: "l" }, { size: "m" })).toBe(false);
  });
});

describe("what Done saves", () => {
  const base = { size: "m", dockTemplate: "apps", style: "invisible", topWidgets: [{ id: "clock", size: "compact" }] };

  it.each([
    ["the dock size alone", { ...base, size: "l" }, { size: "l", dockTemplate: "apps" }],
    [
      "an unknown template as apps",
      { ...base, dockTemplate: "ai", spacing: "roomy" },
      { spacing: "roomy", dockTemplate: "apps" },
    ],
    [
      "a removed key as null",
      { size: "m", dockTemplate: "apps", topWidgets: base.topWidgets },
      { style: null, dockTemplate: "apps" },
    ],
    ["never the private field", { ...base, onceKept: [1] }, { dockTemplate: "apps" }],
  ])("saves %s", (_why, working, expected) => {
    expect(design_changes(base, working)).toEqual(expected);
  });

  it("adds the off and on of a changed widget list, and focus off without the focus widget", () => {
    const working = {
      ...base,
      topWidgets: [
        { id: "clock", size: "compact" },
        { id: "timer", size: "large" },
      ],
    };
    const changes = design_changes({ ...base, off: ["t-weather", "x-y"] }, { ...working, off: ["t-weather", "x-y"] });
    expect(changes.off).toEqual(["x-y"]);
    expect(changes.on).toEqual(["t-timer"]);
    expect(changes.focus).toBe(false);
  });

  it("keeps the focus widget's switch alone while it stays on", () => {
    const list = [
      { id: "clock", size: "compact" },
      { id: "focus", size: "compact" },
    ];
    const changes = design_changes({ ...base, topWidgets: [] }, { ...base, topWidgets: list });
    expect(changes).not.toHaveProperty("focus");
  });

  it("sets focus off when t-focus is switched off", () => {
    expect(design_changes(base, { ...base, off: ["t-focus"] }).focus).toBe(false);
  });

  it("takes widgets dropped from the dock out of off", () => {
    const before = { ...base, dockTemplate: "media", off: ["media", "t-ai"] };
    const changes = design_changes(before, { ...before, dockOff: ["media"] });
    expect(changes.off).toEqual(["t-ai"]);
    expect(changes.dockOff).toEqual(["media"]);
  });
});

describe("dock widgets", () => {
  it.each([
    [{}, []],
    [{ dockTemplate: "balanced" }, ["media", "meeting"]],
    [{ dockTemplate: "balanced", dockOff: ["media"], dockExtra: ["weather"] }, ["meeting", "weather"]],
    [{ dockTemplate: "media", dockExtra: ["timer"], widgetOrder: ["timer", "media"] }, ["timer", "media"]],
  ])("%j has %j", (design, list) => {
    expect(dock_widgets(design)).toEqual(list);
  });
});
