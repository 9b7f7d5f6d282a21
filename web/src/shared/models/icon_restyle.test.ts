import { describe, expect, it } from "vitest";
import {
  type Pixels,
  type Rgb,
  bounds,
  luminance,
  make_pixels,
  measure_tile,
  plan_shape,
  recolour,
  refit,
  render,
  restyle_pixels,
  tone_range,
} from "./icon_restyle";

type Rgba = [number, number, number, number];
const paint = (w: number, h: number, fn: (x: number, y: number) => Rgba | null): Pixels => {
  const img = make_pixels(w, h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const c = fn(x, y);
      if (c) img.data.set(c, (y * w + x) * 4);
    }
  }
  return img;
};
const px = (img: Pixels, x: number, y: number): Rgba =>
  Array.from(img.data.slice((y * img.width + x) * 4, (y * img.width + x) * 4 + 4)) as Rgba;

const BLUE: Rgba = [30, 90, 200, 255];
// A 256 x 256 tile with slightly rounded corners and a white bar in the middle.
const tile = paint(256, 256, (x, y) => {
  const cx = Math.min(x, 255 - x);
  const cy = Math.min(y, 255 - y);
  if (cx < 12 && cy < 12 && (12 - cx) ** 2 + (12 - cy) ** 2 > 144) return null;
  if (x >= 100 && x < 156 && y >= 120 && y < 136) return [255, 255, 255, 255];
  return BLUE;
});
// A round icon of radius 100 in a 256 x 256 picture.
const disc = paint(256, 256, (x, y) => ((x - 127.5) ** 2 + (y - 127.5) ** 2 <= 100 ** 2 ? [220, 40, 40, 255] : null));

describe("bounds and the tile test", () => {
  it.each<[string, Pixels, { x: number; y: number; w: number; h: number }]>([
    ["empty picture", make_pixels(10, 8), { x: 0, y: 0, w: 10, h: 8 }],
    [
      "alpha 39 does not count, 40 does",
      paint(10, 10, (x, y) => (x === 2 && y === 3 ? [0, 0, 0, 39] : x === 7 && y === 5 ? [0, 0, 0, 40] : null)),
      { x: 7, y: 5, w: 1, h: 1 },
    ],
    ["disc", disc, { x: 28, y: 28, w: 200, h: 200 }],
  ])("bounds: %s", (_label, img, box) => expect(bounds(img)).toEqual(box));

  it.each<[string, Pixels, boolean]>([
    ["rounded square tile", tile, true],
    ["disc (coverage 0.785)", disc, false],
    ["wide rectangle", paint(50, 40, () => BLUE), false],
    ["ratio at 1.08", paint(54, 50, () => BLUE), true],
    ["coverage 0.88", paint(50, 50, (x, y) => (y >= 10 && y < 20 && x >= 10 && x < 40 ? null : BLUE)), true],
    ["coverage under 0.88", paint(50, 50, (x, y) => (y >= 10 && y < 20 && x >= 10 && x < 41 ? null : BLUE)), false],
  ])("full tile: %s", (_label, img, full) => expect(measure_tile(img).full).toBe(full));

  it("border colour: mean of opaque pixels on the inset outline, white without any", () => {
    expect(measure_tile(tile).border).toEqual([30, 90, 200]);
    // Outline at inset 8 px of a 100 px tile: half red, half green.
    const split = paint(100, 100, (x) => (x < 50 ? [200, 0, 0, 255] : [0, 100, 0, 255]));
    expect(measure_tile(split).border).toEqual([100, 50, 0]);
    const faint = paint(20, 20, () => [10, 10, 10, 150]);
    expect(measure_tile(faint).border).toEqual([255, 255, 255]);
  });
});

