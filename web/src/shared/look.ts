// The look engine: takes the look of the dock and vask from the configuration (style, tone,
// accent, icons, hidden widgets) and applies it to the page's root element. The rules are pure
// functions (`resolve_look`, `next_tone`, ...) so they can be checked without a browser; the
// rest reads the wallpaper picture and keeps the root element up to date.
import { call } from "./commands";
import { listen } from "./events";
import { contrast_ratio, mean_luminance, normalize_colour, wallpaper_accent } from "./colour";
import { page_mode } from "./preview";

export type Tone = "light" | "dark";
export type PageKind = "dock" | "vask" | "other";
export type LookConfig = Record<string, unknown>;

export const VASK_COLOURS = ["white", "black", "midnight", "paper"] as const;
type VaskColour = (typeof VASK_COLOURS)[number];
const KNOWN_STYLES = new Set(["white", "black", "midnight", "paper", "invisible", "glass", "frost"]);
export const DEFAULT_ACCENT = "#3b4cca";
const ICON_SHAPES = ["original", "square", "plate", "tinted", "mono"];
const ICON_TONES = ["colour", "mono", "tinted"];
/** Widgets hidden unless the configuration lists them in `on`. */
export const HIDDEN_BY_DEFAULT = ["t-timer"];

export interface Palette {
  dark: boolean;
  grounds: [string, string, string];
  ink: string;
}

export const PALETTES: Record<"light" | "dark" | "midnight" | "paper", Palette> = {
  light: { dark: false, grounds: ["#f5f5f7", "#ffffff", "#f8fafb"], ink: "#1d1d1f" },
  dark: { dark: true, grounds: ["#141416", "#2c2c30", "#3a3a3f"], ink: "#141416" },
  midnight: { dark: true, grounds: ["#0c142e", "#1b2850", "#24346a"], ink: "#0c142e" },
  paper: { dark: false, grounds: ["#f6efe2", "#fbf7ef", "#efe5d3"], ink: "#5a4636" },
};

/** The palette of a shown style: white and light invisible, black and dark invisible, midnight, paper. */
export function palette_of(style: string, tone: Tone): Palette {
  if (style === "midnight") return PALETTES.midnight;
  if (style === "paper") return PALETTES.paper;
  if (style === "black") return PALETTES.dark;
  if (style === "invisible") return tone === "dark" ? PALETTES.dark : PALETTES.light;
  return PALETTES.light;
}

/** Former style names read as today's: "glass" is "white", "frost" is "midnight". */
export function read_style(value: unknown): string | null {
  if (typeof value !== "string") return null;
  if (value === "glass") return "white";
  if (value === "frost") return "midnight";
  return value;
}

function vask_colour(value: unknown): VaskColour | null {
  const s = read_style(value);
  if (s === "invisible") return "black";
  return (VASK_COLOURS as readonly string[]).includes(s ?? "") ? (s as VaskColour) : null;
}

// ---- tone ------------------------------------------------------------------------------

/**
 * The wallpaper tone from the mean luminance behind the window: "light" below 0.12, "dark"
 * above 0.26, the previous tone in between; the first reading is "dark" above 0.18.
 */
export function next_tone(luminance: number, previous: Tone | null): Tone {
  if (previous === null) return luminance > 0.18 ? "dark" : "light";
  if (luminance < 0.12) return "light";
  if (luminance > 0.26) return "dark";
  return previous;
}

/** Where a window lies on its wallpaper picture, in pixels of a canvas the picture was drawn on. */
export function region_behind(
  pic: { x: number; y: number; w: number; h: number },
  win: { w: number; h: number },
  canvas: { w: number; h: number },
): { x0: number; y0: number; x1: number; y1: number } {
  const sx = pic.w > 0 ? canvas.w / pic.w : 0;
  const sy = pic.h > 0 ? canvas.h / pic.h : 0;
  const clamp = (v: number, max: number) => Math.min(max, Math.max(0, v));
  const x0 = clamp(Math.floor(-pic.x * sx), canvas.w);
  const y0 = clamp(Math.floor(-pic.y * sy), canvas.h);
  const x1 = clamp(Math.ceil((win.w - pic.x) * sx), canvas.w);
  const y1 = clamp(Math.ceil((win.h - pic.y) * sy), canvas.h);
  // Rounding outwards: a window covering part of a canvas pixel reads that pixel.
  return { x0, y0, x1, y1 };
}

// ---- the look as attributes --------------------------------------------------------------

export interface LookEnv {
  page: PageKind;
  preview: boolean;
  /** Windows is in dark mode. */
  dark: boolean;
  /** The measured wallpaper tone, null before the first reading. */
  wall_tone: Tone | null;
  /** The wallpaper accent, null when none was found. */
  wall_accent: string | null;
  /** A wallpaper picture is held. */
  has_wall: boolean;
}

