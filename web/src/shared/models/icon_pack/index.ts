// The program's own icon pack: the three sets merged into one map from lower-case key to
// picture (an SVG document as a data address, 256 x 256). Later sets replace earlier ones, and
// every set's Windows Terminal drawing shows the program's own terminal picture.

import { GLYPHS, type GlyphName } from "./glyphs";
import { PACK_SETS, type PackRow, type SetStyle, TERMINAL_GLYPH } from "./sets";

const SIZE = 256;

function shadow(glyph: string): string {
  return glyph.replaceAll("#fff", "#000");
}

function tile(style: SetStyle, from: string, to: string): string {
  switch (style) {
    case "gradient":
      return (
        `<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="${from}"/>` +
        `<stop offset="1" stop-color="${to}"/></linearGradient></defs>` +
        `<rect x="16" y="16" width="224" height="224" rx="56" fill="url(#g)"/>`
      );
    case "flat":
      return `<rect x="24" y="24" width="208" height="208" rx="24" fill="${from}"/>`;
    case "glass":
      return (
        `<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="${from}"/>` +
        `<stop offset="1" stop-color="${to}"/></linearGradient></defs>` +
        `<rect x="16" y="16" width="224" height="224" rx="64" fill="url(#g)"/>` +
        `<rect x="16" y="16" width="224" height="104" rx="52" fill="#fff" opacity=".16"/>` +
        `<rect x="17.5" y="17.5" width="221" height="221" rx="62.5" fill="none" stroke="#fff" stroke-opacity=".35" stroke-width="3"/>`
      );
  }
}

function document_of(body: string): string {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${SIZE}" height="${SIZE}" viewBox="0 0 ${SIZE} ${SIZE}">${body}</svg>`;
}

export function picture_address(svg: string): string {
  return "data:image/svg+xml," + encodeURIComponent(svg);
}

export function draw(style: SetStyle, glyph: GlyphName, from: string, to: string): string {
  const g = GLYPHS[glyph];
  const lift = style === "glass" ? `<g transform="translate(0 5)" opacity=".22">${shadow(g)}</g>` : "";
  return document_of(tile(style, from, to) + lift + g);
}

// The program's own terminal: a prompt on a near-black tile with a violet edge.
export const OWN_TERMINAL_SVG = document_of(
  `<rect x="16" y="16" width="224" height="224" rx="56" fill="#16151d"/>` +
    `<rect x="19" y="19" width="218" height="218" rx="53" fill="none" stroke="#8f7cf6" stroke-opacity=".55" stroke-width="6"/>` +
    `<g fill="none" stroke-width="16" stroke-linecap="round" stroke-linejoin="round">` +
    `<path d="M78 98l40 30-40 30" stroke="#b9acff"/><path d="M134 164h46" stroke="#fff"/></g>`,
);

function picture_of(style: SetStyle, r: PackRow): string {
  return r.glyph === TERMINAL_GLYPH ? OWN_TERMINAL_SVG : draw(style, r.glyph, r.from, r.to);
}

let merged: Map<string, string> | undefined;

export function pack_map(): ReadonlyMap<string, string> {
  if (merged) return merged;
  const map = new Map<string, string>();
  const addresses = new Map<string, string>();
  for (const set of PACK_SETS) {
    for (const r of set.rows) {
      const svg = picture_of(set.style, r);
      let address = addresses.get(svg);
      if (address === undefined) {
        address = picture_address(svg);
        addresses.set(svg, address);
      }
      for (const key of r.keys) map.set(key.toLowerCase(), address);
    }
  }
  merged = map;
  return map;
}

export function pack_stats(): {
  sets: Array<{ name: string; keys: number; drawings: number }>;
  keys: number;
  drawings: number;
} {
  const sets = PACK_SETS.map((s) => ({
    name: s.name,
    keys: new Set(s.rows.flatMap((r) => r.keys.map((k) => k.toLowerCase()))).size,
    drawings: new Set(s.rows.map((r) => picture_of(s.style, r))).size,
  }));
  const map = pack_map();
  return { sets, keys: map.size, drawings: new Set(map.values()).size };
}