describe("shapes", () => {
  it("square: a full tile is scaled 1.04 x to cover the output on its border colour", () => {
    const { plan, full } = plan_shape(tile, "square");
    expect(full).toBe(true);
    expect(plan.background).toEqual([30, 90, 200]);
    expect(plan.dst.w).toBeCloseTo(96 * 1.04, 6);
    expect(plan.dst.x).toBeCloseTo(-96 * 0.02, 6);
    const out = render(tile, plan);
    // The rounded corner is filled with the border colour, and the output is opaque everywhere.
    expect(px(out, 0, 0)).toEqual(BLUE);
    expect(Array.from({ length: 96 * 96 }, (_, i) => out.data[i * 4 + 3]).every((a) => a === 255)).toBe(true);
    // The bar keeps its place in the middle.
    expect(px(out, 48, 48)).toEqual([255, 255, 255, 255]);
  });

  it("square: a round icon is scaled to 76 per cent and centred on transparency", () => {
    const { plan, full } = plan_shape(disc, "square");
    expect(full).toBe(false);
    expect(plan.background).toBeNull();
    expect(plan.dst.w).toBeCloseTo(96 * 0.76, 6);
    const out = render(disc, plan);
    expect(px(out, 0, 0)[3]).toBe(0);
    expect(px(out, 48, 48)).toEqual([220, 40, 40, 255]);
    // Radius 36.5 px: inside at 34 px from the centre, outside at 39.
    expect(px(out, 48 + 34, 48)[3]).toBe(255);
    expect(px(out, 48 + 39, 48)[3]).toBe(0);
  });

  it("plate fits the bounds; original stretches the whole picture", () => {
    const bar = paint(60, 60, (x, y) => (x >= 10 && x < 50 && y >= 20 && y < 40 ? BLUE : null));
    const plate = render(bar, plan_shape(bar, "plate").plan);
    // 40 x 20 scaled 2.4 x: rows 24 to 71, edges blended over about one pixel.
    expect(px(plate, 3, 22)[3]).toBe(0);
    expect(px(plate, 3, 26)).toEqual(BLUE);
    expect(px(plate, 93, 69)).toEqual(BLUE);
    expect(px(plate, 50, 73)[3]).toBe(0);
    const original = render(bar, plan_shape(bar, "original").plan);
    // Scaled 1.6 x: the bar covers 16 to 80 across and 32 to 64 down.
    expect(px(original, 14, 48)[3]).toBe(0);
    expect(px(original, 20, 36)).toEqual(BLUE);
    expect(px(original, 20, 29)[3]).toBe(0);
  });

  it("shrinking averages: a fine checkerboard becomes grey, not one of its colours", () => {
    const checker = paint(192, 192, (x, y) => ((x + y) % 2 ? [255, 255, 255, 255] : [0, 0, 0, 255]));
    const out = render(checker, plan_shape(checker, "original").plan);
    const [r] = px(out, 40, 40);
    expect(r).toBeGreaterThan(100);
    expect(r).toBeLessThan(155);
  });
});

describe("recolour", () => {
  const ramp = paint(64, 1, (x) => [x * 4, x * 4, x * 4, 255]);

  it("spreads the 5th to 95th percentile over the tone range", () => {
    const { low, high } = tone_range(ramp);
    expect(low).toBeCloseTo(3 / 64, 6);
    expect(high).toBeCloseTo(60 / 64 + 1 / 64, 6);
    const mono = recolour(ramp, "mono", [0, 0, 0]);
    expect(px(mono, 0, 0).slice(0, 3)).toEqual([26, 26, 26]);
    expect(px(mono, 63, 0).slice(0, 3)).toEqual([230, 230, 230]);
    // Monotone in between.
    const row = Array.from({ length: 64 }, (_, x) => px(mono, x, 0)[0]);
    expect(row.every((v, i) => i === 0 || v >= row[i - 1]!)).toBe(true);
  });

  it("tinted runs from 0.22 of the tint to 0.86 of the way to white", () => {
    const tint: Rgb = [59, 76, 202];
    const out = recolour(ramp, "tinted", tint);
    expect(px(out, 0, 0)).toEqual([13, 17, 44, 255]);
    expect(px(out, 63, 0)).toEqual([228, 230, 248, 255]);
  });

  it("a flat single-colour icon gets the minimum spread and lands mid-range", () => {
    const flat = paint(8, 8, (x) => (x < 6 ? [200, 30, 30, 255] : [200, 30, 30, 100]));
    const { low, high } = tone_range(flat);
    expect(high - low).toBeCloseTo(0.25, 9);
    const l = luminance(200, 30, 30);
    expect(l).toBeGreaterThan(low);
    expect(l).toBeLessThan(high);
    const out = recolour(flat, "mono", [0, 0, 0]);
    const v = px(out, 0, 0)[0];
    expect(v).toBeGreaterThan(110);
    expect(v).toBeLessThan(145);
    expect(px(out, 7, 7)).toEqual([v, v, v, 100]);
  });

  it("leaves alpha and clear pixels alone", () => {
    const img = paint(2, 1, (x) => (x ? [255, 0, 0, 0] : [0, 0, 0, 77]));
    const out = recolour(img, "mono", [0, 0, 0]);
    expect(px(out, 0, 0)[3]).toBe(77);
    expect(px(out, 1, 0)).toEqual([255, 0, 0, 0]);
  });
});