export interface ResolvedLook {
  style: string;
  tone: Tone;
  glass: boolean;
  wall: boolean;
  accent: string;
  /** Set only while `accentPick` is: the pick, its ink and the ring (null when not needed). */
  mark: { colour: string; ink: string; ring: string | null } | null;
  /** Whether the wallpaper tone has to be measured for this look. */
  needs_tone: boolean;
}

function auto_tone(cfg: LookConfig): boolean {
  return cfg.invisibleTone !== "light" && cfg.invisibleTone !== "dark";
}

export function resolve_look(cfg: LookConfig, env: LookEnv): ResolvedLook {
  const style_name = read_style(cfg.style);
  const dock_glass = env.page === "dock" && style_name !== "invisible";
  const wall_tone = env.wall_tone ?? "light";

  let style: string;
  let invisible_page = false;
  if (env.page === "dock") {
    style = dock_glass ? (wall_tone === "light" ? "black" : "white") : "invisible";
    invisible_page = !dock_glass;
  } else {
    const vask = vask_colour(cfg.topStyle) ?? vask_colour(cfg.style) ?? "white";
    const dark_default =
      vask === "white" &&
      env.dark &&
      !env.preview &&
      !vask_colour(cfg.topStyle) &&
      !KNOWN_STYLES.has(String(cfg.style));
    const own =
      style_name !== null && ((VASK_COLOURS as readonly string[]).includes(style_name) || style_name === "invisible");
    style = env.page === "other" && own ? (style_name as string) : dark_default ? "black" : vask;
    const chosen = vask_colour(cfg.topStyle) ? read_style(cfg.topStyle) : read_style(cfg.style);
    invisible_page = env.page === "vask" && chosen === "invisible";
  }

  let tone: Tone;
  if (cfg.invisibleTone === "light" || cfg.invisibleTone === "dark") tone = cfg.invisibleTone;
  else if (env.dark && env.page !== "other" && !env.preview) tone = "dark";
  else tone = wall_tone;

  const pick = normalize_colour(cfg.accentPick);
  const wall_on = cfg.accentWall !== false;
  const accent =
    pick ?? (wall_on && env.wall_accent ? env.wall_accent : (normalize_colour(cfg.accent) ?? DEFAULT_ACCENT));

  let mark: ResolvedLook["mark"] = null;
  if (pick) {
    const palette = palette_of(style, tone);
    const ink = contrast_ratio(pick, "#ffffff") >= contrast_ratio(pick, palette.ink) ? "#ffffff" : palette.ink;
    const faint = palette.grounds.every((g) => contrast_ratio(pick, g) < 3);
    mark = { colour: pick, ink, ring: faint ? (palette.dark ? "#ffffff" : palette.ink) : null };
  }

  return {
    style,
    tone,
    glass: dock_glass,
    wall: dock_glass && env.has_wall && cfg.autoHide !== true,
    accent,
    mark,
    needs_tone: dock_glass || ((env.page === "dock" || env.page === "vask") && invisible_page && auto_tone(cfg)),
  };
}

export function icon_look(cfg: LookConfig): { icons: string; itone: string } {
  const icons = ICON_SHAPES.includes(String(cfg.icons)) ? String(cfg.icons) : "original";
  const own = icons === "mono" || icons === "tinted" ? icons : "colour";
  const itone = ICON_TONES.includes(String(cfg.iconTone)) ? String(cfg.iconTone) : own;
  return { icons, itone };
}

/** The style sheet that hides widgets: those in `off`, and the hidden-by-default ones not in `on`. */
export function widget_hiding_css(off: unknown, on: unknown): string {
  const names = (list: unknown) =>
    (Array.isArray(list) ? list : []).filter((n): n is string => typeof n === "string" && /^[a-z-]+$/.test(n));
  const shown = new Set(names(on));
  const hidden = [...new Set([...names(off), ...HIDDEN_BY_DEFAULT.filter((n) => !shown.has(n))])];
  return hidden.length === 0 ? "" : `${hidden.map((n) => `[data-w="${n}"]`).join(",")}{display:none!important}`;
}

// ---- presets ---------------------------------------------------------------------------

export interface LookPreset {
  id: string;
  name: string;
  note: string;
  look: { style: string; topStyle: string; size?: string; icons?: string; acrylic?: boolean; accent?: string };
}

