import { describe, expect, it } from "vitest";
import {
  accent_from_hue,
  contrast_ratio,
  hsl_to_rgb,
  mean_luminance,
  normalize_colour,
  relative_luminance,
  to_hex,
  wallpaper_accent,
} from "./colour";
import {
  LOOK_PRESETS,
  icon_look,
  next_tone,
  page_kind_of,
  region_behind,
  resolve_look,
  widget_hiding_css,
  with_preset,
  type LookConfig,
  type LookEnv,
} from "./look";

const env = (over: Partial<LookEnv> = {}): LookEnv => ({
  page: "vask",
  preview: false,
  dark: false,
  wall_tone: null,
  wall_accent: null,
  has_wall: false,
  ...over,
});

/** RGBA pixels: `count` copies of one colour. */
function pixels(...runs: Array<[number, [number, number, number, number]]>): Uint8ClampedArray {
  const out: number[] = [];
  for (const [count, px] of runs) for (let i = 0; i < count; i++) out.push(...px);
  return new Uint8ClampedArray(out);
}

describe("wallpaper tone", () => {
  it.each([
    // luminance, previous, tone
    [0.1, null, "light"],
    [0.15, null, "light"],
    [0.18, null, "light"],
    [0.181, null, "dark"],
    [0.119, "dark", "light"],
    [0.12, "dark", "dark"],
    [0.2, "dark", "dark"],
    [0.2, "light", "light"],
    [0.26, "light", "light"],
    [0.261, "light", "dark"],
  ] as const)("L=%s after %s is %s", (l, prev, tone) => {
    expect(next_tone(l, prev)).toBe(tone);
  });

  it("averages the sRGB luminance of the non-transparent pixels behind the window", () => {
    // 2x2 picture: white, black, transparent red, mid grey.
    const rgba = pixels([1, [255, 255, 255, 255]], [1, [0, 0, 0, 255]], [1, [255, 0, 0, 0]], [1, [128, 128, 128, 10]]);
    const all = { x0: 0, y0: 0, x1: 2, y1: 2 };
    expect(mean_luminance(rgba, 2, all)).toBeCloseTo((1 + 0 + relative_luminance(128, 128, 128)) / 3, 6);
    expect(relative_luminance(128, 128, 128)).toBeCloseTo(0.21586, 4); // linearised, not 0.5
    expect(mean_luminance(rgba, 2, { x0: 0, y0: 1, x1: 1, y1: 2 })).toBeNull();
  });

  it("takes the part of the picture that lies behind the window", () => {
    // A 1920x1080 monitor picture drawn at (-100, -1036) behind a 600x44 window, on a 96-wide canvas.
    const r = region_behind({ x: -100, y: -1036, w: 1920, h: 1080 }, { w: 600, h: 44 }, { w: 96, h: 54 });
    expect(r).toEqual({ x0: 5, y0: 51, x1: 35, y1: 54 });
    // A sliver of a window still reads the canvas pixel it lies on.
    expect(region_behind({ x: -19, y: 0, w: 1920, h: 1080 }, { w: 2, h: 1 }, { w: 96, h: 54 })).toEqual({
      x0: 0,
      y0: 0,
      x1: 2,
      y1: 1,
    });
    // A window off the picture reads nothing, so the tone stays as it was.
    const off = region_behind({ x: -5000, y: 0, w: 1920, h: 1080 }, { w: 10, h: 10 }, { w: 96, h: 54 });
    expect(off.x1 - off.x0).toBe(0);
  });
});

