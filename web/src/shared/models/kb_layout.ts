// The keyboard layout the native side reports (`kb_layout`, the `kblayout` event), for the
// dock's and the vask's language chips.

export interface KbLayout {
  short: string;
  name: string;
  count: number;
}

/** A `kb_layout` answer or `kblayout` payload read with a type check; null when it is not one. */
export function read_layout(v: unknown): KbLayout | null {
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  if (typeof o.short !== "string" || typeof o.count !== "number") return null;
  return { short: o.short, name: typeof o.name === "string" ? o.name : "", count: o.count };
}

/** The chip's accessible label. */
export function layout_label(l: KbLayout): string {
  return `Keyboard layout: ${l.name === "" ? l.short : l.name}. Click to switch.`;
}