export const LOOK_PRESETS: readonly LookPreset[] = [
  {
    id: "white",
    name: "White",
    note: "Glass dock, white vask, accent from your wallpaper",
    look: { style: "glass", topStyle: "white" },
  },
  {
    id: "black",
    name: "Black",
    note: "Glass dock, black vask, accent from your wallpaper",
    look: { style: "glass", topStyle: "black" },
  },
  {
    id: "midnight",
    name: "Midnight",
    note: "Glass dock, deep navy vask, violet accent",
    look: { style: "glass", topStyle: "midnight", accent: "#6b4fd6" },
  },
  {
    id: "invisible",
    name: "Invisible",
    note: "No bar: square icons float on your wallpaper",
    look: { style: "invisible", topStyle: "black", icons: "square" },
  },
  {
    id: "paper",
    name: "Paper",
    note: "Glass dock, warm paper vask: cream, soft brown ink, one red",
    look: { style: "glass", topStyle: "paper", accent: "#c4281c" },
  },
  {
    id: "graphite",
    name: "Monotone",
    note: "Small glass dock, black vask, a grey accent: made for focus",
    look: { style: "glass", topStyle: "black", accent: "#596372", size: "s", acrylic: false },
  },
];

/** The configuration with a preset's look applied. */
export function with_preset(cfg: LookConfig, preset: LookPreset): LookConfig {
  const out: LookConfig = { ...cfg };
  const shape = cfg.icons;
  out.style = preset.look.style;
  out.topStyle = preset.look.topStyle;
  out.size = preset.look.size ?? "m";
  out.icons = preset.look.icons ?? "original";
  out.acrylic = preset.look.acrylic ?? true;
  out.invisibleTone = "auto";
  if (preset.look.accent) out.accent = preset.look.accent;
  else out.accentWall = true;
  if (cfg.iconTone === undefined && (shape === "mono" || shape === "tinted")) out.iconTone = shape;
  return out;
}

// ---- applying it to the page -------------------------------------------------------------

export function page_kind_of(pathname: string): PageKind {
  const file = pathname.slice(pathname.lastIndexOf("/") + 1);
  if (file === "" || file === "index.html") return "dock";
  if (file === "top.html") return "vask";
  return "other";
}

