import { describe, expect, it } from "vitest";
import { dock_placement, floating_panel_rect, hit_area, panel_height_limit } from "./geometry";

const screen = { w: 1920, h: 1080 };
const row = { w: 400, h: 56 };

describe("dock_placement", () => {
  it.each([
    ["the default floating dock", {}, true, { w: 640, h: 560, reserve: 70, edge: "bottom", align: "centre" }],
    [
      "auto-hide keeps no strip",
      { autoHide: true },
      true,
      { w: 640, h: 560, reserve: 0, edge: "bottom", align: "centre" },
    ],
    [
      "a top edge is the bottom",
      { dockEdge: "top" },
      true,
      { w: 640, h: 560, reserve: 70, edge: "bottom", align: "centre" },
    ],
    [
      "edge and align compare exactly",
      { dockEdge: "Left", dockAlign: "Left" },
      true,
      { w: 640, h: 560, reserve: 70, edge: "bottom", align: "centre" },
    ],
    [
      "left alignment at the bottom",
      { dockAlign: "left" },
      true,
      { w: 640, h: 560, reserve: 70, edge: "bottom", align: "left" },
    ],
    [
      "the full shape spans the screen and centres",
      { shape: "full", dockAlign: "left" },
      true,
      { w: 1920, h: 560, reserve: 70, edge: "bottom", align: "centre" },
    ],
    // The glass style's standard panel widens with the row: max(400, 6 x 78 + 24) = 492.
    ["glass: the standard panel", {}, false, { w: 640, h: 560, reserve: 70, edge: "bottom", align: "centre" }],
    [
      "the standard panel when floating",
      { panelSize: "standard" },
      true,
      { w: 640, h: 560, reserve: 70, edge: "bottom", align: "centre" },
    ],
  ] as const)("%s", (_name, cfg, floating, expected) => {
    expect(dock_placement(cfg, floating, row, screen)).toEqual(expected);
  });

  it("a side dock keeps a strip as wide as its row and stays below the screen height", () => {
    const side = { w: 56, h: 400 };
    expect(dock_placement({ dockEdge: "left", dockAlign: "left" }, true, side, screen)).toEqual({
      w: 640,
      h: 640,
      reserve: 70,
      edge: "left",
      align: "centre",
    });
    expect(dock_placement({ dockEdge: "right" }, true, { w: 56, h: 900 }, { w: 1920, h: 900 })).toMatchObject({
      h: 788,
      edge: "right",
    });
  });

  it("a wide row widens the window in steps of 320, up to the screen", () => {
    expect(dock_placement({}, true, { w: 600, h: 56 }, screen).w).toBe(960);
    expect(dock_placement({}, true, { w: 1900, h: 56 }, screen).w).toBe(1920);
  });
});

describe("hit_area", () => {
  const win = { w: 640, h: 560 };
  const base = { window: win, row, panel: null, floating: true, away: false };
  it.each([
    // Centred: (640 - 400) / 2 - 1; 560 - 6 - (56 + 2).
    ["a centred row", {}, base, { x: 119, y: 496, w: 402, h: 58 }],
    ["a left-aligned row", { dockAlign: "left" }, base, { x: 5, y: 496, w: 402, h: 58 }],
    ["auto-hide reaches the bottom", { autoHide: true }, base, { x: 119, y: 496, w: 402, h: 64 }],
    ["the full shape spans and reaches 20 below", { shape: "full" }, base, { x: -1, y: 496, w: 642, h: 84 }],
    ["away: the reveal strip", { autoHide: true }, { ...base, away: true }, { x: 0, y: 556, w: 640, h: 4 }],
    [
      "a panel inside the shell widens and raises it",
      {},
      { ...base, floating: false, panel: { w: 492, h: 300 } },
      { x: 73, y: 196, w: 494, h: 358 },
    ],
    [
      "a floating panel is not part of the shell",
      {},
      { ...base, panel: { w: 416, h: 300 } },
      { x: 119, y: 496, w: 402, h: 58 },
    ],
  ] as const)("%s", (_name, cfg, input, expected) => {
    expect(hit_area(cfg, input)).toEqual(expected);
  });

  it.each([
    ["left", {}, { x: 5, y: 279, w: 58, h: 402 }],
    ["left with auto-hide reaches the screen edge", { autoHide: true }, { x: 0, y: 279, w: 63, h: 402 }],
    ["right", {}, { x: 577, y: 279, w: 58, h: 402 }],
    ["right with auto-hide reaches the screen edge", { autoHide: true }, { x: 577, y: 279, w: 63, h: 402 }],
  ] as const)("a side dock: %s", (name, extra, expected) => {
    const edge = name.startsWith("left") ? "left" : "right";
    const input = { window: { w: 640, h: 960 }, row: { w: 56, h: 400 }, panel: null, floating: true, away: false };
    expect(hit_area({ dockEdge: edge, ...extra }, input)).toEqual(expected);
  });

  it("away at a side edge is the strip at that edge", () => {
    const input = { window: { w: 640, h: 960 }, row: { w: 56, h: 400 }, panel: null, floating: true, away: true };
    expect(hit_area({ dockEdge: "right", autoHide: true }, input)).toEqual({ x: 636, y: 0, w: 4, h: 960 });
    expect(hit_area({ dockEdge: "left", autoHide: true }, input)).toEqual({ x: 0, y: 0, w: 4, h: 960 });
  });
});

describe("panel placement", () => {
  const win = { w: 640, h: 560 };
  const shell = { x: 119, y: 496, w: 402, h: 58 };
  it.each([
    [
      "centred on its button, 8 above the shell",
      { x: 300, y: 502, w: 44, h: 44 },
      { w: 416, h: 200 },
      { x: 114, y: 288, w: 416, h: 200 },
    ],
    [
      "clamped 6 inside the window",
      { x: 560, y: 502, w: 44, h: 44 },
      { w: 416, h: 200 },
      { x: 218, y: 288, w: 416, h: 200 },
    ],
    [
      "as tall as the room above the shell",
      { x: 300, y: 502, w: 44, h: 44 },
      { w: 416, h: 900 },
      { x: 114, y: 6, w: 416, h: 482 },
    ],
  ] as const)("at the bottom: %s", (_name, anchor, size, expected) => {
    expect(floating_panel_rect({}, win, shell, anchor, size)).toEqual(expected);
  });

  it("beside a left dock, vertically centred on its button", () => {
    const side = { x: 5, y: 279, w: 58, h: 402 };
    expect(
      floating_panel_rect(
        { dockEdge: "left" },
        { w: 640, h: 960 },
        side,
        { x: 6, y: 300, w: 44, h: 44 },
        { w: 416, h: 300 },
      ),
    ).toEqual({ x: 71, y: 172, w: 416, h: 300 });
  });

  it("limits the panel's height by the edge", () => {
    expect(panel_height_limit({}, 560, row)).toBe(560 - 56 - 26);
    expect(panel_height_limit({ dockEdge: "left" }, 960, row)).toBe(946);
  });
});
