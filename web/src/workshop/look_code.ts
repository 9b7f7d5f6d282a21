// The look code: a design's style, size, accent, icons and dock layout as one line of text,
// "velmoth1:" and the base64url text (no padding) of a small JSON object. Reading also takes
// the prefix "tovik1:" and refuses anything longer than 400 characters or off the rules.
import { effective_template } from "./design";
import type { Design } from "./step_api";

export const CODE_PREFIX = "velmoth1:";
const READ_PREFIXES = [CODE_PREFIX, "tovik1:"];
export const CODE_MAX = 400;

const STYLES = ["white", "black", "midnight", "invisible", "paper"];
const SIZES = ["s", "m", "l"];
const ICONS = ["original", "square", "plate", "tinted", "mono"];
const TEMPLATES = ["apps", "media", "balanced", "ai"];
const TONES = ["light", "dark"];
const ITONES = ["colour", "mono", "tinted"];
const REQUIRED = ["style", "size", "accent", "icons", "template", "acrylic"];
const OPTIONAL = ["topStyle", "tone", "itone", "pick"];

export interface LookCode {
  style: string;
  size: string;
  accent: string;
  icons: string;
  template: string;
  acrylic: boolean;
  topStyle?: string;
  tone?: string;
  itone?: string;
  pick?: string;
}

const COLOUR = /^#[0-9a-fA-F]{6}$/;

function is_colour(v: unknown): v is string {
  return typeof v === "string" && COLOUR.test(v);
}

function one_of(list: readonly string[], v: unknown): v is string {
  return typeof v === "string" && list.includes(v);
}

/** A style as the code writes it: former names read as today's, the glass dock as white. */
function code_style(v: unknown): string | null {
  if (v === "glass") return "white";
  if (v === "frost") return "midnight";
  return one_of(STYLES, v) ? v : null;
}

/** The vask colour a dock style gives when no vask style is chosen. */
function vask_of(style: string): string {
  return style === "invisible" ? "black" : style;
}

/** The look of a design, as the code holds it. */
export function look_of(design: Readonly<Design>): LookCode {
  const code: LookCode = {
    style: code_style(design.style) ?? "invisible",
    size: one_of(SIZES, design.size) ? design.size : "m",
    accent:
      design.accentWall !== false ? "wallpaper" : is_colour(design.accent) ? design.accent.toLowerCase() : "#3b4cca",
    icons: one_of(ICONS, design.icons) ? design.icons : "original",
    template: effective_template(design),
    acrylic: design.acrylic !== false,
  };
  // Always written, so that the vask looks the same wherever the code is applied.
  code.topStyle = code_style(design.topStyle) ?? vask_of(code.style);
  if (one_of(TONES, design.invisibleTone)) code.tone = design.invisibleTone;
  if (one_of(ITONES, design.iconTone)) code.itone = design.iconTone;
  if (is_colour(design.accentPick)) code.pick = design.accentPick.toLowerCase();
  return code;
}

function to_base64url(text: string): string {
  let binary = "";
  for (const b of new TextEncoder().encode(text)) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function from_base64url(text: string): string | null {
  if (text.length % 4 === 1) return null;
  try {
    const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

export function encode_look_code(design: Readonly<Design>): string {
  return CODE_PREFIX + to_base64url(JSON.stringify(look_of(design)));
}

/** The look a code holds, or null when it is not a look code. */
export function decode_look_code(text: string): LookCode | null {
  if (typeof text !== "string") return null;
  const code = text.trim();
  if (code.length > CODE_MAX) return null;
  const prefix = READ_PREFIXES.find((p) => code.startsWith(p));
  if (!prefix) return null;
  const body = code.slice(prefix.length);
  if (!/^[A-Za-z0-9_-]+$/.test(body)) return null;
  const json = from_base64url(body);
  if (json === null) return null;
  let v: unknown;
  try {
    v = JSON.parse(json);
  } catch {
    return null;
  }
  if (typeof v !== "object" || v === null || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  const keys = Object.keys(o);
  if (!REQUIRED.every((k) => keys.includes(k))) return null;
  if (!keys.every((k) => REQUIRED.includes(k) || OPTIONAL.includes(k))) return null;
  if (!one_of(STYLES, o.style) || !one_of(SIZES, o.size) || !one_of(ICONS, o.icons)) return null;
  if (o.accent !== "wallpaper" && !is_colour(o.accent)) return null;
  if (!one_of(TEMPLATES, o.template) || typeof o.acrylic !== "boolean") return null;
  if ("topStyle" in o && !one_of(STYLES, o.topStyle)) return null;
  if ("tone" in o && !one_of(TONES, o.tone)) return null;
  if ("itone" in o && !one_of(ITONES, o.itone)) return null;
  if ("pick" in o && !is_colour(o.pick)) return null;
  const out: LookCode = {
    style: o.style,
    size: o.size,
    accent: o.accent as string,
    icons: o.icons,
    template: o.template === "ai" ? "apps" : (o.template as string),
    acrylic: o.acrylic,
  };
  for (const k of OPTIONAL) if (k in o) (out as unknown as Record<string, unknown>)[k] = o[k];
  return out;
}

/** The design with a code's look applied. */
export function apply_look_code(design: Readonly<Design>, code: LookCode): Design {
  const out: Design = { ...design };
  out.style = code.style;
  out.topStyle = code.topStyle ?? vask_of(code.style);
  out.size = code.size;
  out.icons = code.icons;
  out.dockTemplate = code.template;
  out.acrylic = code.acrylic;
  out.accentWall = code.accent === "wallpaper";
  out.invisibleTone = code.tone ?? "auto";
  if (code.accent !== "wallpaper") out.accent = code.accent;
  if (code.pick !== undefined) out.accentPick = code.pick;
  if (code.itone !== undefined) out.iconTone = code.itone;
  return out;
}