interface Wallpaper {
  key: string;
  url: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

interface EngineState {
  cfg: LookConfig;
  env: LookEnv;
  shown_style: string | null;
  wallpaper: Wallpaper | null;
  request: number;
  look_request: number;
  resize_timer: ReturnType<typeof setTimeout> | null;
  started: boolean;
}

const engine: EngineState = {
  cfg: {},
  env: { page: "other", preview: false, dark: false, wall_tone: null, wall_accent: null, has_wall: false },
  shown_style: null,
  wallpaper: null,
  request: 0,
  look_request: 0,
  resize_timer: null,
  started: false,
};

function log(msg: string): void {
  call("log", { msg }).catch(() => {});
}

function error_text(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

function next_frames(n: number, fn: () => void): void {
  if (n <= 0) fn();
  else requestAnimationFrame(() => next_frames(n - 1, fn));
}

function write_root(update: LookConfig, all: boolean): void {
  const root = document.documentElement;
  const cfg = engine.cfg;
  const has = (...keys: string[]) => all || keys.some((k) => k in update);

  if (has("size")) root.setAttribute("data-size", cfg.size === "s" || cfg.size === "l" ? cfg.size : "m");

  const look = resolve_look(cfg, engine.env);
  if (look.glass) root.setAttribute("data-glass", "");
  else root.removeAttribute("data-glass");
  root.classList.toggle("wall", look.wall);
  if (engine.shown_style !== null && engine.shown_style !== look.style) {
    root.classList.add("restyle");
    next_frames(2, () => root.classList.remove("restyle"));
  }
  engine.shown_style = look.style;
  root.setAttribute("data-style", look.style);
  root.setAttribute("data-tone", look.tone);
  root.style.setProperty("--accent", look.accent);
  if (look.mark) {
    root.style.setProperty("--acc-mark", look.mark.colour);
    root.style.setProperty("--acc-mark-ink", look.mark.ink);
    if (look.mark.ring) root.style.setProperty("--ring", look.mark.ring);
    else root.style.removeProperty("--ring");
  } else {
    for (const v of ["--acc-mark", "--acc-mark-ink", "--ring"]) root.style.removeProperty(v);
  }

  if (has("icons", "iconTone")) {
    const { icons, itone } = icon_look(cfg);
    root.setAttribute("data-icons", icons);
    root.setAttribute("data-itone", itone);
  }
  if (has("iconPack")) {
    // The icon looks read the pack as on unless the attribute says "off", so switching it off
    // has to say so rather than drop the attribute.
    root.setAttribute("data-pack", cfg.iconPack === false ? "off" : "on");
  }
  if (has("off", "on")) {
    let sheet = document.getElementById("off");
    if (!sheet) {
      sheet = document.createElement("style");
      sheet.id = "off";
      document.head.appendChild(sheet);
    }
    sheet.textContent = widget_hiding_css(cfg.off, cfg.on);
  }
}

function set_wall_vars(look_glass: boolean): void {
  const root = document.documentElement;
  const w = engine.wallpaper;
  if (look_glass && w && w.url) {
    root.style.setProperty("--wall", `url("${w.url}")`);
    root.style.setProperty("--wall-at", `${w.x}px ${w.y}px`);
    root.style.setProperty("--wall-size", `${w.w}px ${w.h}px`);
  }
}

async function pixels_of(url: string, width: number): Promise<{ data: Uint8ClampedArray; w: number; h: number }> {
  const img = new Image();
  img.src = url;
  await img.decode();
  const h = Math.max(1, Math.round((width * img.naturalHeight) / Math.max(1, img.naturalWidth)));
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = h;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) throw new Error("no canvas");
  ctx.drawImage(img, 0, 0, width, h);
  return { data: ctx.getImageData(0, 0, width, h).data, w: width, h };
}

/** Reads the wallpaper picture and, from it, the tone behind the window and the wallpaper accent. */
async function read_wallpaper(): Promise<void> {
  const look = resolve_look(engine.cfg, engine.env);
  const want_accent = normalize_colour(engine.cfg.accentPick) === null && engine.cfg.accentWall !== false;
  if (!look.needs_tone && !want_accent) return;
  const request = ++engine.request;
  const areas = [look.needs_tone ? "tone" : "", want_accent ? "accent" : ""].filter((a) => a !== "");
  try {
    const have = engine.wallpaper?.url ? engine.wallpaper.key : "";
    const answer = (await call("wallpaper", { have })) as Partial<Wallpaper> | null;
    if (request !== engine.request || !answer || typeof answer !== "object") return;
    const held = engine.wallpaper;
    const url =
      typeof answer.url === "string" && answer.url !== ""
        ? answer.url
        : held && held.key === answer.key
          ? held.url
          : "";
    if (!url) return;
    engine.wallpaper = {
      key: String(answer.key ?? ""),
      url,
      x: Number(answer.x) || 0,
      y: Number(answer.y) || 0,
      w: Number(answer.w) || 0,
      h: Number(answer.h) || 0,
    };
    engine.env.has_wall = true;
    const pic = engine.wallpaper;
    if (look.needs_tone) {
      const px = await pixels_of(url, 96);
      if (request !== engine.request) return;
      const region = region_behind(pic, { w: window.innerWidth, h: window.innerHeight }, { w: px.w, h: px.h });
      const lum = mean_luminance(px.data, px.w, region);
      if (lum !== null) engine.env.wall_tone = next_tone(lum, engine.env.wall_tone);
    }
    if (want_accent) {
      const px = await pixels_of(url, 48);
      if (request !== engine.request) return;
      engine.env.wall_accent = wallpaper_accent(px.data);
    }
    set_wall_vars(look.glass);
    write_root({}, false);
  } catch (e) {
    if (request === engine.request) for (const area of areas) log(`${area}: ${error_text(e)}`);
  }
}

/** Applies a configuration (or an update of some of its keys) to the page. */
export function apply_look_config(update: LookConfig, all = false): void {
  if (!update || typeof update !== "object" || Array.isArray(update)) return;
  engine.cfg = { ...engine.cfg, ...update };
  write_root(update, all);
  void read_wallpaper();
}

function start_watching(): void {
  if (engine.started) return;
  engine.started = true;
  const { page, preview } = engine.env;
  void listen("wallpaper", () => void read_wallpaper());
  window.addEventListener("resize", () => {
    if (engine.resize_timer) clearTimeout(engine.resize_timer);
    engine.resize_timer = setTimeout(() => void read_wallpaper(), 300);
  });
  if ((page === "dock" || page === "vask") && !preview) {
    void listen<boolean>("sysdark", (e) => {
      engine.env.dark = e.payload === true;
      write_root({}, false);
    });
    (call("quick_state") as Promise<{ light?: unknown } | null>)
      .then((q) => {
        if (q && typeof q === "object" && q.light === false) {
          engine.env.dark = true;
          write_root({}, false);
        }
      })
      .catch(() => {});
  }
}

/**
 * Reads the configuration, applies the look and schedules `render` on the next frame; outside
 * preview it then re-applies the look from each `prefs` payload and renders again. When the
 * configuration cannot be read, the last applied look stays.
 */
export async function apply_look(render?: () => void): Promise<void> {
  engine.env.page = page_kind_of(location.pathname);
  engine.env.preview = page_mode.preview;
  const request = ++engine.look_request;
  start_watching();
  try {
    const cfg = (await call("load_config")) as LookConfig | null;
    if (request === engine.look_request && cfg && typeof cfg === "object") apply_look_config(cfg, true);
  } catch {
    // Keep the last look.
  }
  if (render) requestAnimationFrame(() => render());
  if (!page_mode.preview && request === 1) {
    void listen<LookConfig>("prefs", (e) => {
      apply_look_config(e.payload);
      if (render) requestAnimationFrame(() => render());
    });
  }
}
