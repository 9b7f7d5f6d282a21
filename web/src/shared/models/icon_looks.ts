// App icon looks: which picture an app button shows (the program's own icon pack or the app's
// icon), and the restyled forms of app icons (square tile, plate, refit, mono and tinted). The
// settings come from the look on the page's root element (data-icons, data-itone, data-pack and
// --accent). Restyles are cached per picture and look; decoding and PNG encoding go through a
// small painter (canvas in the browser), the pixel rules live in icon_restyle.

import { file_name } from "./dock_entries";
import { pack_map } from "./icon_pack";
import { type Pixels, type Shape, type Tone, OUT_SIZE, parse_colour, restyle_pixels } from "./icon_restyle";

export interface IconApp {
  name?: string;
  path?: string;
  exe?: string;
  aumid?: string;
}

export type IconShape = "original" | "square" | "plate";

const REFIT_KEYS = new Set(["co.scenegroup.cavalry", "cavalry.exe", "cavalry.lnk"]);
export const DEFAULT_ACCENT = "#3b4cca";

function app_pack_keys(app: IconApp): string[] {
  const keys: string[] = [];
  if (typeof app.aumid === "string" && app.aumid !== "") keys.push(app.aumid.toLowerCase());
  if (typeof app.exe === "string" && app.exe !== "") keys.push(file_name(app.exe));
  if (typeof app.path === "string" && app.path !== "") keys.push(file_name(app.path));
  if (typeof app.name === "string" && app.name.trim() !== "") {
    keys.push(app.name.replace(/ \(\d+\)$/, "").toLowerCase() + ".lnk");
  }
  return keys;
}

export function pack_icon(map: ReadonlyMap<string, string>, app: IconApp): string | undefined {
  for (const key of app_pack_keys(app)) {
    const picture = map.get(key);
    if (picture !== undefined) return picture;
  }
  return undefined;
}

export function pack_coverage(map: ReadonlyMap<string, string>, apps: IconApp[]): number {
  return apps.filter((a) => pack_icon(map, a) !== undefined).length;
}

export function needs_refit(app: IconApp): boolean {
  return app_pack_keys(app).some((k) => REFIT_KEYS.has(k));
}

export function icon_shape_tone(shape: unknown, tone: unknown): { shape: IconShape; tone: Tone } {
  const own_tone: Tone | undefined = shape === "mono" || shape === "tinted" ? shape : undefined;
  const s: IconShape = shape === "square" || shape === "plate" ? shape : "original";
  const t: Tone = tone === "colour" || tone === "mono" || tone === "tinted" ? tone : (own_tone ?? "colour");
  return { shape: s, tone: t };
}

// ---------------------------------------------------------------------------------------------
// Painter: decoding a picture into pixels and encoding pixels as a picture address.

export interface Painter {
  load(src: string): Promise<Pixels>;
  encode(pixels: Pixels): Promise<string>;
}

const NATURAL_MAX = 256;

export const canvas_painter: Painter = {
  async load(src) {
    const img = new Image();
    img.decoding = "async";
    img.src = src;
    await img.decode();
    let w = img.naturalWidth || OUT_SIZE;
    let h = img.naturalHeight || OUT_SIZE;
    const fit = Math.min(1, NATURAL_MAX / Math.max(w, h));
    w = Math.max(1, Math.round(w * fit));
    h = Math.max(1, Math.round(h * fit));
    const canvas = document.createElement("canvas");
    canvas.width = w;
    canvas.height = h;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    if (!ctx) throw new Error("no canvas");
    ctx.drawImage(img, 0, 0, w, h);
    return ctx.getImageData(0, 0, w, h);
  },
  async encode(pixels) {
    const canvas = document.createElement("canvas");
    canvas.width = pixels.width;
    canvas.height = pixels.height;
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error("no canvas");
    ctx.putImageData(new ImageData(new Uint8ClampedArray(pixels.data), pixels.width, pixels.height), 0, 0);
    return canvas.toDataURL("image/png");
  },
};

let painter: Painter = canvas_painter;
const cache = new Map<string, Promise<{ url: string; full: boolean }>>();

export function set_painter(p: Painter): void {
  painter = p;
  cache.clear();
}

export function restyle(src: string, shape: Shape, tone: Tone, tint: string): Promise<{ url: string; full: boolean }> {
  const key = [src, shape, tone, tone === "tinted" ? tint : ""].join("\n");
  const known = cache.get(key);
  if (known) return known;
  const job = painter.load(src).then(async (pixels) => {
    const out = restyle_pixels(pixels, shape, tone, parse_colour(tint, parse_colour(DEFAULT_ACCENT)));
    return { url: await painter.encode(out.pixels), full: out.full };
  });
  cache.set(key, job);
  job.catch(() => cache.delete(key));
  return job;
}

// ---------------------------------------------------------------------------------------------
// Showing icons on the page

interface LookSettings {
  shape: IconShape;
  tone: Tone;
  pack: boolean;
  accent: string;
}

function look_settings(): LookSettings {
  const root = document.documentElement;
  const { shape, tone } = icon_shape_tone(root.dataset.icons, root.dataset.itone);
  // Only tinted icons take the accent; reading it brings the page's styles up to date first,
  // which in the middle of a redraw costs a style pass over the whole page per icon.
  const accent =
    tone !== "tinted"
      ? DEFAULT_ACCENT
      : getComputedStyle(root).getPropertyValue("--accent").trim() ||
        root.style.getPropertyValue("--accent").trim() ||
        DEFAULT_ACCENT;
  return { shape, tone, pack: root.dataset.pack !== "off", accent };
}

function settings_key(s: LookSettings): string {
  return [s.shape, s.tone, s.pack, s.tone === "tinted" ? s.accent : ""].join("|");
}

interface Remembered {
  src: string;
  app: IconApp;
  own: boolean;
}

const remembered = new Map<HTMLImageElement, Remembered>();
const requests = new WeakMap<HTMLImageElement, number>();
let last_key: string | undefined;

export function show_icon(el: HTMLImageElement, src: string, app: IconApp, own = false): Promise<void> {
  remembered.set(el, { src, app, own });
  const s = look_settings();
  last_key ??= settings_key(s);
  const req = (requests.get(el) ?? 0) + 1;
  requests.set(el, req);

  const packed = s.pack && !own ? pack_icon(pack_map(), app) : undefined;
  const refits = !packed && s.pack && needs_refit(app);
  const picture = packed ?? src;
  const parent = el.parentElement;
  parent?.classList.toggle("packed", packed !== undefined || refits);
  parent?.classList.remove("sq");
  const shape: Shape = packed ? "original" : refits ? "refit" : s.shape;
  if (shape === "original" && s.tone === "colour") {
    el.src = picture;
    return Promise.resolve();
  }
  return restyle(picture, shape, s.tone, s.accent).then(
    (res) => {
      if (requests.get(el) !== req) return;
      el.src = res.url;
      if (shape === "square" && res.full) parent?.classList.add("sq");
    },
    () => {
      if (requests.get(el) === req) el.src = picture;
    },
  );
}

export function redraw_icons(): Promise<void> {
  const key = settings_key(look_settings());
  if (key === last_key) return Promise.resolve();
  last_key = key;
  const jobs: Array<Promise<void>> = [];
  for (const [el, r] of remembered) {
    if (!el.isConnected) {
      remembered.delete(el);
      continue;
    }
    if (el.parentElement?.closest(".icon")) jobs.push(show_icon(el, r.src, r.app, r.own));
  }
  return Promise.all(jobs).then(() => undefined);
}
