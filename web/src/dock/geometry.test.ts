import { describe, expect, it } from "vitest";
import { dock_placement } from "./geometry";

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
