// The arithmetic of dragging on the designer's dock preview: when a press becomes a drag, the
// zone a drop lands in, and the place it is inserted at. Pixels are the designer page's.

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export type Edge = "bottom" | "left" | "right";

/** A press becomes a drag once the pointer has moved this far (in either direction). */
export const DRAG_THRESHOLD = 5;

export function drag_started(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) >= DRAG_THRESHOLD;
}

/** The zone for an item taken from the dock: its box grown by 40 px left, right and below, 64 px above. */
export function dock_drop_zone(dock: Box): Box {
  return { x: dock.x - 40, y: dock.y - 64, w: dock.w + 80, h: dock.h + 64 + 40 };
}

export function inside(box: Box, x: number, y: number): boolean {
  return x >= box.x && x <= box.x + box.w && y >= box.y && y <= box.y + box.h;
}

/**
 * The insertion place: how many of the items' centres (the dragged item left out by the caller)
 * lie before the pointer along the dock's axis.
 */
export function insertion_place(
  centres: readonly { x: number; y: number }[],
  edge: Edge,
  x: number,
  y: number,
): number {
  const along = edge === "bottom" ? x : y;
  return centres.filter((c) => (edge === "bottom" ? c.x : c.y) < along).length;
}

/** The list with `item` at `place` (after taking it out where it was). */
export function place_in<T>(list: readonly T[], item: T, place: number, same: (a: T, b: T) => boolean): T[] {
  const rest = list.filter((x) => !same(x, item));
  const at = Math.max(0, Math.min(rest.length, place));
  return [...rest.slice(0, at), item, ...rest.slice(at)];
}

/** One place left (-1) or right (+1) in a list; null at the end it would leave. */
export function step_place(index: number, count: number, dir: -1 | 1): number | null {
  const to = index + dir;
  return to < 0 || to >= count ? null : to;
}