describe("wallpaper accent", () => {
  const strong_blue: [number, number, number, number] = [30, 80, 220, 255];
  const strong_orange: [number, number, number, number] = [230, 120, 20, 255];

  it("follows the heaviest hue sector, not the pixel count of weak colours", () => {
    // Many greys and dark or translucent pixels do not vote; 60 orange beat 40 blue.
    const rgba = pixels(
      [500, [120, 120, 120, 255]],
      [200, [40, 0, 0, 255]],
      [200, [255, 0, 0, 100]],
      [60, strong_orange],
      [40, strong_blue],
    );
    const accent = wallpaper_accent(rgba)!;
    const [r, g, b] = [1, 3, 5].map((i) => Number.parseInt(accent.slice(i, i + 2), 16)) as [number, number, number];
    expect(r).toBeGreaterThan(g);
    expect(g).toBeGreaterThan(b); // an orange, not a blue
    expect(contrast_ratio(accent, "#ffffff")).toBeGreaterThanOrEqual(4.5);
  });

  it("has none below a total weight of 3", () => {
    // chroma of orange is 210/255 = 0.8235, weight 0.678 each: 4 pixels weigh 2.71, 5 weigh 3.39.
    expect(wallpaper_accent(pixels([4, strong_orange]))).toBeNull();
    expect(wallpaper_accent(pixels([5, strong_orange]))).not.toBeNull();
    expect(wallpaper_accent(pixels([1000, [128, 128, 128, 255]]))).toBeNull();
  });

  it("holds the saturation to 55..85 per cent", () => {
    // A fully saturated blue is drawn at 85 %, a pale one at 55 %.
    expect(wallpaper_accent(pixels([10, [0, 0, 255, 255]]))).toBe(accent_from_hue(240, 0.85));
    expect(wallpaper_accent(pixels([40, [150, 150, 220, 255]]))).toBe(accent_from_hue(240, 0.55));
  });

  it("darkens from lightness 0.45 in steps of 0.01 until white text reaches 4.5:1, down to 0.2", () => {
    // Blue already passes at 0.45; yellow needs many steps; the result is the first that passes.
    expect(accent_from_hue(240, 0.7)).toBe(to_hex(hsl_to_rgb(240, 0.7, 0.45)));
    const yellow = accent_from_hue(60, 0.85);
    expect(contrast_ratio(yellow, "#ffffff")).toBeGreaterThanOrEqual(4.5);
    let l = 0.45;
    while (to_hex(hsl_to_rgb(60, 0.85, l)) !== yellow) l = Math.round((l - 0.01) * 100) / 100;
    expect(l).toBeLessThan(0.45);
    expect(contrast_ratio(to_hex(hsl_to_rgb(60, 0.85, l + 0.01)), "#ffffff")).toBeLessThan(4.5);
  });
});

describe("style and tone", () => {
  const cases: Array<[string, LookConfig, Partial<LookEnv>, string, string]> = [
    // name, config, env, data-style, data-tone
    [
      "glass dock on a light wallpaper is black",
      { style: "glass" },
      { page: "dock", wall_tone: "light" },
      "black",
      "light",
    ],
    [
      "glass dock on a dark wallpaper is white",
      { style: "glass" },
      { page: "dock", wall_tone: "dark" },
      "white",
      "dark",
    ],
    ["invisible dock", { style: "invisible" }, { page: "dock", wall_tone: "dark" }, "invisible", "dark"],
    ["vask takes topStyle first", { style: "paper", topStyle: "midnight" }, {}, "midnight", "light"],
    ["vask falls back to style", { style: "paper", topStyle: "neon" }, {}, "paper", "light"],
    ["former names are read as today's", { topStyle: "frost" }, {}, "midnight", "light"],
    ["invisible counts as black on the vask", { topStyle: "invisible" }, {}, "black", "light"],
    ["unknown everything is white", { style: "neon" }, {}, "white", "light"],
    ["dark Windows shows an unstyled vask black", {}, { dark: true }, "black", "dark"],
    ["but not when style is a known one", { style: "glass" }, { dark: true }, "white", "dark"],
    ["nor in a preview", {}, { dark: true, preview: true, wall_tone: "light" }, "white", "light"],
    ["fixed tone wins over dark Windows", { invisibleTone: "light" }, { dark: true }, "black", "light"],
    [
      "other pages keep their own style",
      { style: "invisible", topStyle: "paper" },
      { page: "other" },
      "invisible",
      "light",
    ],
    [
      "other pages otherwise as the vask",
      { style: "neon", topStyle: "paper" },
      { page: "other", dark: true },
      "paper",
      "light",
    ],
  ];
  it.each(cases)("%s", (_name, cfg, e, style, tone) => {
    const look = resolve_look(cfg, env(e));
    expect([look.style, look.tone]).toEqual([style, tone]);
  });

  it("measures the wallpaper only for a glass dock or an auto-toned invisible page", () => {
    expect(resolve_look({ style: "glass", invisibleTone: "dark" }, env({ page: "dock" })).needs_tone).toBe(true);
    expect(resolve_look({ style: "invisible" }, env({ page: "dock" })).needs_tone).toBe(true);
    expect(resolve_look({ style: "invisible", invisibleTone: "light" }, env({ page: "dock" })).needs_tone).toBe(false);
    expect(resolve_look({ topStyle: "invisible" }, env({ page: "vask" })).needs_tone).toBe(true);
    expect(resolve_look({ topStyle: "black" }, env({ page: "vask" })).needs_tone).toBe(false);
    expect(resolve_look({ style: "invisible" }, env({ page: "other" })).needs_tone).toBe(false);
  });

  it('marks a glass dock "wall" only while a picture is known and it does not hide itself', () => {
    expect(resolve_look({ style: "glass" }, env({ page: "dock", has_wall: true })).wall).toBe(true);
    expect(resolve_look({ style: "glass", autoHide: true }, env({ page: "dock", has_wall: true })).wall).toBe(false);
    expect(resolve_look({ style: "glass" }, env({ page: "dock" })).wall).toBe(false);
    expect(resolve_look({ style: "invisible" }, env({ page: "dock", has_wall: true })).wall).toBe(false);
  });
});

