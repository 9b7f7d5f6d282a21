import { describe, expect, it } from "vitest";
import { dock_drop_zone, drag_started, inside, insertion_place, place_in } from "./dock_drag";

describe("dragging on the dock preview", () => {
  it.each([
    [3, 3, false],
    [4, 0, false],
    [0, 5, true],
    [-4, -3, true],
  ])("a move of %d,%d starts a drag: %s", (dx, dy, started) => {
    expect(drag_started(dx, dy)).toBe(started);
  });

  // A dock 400 x 60 at 100,500.
  const zone = dock_drop_zone({ x: 100, y: 500, w: 400, h: 60 });
  it.each([
    ["50 px above", 300, 450, true],
    ["64 px above", 300, 436, true],
    ["100 px above", 300, 400, false],
    ["40 px to the left", 60, 530, true],
    ["41 px to the right", 541, 530, false],
    ["40 px below", 300, 600, true],
    ["45 px below", 300, 605, false],
  ])("a drop %s is inside: %s", (_why, x, y, expected) => {
    expect(inside(zone, x, y)).toBe(expected);
  });

  it.each([
    ["bottom", 5, 0, 0],
    ["bottom", 15, 0, 1],
    ["bottom", 65, 0, 3],
    ["left", 500, 15, 1],
    ["right", 0, 45, 3],
  ] as const)("on a %s dock the pointer at %d,%d inserts at %d", (edge, x, y, place) => {
    const centres = [10, 20, 30].map((v) => ({ x: v, y: v }));
    expect(insertion_place(centres, edge, x, y)).toBe(place);
  });

  it("moves an item to its place, or adds it there", () => {
    const eq = (a: string, b: string) => a === b;
    expect(place_in(["a", "b", "c"], "a", 2, eq)).toEqual(["b", "c", "a"]);
    expect(place_in(["a", "b", "c"], "x", 1, eq)).toEqual(["a", "x", "b", "c"]);
    expect(place_in(["a", "b"], "x", 9, eq)).toEqual(["a", "b", "x"]);
  });
});
