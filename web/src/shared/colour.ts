// Colour routines of the look engine: sRGB luminance and contrast, HSL, and the wallpaper
// accent (the dominant strong hue of a picture, made dark enough to carry white text).

export type Rgb = [number, number, number]; // 0..255

/** "#rrggbb" in lower case, or null for anything else ("#abc", "red", "#12345"). */
export function normalize_colour(value: unknown): string | null {
  if (typeof value !== "string" || !/^#[0-9a-fA-F]{6}$/.test(value)) return null;
  return value.toLowerCase();
}

export function parse_hex(hex: string): Rgb {
  const n = Number.parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

export function to_hex([r, g, b]: Rgb): string {
  const h = (v: number) =>
    Math.round(Math.min(255, Math.max(0, v)))
      .toString(16)
      .padStart(2, "0");
  return `#${h(r)}${h(g)}${h(b)}`;
}

function linear(channel: number): number {
  const c = channel / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

/** Relative luminance (0 black .. 1 white) of an sRGB colour. */
export function relative_luminance(r: number, g: number, b: number): number {
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

/** Contrast ratio of two colours, 1 to 21. */
export function contrast_ratio(a: string | Rgb, b: string | Rgb): number {
  const la = relative_luminance(...(typeof a === "string" ? parse_hex(a) : a));
  const lb = relative_luminance(...(typeof b === "string" ? parse_hex(b) : b));
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/** HSL (hue in degrees, saturation and lightness 0..1) to RGB 0..255. */
export function hsl_to_rgb(h: number, s: number, l: number): Rgb {
  const c = (1 - Math.abs(2 * l - 1)) * s;
  const hp = (((h % 360) + 360) % 360) / 60;
  const x = c * (1 - Math.abs((hp % 2) - 1));
  const [r, g, b] =
    hp < 1 ? [c, x, 0] : hp < 2 ? [x, c, 0] : hp < 3 ? [0, c, x] : hp < 4 ? [0, x, c] : hp < 5 ? [x, 0, c] : [c, 0, x];
  const m = l - c / 2;
  return [(r + m) * 255, (g + m) * 255, (b + m) * 255];
}

/** Mean relative luminance of the pixels with any opacity inside a region; null when none. */
export function mean_luminance(
  rgba: ArrayLike<number>,
  width: number,
  region: { x0: number; y0: number; x1: number; y1: number },
): number | null {
  let sum = 0;
  let count = 0;
  for (let y = region.y0; y < region.y1; y++) {
    for (let x = region.x0; x < region.x1; x++) {
      const i = (y * width + x) * 4;
      if ((rgba[i + 3] ?? 0) === 0) continue;
      sum += relative_luminance(rgba[i] ?? 0, rgba[i + 1] ?? 0, rgba[i + 2] ?? 0);
      count += 1;
    }
  }
  return count === 0 ? null : sum / count;
}

const ACCENT_LIGHTNESS = 45; // hundredths
const ACCENT_FLOOR = 20;

/**
 * The colour for a hue and saturation at lightness 0.45, darkened 0.01 at a time until white
 * text on it has a contrast ratio of at least 4.5, or its lightness is down to 0.2.
 */
export function accent_from_hue(hue: number, saturation: number): string {
  let l = ACCENT_LIGHTNESS;
  let rgb = hsl_to_rgb(hue, saturation, l / 100);
  while (l > ACCENT_FLOOR && contrast_ratio(rgb.map(Math.round) as Rgb, "#ffffff") < 4.5) {
    l -= 1;
    rgb = hsl_to_rgb(hue, saturation, l / 100);
  }
  return to_hex(rgb);
}

/**
 * The wallpaper accent of a picture (RGBA, already scaled to 48 pixels wide): pixels that are
 * opaque enough (alpha 160 or more), not too dark (largest channel 0.25 or more) and colourful
 * (chroma 0.2 or more) vote into twelve 30-degree hue sectors with weight chroma squared; the
 * heaviest sector gives the weighted mean hue and saturation (saturation held to 55..85 %).
 * Null when all votes together weigh less than 3.
 */
export function wallpaper_accent(rgba: ArrayLike<number>): string | null {
  const weight = new Array<number>(12).fill(0);
  const hue_sum = new Array<number>(12).fill(0);
  const sat_sum = new Array<number>(12).fill(0);
  let total = 0;
  for (let i = 0; i + 3 < rgba.length; i += 4) {
    if ((rgba[i + 3] ?? 0) < 160) continue;
    const r = (rgba[i] ?? 0) / 255;
    const g = (rgba[i + 1] ?? 0) / 255;
    const b = (rgba[i + 2] ?? 0) / 255;
    const max = Math.max(r, g, b);
    const min = Math.min(r, g, b);
    const chroma = max - min;
    if (max < 0.25 || chroma < 0.2) continue;
    let hue: number;
    if (max === r) hue = 60 * (((g - b) / chroma + 6) % 6);
    else if (max === g) hue = 60 * ((b - r) / chroma + 2);
    else hue = 60 * ((r - g) / chroma + 4);
    const light = (max + min) / 2;
    const sat = chroma / (1 - Math.abs(2 * light - 1));
    const sector = Math.min(11, Math.floor(hue / 30));
    const w = chroma * chroma;
    weight[sector]! += w;
    hue_sum[sector]! += hue * w;
    sat_sum[sector]! += sat * w;
    total += w;
  }
  if (total < 3) return null;
  let best = 0;
  for (let k = 1; k < 12; k++) if (weight[k]! > weight[best]!) best = k;
  const hue = hue_sum[best]! / weight[best]!;
  const sat = Math.min(0.85, Math.max(0.55, sat_sum[best]! / weight[best]!));
  return accent_from_hue(hue, sat);
}
