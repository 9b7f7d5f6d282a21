// The extra quick-settings tiles (`quickExtra`: the ids of those turned on, in the tiles' order).

export const QUICK_TILES = [
  { id: "hotspot", label: "Mobile hotspot" },
  { id: "cast", label: "Cast" },
  { id: "saver", label: "Energy saver" },
  { id: "access", label: "Accessibility" },
  { id: "night", label: "Night light" },
  { id: "keyboard", label: "Touch keyboard" },
] as const;

/** The list with one tile turned on or off: known ids only, each once, in the tiles' order. */
export function quick_with(current: unknown, id: string, on: boolean): string[] {
  const now = new Set(Array.isArray(current) ? current.filter((x): x is string => typeof x === "string") : []);
  if (on) now.add(id);
  else now.delete(id);
  return QUICK_TILES.map((q) => q.id).filter((q) => now.has(q));
}
