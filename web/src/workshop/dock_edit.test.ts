import { describe, expect, it } from "vitest";
import { move_pinned, move_widget, pinned_of, show_once, shown_once, toggle_pin, toggle_widget } from "./dock_edit";

const A = { name: "Alpha", path: "C:\\a.exe", exe: "a.exe" };
const B = { name: "Beta", path: "C:\\b.exe", exe: "b.exe" };
const C = { name: "Gamma", path: "C:\\c.exe", exe: "c.exe" };

describe("the dock step's edits", () => {
  it("pins at the end and unpins what is pinned", () => {
    const pinned = toggle_pin({ main: [A, B] }, C);
    expect(pinned.text).toBe("Gamma pinned.");
    expect(pinned_of(pinned.design).map((a) => ("name" in a ? a.name : ""))).toEqual(["Alpha", "Beta", "Gamma"]);
    const unpinned = toggle_pin(pinned.design, A);
    expect(unpinned.text).toBe("Alpha unpinned.");
    expect(pinned_of(unpinned.design)).toHaveLength(2);
  });

  it.each([
    [0, -1, "Alpha is first on the dock.", ["Alpha", "Beta", "Gamma"]],
    [2, 1, "Gamma is last on the dock.", ["Alpha", "Beta", "Gamma"]],
    [1, -1, "Beta is first on the dock.", ["Beta", "Alpha", "Gamma"]],
    [0, 1, "Alpha moved to place 2 of 3.", ["Beta", "Alpha", "Gamma"]],
  ] as const)("moves the app at %d by %d: %s", (index, dir, text, order) => {
    const design = { main: [A, B, C] };
    const edit = move_pinned(design, index, dir);
    expect(edit.text).toBe(text);
    expect(pinned_of(edit.design).map((a) => ("name" in a ? a.name : ""))).toEqual(order);
    if (order[0] === "Alpha" && order[2] === "Gamma") expect(edit.design).toBe(design);
  });

  it("adds widgets at the end, reorders and takes them off", () => {
    const added = toggle_widget({ dockTemplate: "media" }, "weather");
    expect(added.text).toBe("Weather added to the dock.");
    const moved = move_widget(added.design, 1, -1);
    expect(moved.text).toBe("Weather is the first widget.");
    const off = toggle_widget(moved.design, "media");
    expect(off.text).toBe("Now playing removed from the dock.");
    expect(off.design).toMatchObject({ dockOff: ["media"], dockExtra: ["weather"] });
  });

  it("hides the dock's widgets from the vask once and puts them back where they were", () => {
    const top = [
      { id: "clock", size: "compact" },
      { id: "weather", size: "compact" },
      { id: "clock", size: "large" },
      { id: "media", size: "large" },
    ];
    const design = { dockTemplate: "media", dockExtra: ["weather"], topWidgets: top };
    expect(shown_once(design)).toBe(false);
    const once = show_once(design, true).design;
    expect(shown_once(once)).toBe(true);
    expect((once.topWidgets as unknown[]).length).toBe(2);
    const back = show_once(once, false).design;
    expect(back.topWidgets).toEqual(top);
    expect(back).not.toHaveProperty("onceKept");
  });
});