describe("refit", () => {
  const DARK: Rgba = [20, 22, 30, 255];
  const glyph_tile = (size: number, lo: number, hi: number, ground: Rgba = DARK) =>
    paint(100, 100, (x, y) =>
      x >= lo && x < hi && y >= lo && y < hi ? [250, 250, 250, 255] : x < size && y < size ? ground : null,
    );
  const bright_box = (img: Pixels) => {
    let x0 = 999;
    let x1 = -1;
    for (let y = 0; y < img.height; y++) {
      for (let x = 0; x < img.width; x++)
        if (luminance(...(px(img, x, y).slice(0, 3) as Rgb)) > 0.6) [x0, x1] = [Math.min(x0, x), Math.max(x1, x)];
    }
    return { x0, x1 };
  };

  it("a large bright glyph on a dark full tile is redrawn at 61 per cent", () => {
    const img = glyph_tile(100, 10, 90); // glyph extent 0.8
    const out = refit(img);
    expect(out).not.toBe(img);
    const { x0, x1 } = bright_box(out);
    expect(x1 - x0 + 1).toBeGreaterThanOrEqual(59);
    expect(x1 - x0 + 1).toBeLessThanOrEqual(63);
    expect((x0 + x1 + 1) / 2).toBeCloseTo(50, 0);
    // Where the old glyph was, the ground shows again.
    const [r, g, b, a] = px(out, 12, 50);
    expect(luminance(r, g, b)).toBeLessThan(0.15);
    expect(a).toBe(255);
  });

  it.each<[string, Pixels]>([
    ["the glyph is small enough", glyph_tile(100, 20, 80)],
    ["the ground is light", glyph_tile(100, 10, 90, [120, 120, 120, 255])],
    [
      "the icon is not a full tile",
      paint(100, 100, (x, y) =>
        (x - 50) ** 2 + (y - 50) ** 2 < 45 ** 2
          ? (x - 50) ** 2 + (y - 50) ** 2 < 40 ** 2
            ? [250, 250, 250, 255]
            : DARK
          : null,
      ),
    ],
    ["there is no glyph", glyph_tile(100, 0, 0)],
  ])("nothing is done when %s", (_label, img) => expect(refit(img)).toBe(img));

  it("restyle_pixels runs refit, stretches the bounds and recolours", () => {
    const img = glyph_tile(100, 10, 90);
    const { pixels, full } = restyle_pixels(img, "refit", "mono", [0, 0, 0]);
    expect(full).toBe(false);
    expect(pixels.width).toBe(96);
    const [r, g, b] = px(pixels, 48, 48);
    expect(r).toBe(g);
    expect(g).toBe(b);
    expect(r).toBeGreaterThan(200);
    expect(px(pixels, 5, 48)[0]).toBeLessThan(60);
  });
});
