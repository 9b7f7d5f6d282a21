import { describe, expect, it } from "vitest";
import { camera_shot, dock_zoom, frame_scale, page_zoom, screen_width, vask_zoom } from "./camera";

describe("the preview's camera", () => {
  it.each([
    [1280, 800, 1],
    [2560, 1600, 1.6],
    [1920, 800, 1],
    [640, 800, 0.5],
  ])("zooms a %dx%d page by %d", (w, h, z) => {
    expect(page_zoom(w, h)).toBe(z);
  });

  it.each([
    [1000, 1920, 1000 / 1920],
    [1000, 0, 1000 / 1920],
    [1000, 640, 0.7],
    [500, 700, 500 / 800],
  ])("draws a %d px preview of a %d px screen at %d", (pw, sw, s) => {
    expect(frame_scale(pw, screen_width(sw))).toBeCloseTo(s);
  });

  it.each([
    [null, 1.75],
    [{ x: 0, y: 0, w: 600, h: 60 }, 2.5],
    [{ x: 0, y: 0, w: 1900, h: 60 }, 1],
    [{ x: 0, y: 0, w: 1000, h: 60 }, 1.88],
  ])("zooms onto a dock drawn as %j by %d", (drawn, zoom) => {
    expect(dock_zoom(1000, 0.5, drawn)).toBeCloseTo(zoom);
  });

  it.each([
    [{ x: 0, y: 0, w: 200, h: 40 }, 3.2],
    [{ x: 0, y: 0, w: 600, h: 40 }, 3],
    [{ x: 0, y: 0, w: 840, h: 300 }, 1.6],
  ])("zooms onto a vask drawn as %j by %d", (drawn, zoom) => {
    expect(vask_zoom(1000, 0.5, drawn)).toBeCloseTo(zoom);
  });

  it("centres the dock it looks at", () => {
    const drawn = { x: 700, y: 1000, w: 500, h: 60 };
    const shot = camera_shot({ kind: "dock" }, { w: 1000, h: 300 }, { w: 1920, h: 1080 }, 0.5, drawn);
    expect(shot.x + (drawn.x + drawn.w / 2) * shot.scale).toBeCloseTo(500);
    expect(shot.y + (drawn.y + drawn.h) * shot.scale).toBeCloseTo(284);
  });
});
