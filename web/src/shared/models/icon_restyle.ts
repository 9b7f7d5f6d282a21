// Pixel work of the icon looks, on plain {width, height, data} pictures (RGBA, not
// premultiplied, the layout of ImageData): the visible bounds, the full-tile test, the square,
// plate, refit and original layouts into a 96 x 96 output, and the mono and tinted recolouring.
// No canvas is needed here, so every rule runs (and is tested) the same everywhere.

export interface Pixels {
  width: number;
  height: number;
  data: Uint8ClampedArray;
}

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export type Rgb = [number, number, number];
export type Shape = "original" | "square" | "plate" | "refit";
export type Tone = "colour" | "mono" | "tinted";

export const OUT_SIZE = 96;
const SOLID = 40;
const OPAQUE = 200;

export function make_pixels(width: number, height: number): Pixels {
  return { width, height, data: new Uint8ClampedArray(width * height * 4) };
}

function copy(img: Pixels): Pixels {
  return { width: img.width, height: img.height, data: new Uint8ClampedArray(img.data) };
}

export function luminance(r: number, g: number, b: number): number {
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
}

const clamp01 = (v: number) => (v < 0 ? 0 : v > 1 ? 1 : v);

// The smallest rectangle holding every pixel with alpha 40 or more; the whole picture when none.
export function bounds(img: Pixels): Box {
  let x0 = img.width;
  let y0 = img.height;
  let x1 = -1;
  let y1 = -1;
  for (let y = 0; y < img.height; y++) {
    for (let x = 0; x < img.width; x++) {
      if (img.data[(y * img.width + x) * 4 + 3]! < SOLID) continue;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
  }
  if (x1 < 0) return { x: 0, y: 0, w: img.width, h: img.height };
  return { x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1 };
}

export interface TileMeasure {
  full: boolean;
  coverage: number;
  border: Rgb;
}

export function measure_tile(img: Pixels, b: Box = bounds(img)): TileMeasure {
  let solid = 0;
  for (let y = b.y; y < b.y + b.h; y++) {
    for (let x = b.x; x < b.x + b.w; x++) if (img.data[(y * img.width + x) * 4 + 3]! >= SOLID) solid++;
  }
  const coverage = b.w * b.h > 0 ? solid / (b.w * b.h) : 0;
  const ratio = b.w / b.h;
  const full = coverage >= 0.88 && ratio >= 0.92 && ratio <= 1.08;

  // Mean colour of the opaque pixels on the outline of the rectangle inset by 8 per cent.
  const ix = Math.max(1, Math.round(b.w * 0.08));
  const iy = Math.max(1, Math.round(b.h * 0.08));
  const x0 = b.x + ix;
  const y0 = b.y + iy;
  const x1 = b.x + b.w - 1 - ix;
  const y1 = b.y + b.h - 1 - iy;
  let r = 0;
  let g = 0;
  let bl = 0;
  let n = 0;
  const take = (x: number, y: number) => {
    const i = (y * img.width + x) * 4;
    if (img.data[i + 3]! < OPAQUE) return;
    r += img.data[i]!;
    g += img.data[i + 1]!;
    bl += img.data[i + 2]!;
    n++;
  };
  if (x1 >= x0 && y1 >= y0) {
    for (let x = x0; x <= x1; x++) {
      take(x, y0);
      if (y1 !== y0) take(x, y1);
    }
    for (let y = y0 + 1; y < y1; y++) {
      take(x0, y);
      if (x1 !== x0) take(x1, y);
    }
  }
  const border: Rgb = n > 0 ? [Math.round(r / n), Math.round(g / n), Math.round(bl / n)] : [255, 255, 255];
  return { full, coverage, border };
}

// ---------------------------------------------------------------------------------------------
// Layout and drawing

export interface Plan {
  background: Rgb | null;
  src: Box;
  dst: Box;
}

function centred(src: Box, scale: number, size: number): Box {
  const w = src.w * scale;
  const h = src.h * scale;
  return { x: (size - w) / 2, y: (size - h) / 2, w, h };
}

export function plan_shape(img: Pixels, shape: Shape, size = OUT_SIZE): { plan: Plan; full: boolean } {
  const b = bounds(img);
  switch (shape) {
    case "square": {
      const m = measure_tile(img, b);
      if (m.full) {
        const scale = Math.max(size / b.w, size / b.h) * 1.04;
        return { plan: { background: m.border, src: b, dst: centred(b, scale, size) }, full: true };
      }
      const scale = Math.min(size / b.w, size / b.h) * 0.76;
      return { plan: { background: null, src: b, dst: centred(b, scale, size) }, full: false };
    }
    case "refit":
      return { plan: { background: null, src: b, dst: { x: 0, y: 0, w: size, h: size } }, full: false };
    case "plate": {
      const scale = Math.min(size / b.w, size / b.h);
      return { plan: { background: null, src: b, dst: centred(b, scale, size) }, full: false };
    }
    case "original":
      return {
        plan: {
          background: null,
          src: { x: 0, y: 0, w: img.width, h: img.height },
          dst: { x: 0, y: 0, w: size, h: size },
        },
        full: false,
      };
  }
}

// Premultiplied bilinear sample at a position in pixel-centre coordinates; outside is clear.
function sample(img: Pixels, fx: number, fy: number, out: Float64Array): void {
  const x0 = Math.floor(fx);
  const y0 = Math.floor(fy);
  const tx = fx - x0;
  const ty = fy - y0;
  out.fill(0);
  for (let j = 0; j < 2; j++) {
    const y = y0 + j;
    if (y < 0 || y >= img.height) continue;
    const wy = j ? ty : 1 - ty;
    for (let i = 0; i < 2; i++) {
      const x = x0 + i;
      if (x < 0 || x >= img.width) continue;
      const w = wy * (i ? tx : 1 - tx);
      if (w === 0) continue;
      const k = (y * img.width + x) * 4;
      const a = img.data[k + 3]! / 255;
      out[0]! += img.data[k]! * a * w;
      out[1]! += img.data[k + 1]! * a * w;
      out[2]! += img.data[k + 2]! * a * w;
      out[3]! += a * w;
    }
  }
}

// Draws the plan's source rectangle into its destination (4 x 4 samples per output pixel, so
// shrinking averages instead of skipping pixels) over the background colour, if any.
export function render(img: Pixels, plan: Plan, size = OUT_SIZE): Pixels {
  const out = make_pixels(size, size);
  const SS = 4;
  const { src, dst, background } = plan;
  const sx = src.w / dst.w;
  const sy = src.h / dst.h;
  const s = new Float64Array(4);
  for (let oy = 0; oy < size; oy++) {
    for (let ox = 0; ox < size; ox++) {
      let r = 0;
      let g = 0;
      let b = 0;
      let a = 0;
      for (let j = 0; j < SS; j++) {
        const py = oy + (j + 0.5) / SS;
        if (py < dst.y || py >= dst.y + dst.h) continue;
        for (let i = 0; i < SS; i++) {
          const px = ox + (i + 0.5) / SS;
          if (px < dst.x || px >= dst.x + dst.w) continue;
          // Clamped to the source rectangle's pixel centres, so its edges stay crisp.
          const fx = Math.min(src.x + src.w - 1, Math.max(src.x, src.x + (px - dst.x) * sx - 0.5));
          sample(img, fx, Math.min(src.y + src.h - 1, Math.max(src.y, src.y + (py - dst.y) * sy - 0.5)), s);
          r += s[0]!;
          g += s[1]!;
          b += s[2]!;
          a += s[3]!;
        }
      }
      const n = SS * SS;
      r /= n;
      g /= n;
      b /= n;
      a /= n;
      if (background) {
        r += background[0] * (1 - a);
        g += background[1] * (1 - a);
        b += background[2] * (1 - a);
        a = 1;
      }
      const k = (oy * size + ox) * 4;
      if (a > 0) {
        out.data[k] = r / a;
        out.data[k + 1] = g / a;
        out.data[k + 2] = b / a;
      }
      out.data[k + 3] = a * 255;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Recolouring

export function tone_range(img: Pixels): { low: number; high: number } {
  const hist = new Array<number>(64).fill(0);
  let n = 0;
  for (let k = 0; k < img.data.length; k += 4) {
    if (img.data[k + 3]! < SOLID) continue;
    const l = luminance(img.data[k]!, img.data[k + 1]!, img.data[k + 2]!);
    hist[Math.min(63, Math.floor(l * 64))]!++;
    n++;
  }
  let low = 0;
  let high = 1;
  if (n > 0) {
    const at = (share: number) => {
      let sum = 0;
      for (let i = 0; i < 64; i++) {
        sum += hist[i]!;
        if (sum >= share * n) return i;
      }
      return 63;
    };
    low = at(0.05) / 64;
    high = at(0.95) / 64 + 1 / 64;
  }
  if (high - low < 0.25) {
    const mid = (low + high) / 2;
    low = mid - 0.125;
    high = mid + 0.125;
  }
  return { low, high };
}

export function recolour(img: Pixels, tone: "mono" | "tinted", tint: Rgb): Pixels {
  const out = copy(img);
  const { low, high } = tone_range(img);
  const d = out.data;
  for (let k = 0; k < d.length; k += 4) {
    if (d[k + 3] === 0) continue;
    let p = clamp01((luminance(d[k]!, d[k + 1]!, d[k + 2]!) - low) / (high - low));
    p = 0.5 * p + 0.5 * p * p * (3 - 2 * p);
    for (let c = 0; c < 3; c++) {
      if (tone === "mono") {
        d[k + c] = 255 * (0.1 + 0.8 * p);
      } else {
        const t = tint[c]!;
        const from = t * 0.22;
        const to = t + (255 - t) * 0.86;
        d[k + c] = from + (to - from) * p;
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Refit: a full dark tile whose bright glyph is too large gets the glyph redrawn smaller.

export function refit(img: Pixels): Pixels {
  const b = bounds(img);
  const m = measure_tile(img, b);
  if (!m.full || luminance(...m.border) > 0.3) return img;
  const { width: W, height: H, data } = img;

  // Glyph weight of the opaque pixels inside the bounds inset by 7 per cent.
  const weight = new Float32Array(W * H);
  const ix = Math.round(b.w * 0.07);
  const iy = Math.round(b.h * 0.07);
  let gx0 = W;
  let gy0 = H;
  let gx1 = -1;
  let gy1 = -1;
  let cr = 0;
  let cg = 0;
  let cb = 0;
  let cn = 0;
  for (let y = b.y + iy; y < b.y + b.h - iy; y++) {
    for (let x = b.x + ix; x < b.x + b.w - ix; x++) {
      const k = (y * W + x) * 4;
      if (data[k + 3]! < OPAQUE) continue;
      const w = clamp01((luminance(data[k]!, data[k + 1]!, data[k + 2]!) - 0.4) / 0.35);
      weight[y * W + x] = w;
      if (w > 0.5) {
        gx0 = Math.min(gx0, x);
        gx1 = Math.max(gx1, x);
        gy0 = Math.min(gy0, y);
        gy1 = Math.max(gy1, y);
      }
      if (w > 0.95) {
        cr += data[k]!;
        cg += data[k + 1]!;
        cb += data[k + 2]!;
        cn++;
      }
    }
  }
  if (gx1 < 0 || cn === 0) return img;
  const extent = Math.max((gx1 - gx0 + 1) / b.w, (gy1 - gy0 + 1) / b.h);
  if (extent <= 0.7) return img;
  const glyph: Rgb = [cr / cn, cg / cn, cb / cn];
  const scale = 0.61 / extent;
  const gcx = (gx0 + gx1 + 1) / 2;
  const gcy = (gy0 + gy1 + 1) / 2;
  const tcx = b.x + b.w / 2;
  const tcy = b.y + b.h / 2;

  // Sums of the opaque non-glyph pixels, for the background behind the old glyph.
  const SW = W + 1;
  const sums = [0, 1, 2, 3].map(() => new Float64Array(SW * (H + 1)));
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const k = (y * W + x) * 4;
      const use = data[k + 3]! >= OPAQUE && weight[y * W + x] === 0;
      const vals = use ? [data[k]!, data[k + 1]!, data[k + 2]!, 1] : [0, 0, 0, 0];
      for (let c = 0; c < 4; c++) {
        const t = sums[c]!;
        t[(y + 1) * SW + x + 1] = vals[c]! + t[y * SW + x + 1]! + t[(y + 1) * SW + x]! - t[y * SW + x]!;
      }
    }
  }
  const box_sum = (c: number, x0: number, y0: number, x1: number, y1: number) => {
    const t = sums[c]!;
    return t[(y1 + 1) * SW + x1 + 1]! - t[y0 * SW + x1 + 1]! - t[(y1 + 1) * SW + x0]! + t[y0 * SW + x0]!;
  };
  const radius = Math.max(3, Math.round(b.w * 0.06));
  const near = (x: number, y: number) => {
    for (let dy = -1; dy <= 1; dy++) {
      for (let dx = -1; dx <= 1; dx++) {
        const xx = x + dx;
        const yy = y + dy;
        if (xx >= 0 && yy >= 0 && xx < W && yy < H && weight[yy * W + xx]! > 0) return true;
      }
    }
    return false;
  };
  const weight_at = (fx: number, fy: number) => {
    const x0 = Math.floor(fx);
    const y0 = Math.floor(fy);
    const tx = fx - x0;
    const ty = fy - y0;
    let v = 0;
    for (let j = 0; j < 2; j++) {
      for (let i = 0; i < 2; i++) {
        const x = x0 + i;
        const y = y0 + j;
        if (x < 0 || y < 0 || x >= W || y >= H) continue;
        v += weight[y * W + x]! * (i ? tx : 1 - tx) * (j ? ty : 1 - ty);
      }
    }
    return v;
  };

  const out = copy(img);
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const k = (y * W + x) * 4;
      if (data[k + 3]! < 8) continue;
      let bg: Rgb = [data[k]!, data[k + 1]!, data[k + 2]!];
      if (near(x, y)) {
        const x0 = Math.max(0, x - radius);
        const y0 = Math.max(0, y - radius);
        const x1 = Math.min(W - 1, x + radius);
        const y1 = Math.min(H - 1, y + radius);
        const n = box_sum(3, x0, y0, x1, y1);
        bg =
          n > 0
            ? [box_sum(0, x0, y0, x1, y1) / n, box_sum(1, x0, y0, x1, y1) / n, box_sum(2, x0, y0, x1, y1) / n]
            : m.border;
      }
      const w = weight_at(gcx + (x + 0.5 - tcx) / scale - 0.5, gcy + (y + 0.5 - tcy) / scale - 0.5);
      for (let c = 0; c < 3; c++) out.data[k + c] = bg[c]! * (1 - w) + glyph[c]! * w;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------

export function restyle_pixels(img: Pixels, shape: Shape, tone: Tone, tint: Rgb): { pixels: Pixels; full: boolean } {
  const source = shape === "refit" ? refit(img) : img;
  const { plan, full } = plan_shape(source, shape);
  let pixels = render(source, plan);
  if (tone === "mono" || tone === "tinted") pixels = recolour(pixels, tone, tint);
  return { pixels, full };
}

export function parse_colour(text: string, fallback: Rgb = [0x3b, 0x4c, 0xca]): Rgb {
  const m = /^#([0-9a-f]{6})$/i.exec(text.trim());
  if (!m) return fallback;
  const v = parseInt(m[1]!, 16);
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
}