describe("accent and ring", () => {
  it.each([
    // config, wallpaper accent, --accent
    [{ accentPick: "#A1B2C3", accent: "#111111" }, "#223344", "#a1b2c3"],
    [{ accentPick: "#a1b2c", accent: "#111111" }, "#223344", "#223344"],
    [{ accent: "#111111" }, "#223344", "#223344"],
    [{ accent: "#111111", accentWall: false }, "#223344", "#111111"],
    [{ accent: "#ABCDEF" }, null, "#abcdef"],
    [{ accent: "blue" }, null, "#3b4cca"],
    [{}, null, "#3b4cca"],
  ] as const)("%o with wallpaper %s gives %s", (cfg, wall, accent) => {
    expect(resolve_look(cfg, env({ wall_accent: wall })).accent).toBe(accent);
  });

  it("gives the pick its ink and a ring only when it is faint against every ground", () => {
    // White vask grounds are near white: a pale yellow needs a ring in the ink colour.
    const pale = resolve_look({ topStyle: "white", accentPick: "#fff3b0" }, env()).mark!;
    expect(pale).toEqual({ colour: "#fff3b0", ink: "#1d1d1f", ring: "#1d1d1f" });
    // A strong red stands out on white: white ink, no ring.
    expect(resolve_look({ topStyle: "white", accentPick: "#d10f3f" }, env()).mark).toEqual({
      colour: "#d10f3f",
      ink: "#ffffff",
      ring: null,
    });
    // On black, a near-black pick needs a white ring.
    expect(resolve_look({ topStyle: "black", accentPick: "#202024" }, env()).mark).toEqual({
      colour: "#202024",
      ink: "#ffffff",
      ring: "#ffffff",
    });
    // Contrast 3 or more with any one ground is enough: midnight's lighter grounds against a navy pick.
    expect(resolve_look({ topStyle: "midnight", accentPick: "#9c96f8" }, env()).mark!.ring).toBeNull();
    expect(resolve_look({ topStyle: "white" }, env()).mark).toBeNull();
  });
});

describe("icons, widgets, presets", () => {
  it.each([
    [{}, "original", "colour"],
    [{ icons: "mono" }, "mono", "mono"],
    [{ icons: "tinted", iconTone: "colour" }, "tinted", "colour"],
    [{ icons: "round", iconTone: "sepia" }, "original", "colour"],
    [{ icons: "square", iconTone: "tinted" }, "square", "tinted"],
  ] as const)("icons %o", (cfg, icons, itone) => {
    expect(icon_look(cfg)).toEqual({ icons, itone });
  });

  it("hides the listed widgets and the hidden-by-default ones unless shown; ignores unsafe names", () => {
    expect(widget_hiding_css(["clock", 'a"]{x}', "Media", "wx-chip"], [])).toBe(
      '[data-w="clock"],[data-w="wx-chip"],[data-w="t-timer"]{display:none!important}',
    );
    expect(widget_hiding_css(undefined, ["t-timer"])).toBe("");
    expect(widget_hiding_css("clock", null)).toBe('[data-w="t-timer"]{display:none!important}');
  });

  it("applies a preset over the current look and keeps the shape's own icon tone", () => {
    const midnight = LOOK_PRESETS.find((p) => p.id === "midnight")!;
    expect(with_preset({ icons: "mono", size: "l", accentWall: false, clock24: true }, midnight)).toEqual({
      icons: "original",
      size: "m",
      accentWall: false,
      clock24: true,
      style: "glass",
      topStyle: "midnight",
      acrylic: true,
      invisibleTone: "auto",
      accent: "#6b4fd6",
      iconTone: "mono",
    });
    const graphite = with_preset(
      { iconTone: "colour", icons: "tinted" },
      LOOK_PRESETS.find((p) => p.id === "graphite")!,
    );
    expect(graphite).toMatchObject({ size: "s", acrylic: false, accent: "#596372", iconTone: "colour" });
    const white = with_preset({ accent: "#123456" }, LOOK_PRESETS[0]!);
    expect(white).toMatchObject({ accentWall: true, accent: "#123456", style: "glass", topStyle: "white" });
    expect(LOOK_PRESETS.map((p) => p.id)).toEqual(["white", "black", "midnight", "invisible", "paper", "graphite"]);
  });

  it("stores colours in lower case and ignores other forms", () => {
    expect(["#ABCDEF", "#abcdef", "#abcde", "#abcdefg", "abcdef", 42].map(normalize_colour)).toEqual([
      "#abcdef",
      "#abcdef",
      null,
      null,
      null,
      null,
    ]);
  });

  it("knows the page from its address", () => {
    expect(["/", "/index.html", "/top.html", "/settings.html", "/workshop.html"].map(page_kind_of)).toEqual([
      "dock",
      "dock",
      "vask",
      "other",
      "other",
    ]);
  });
});
