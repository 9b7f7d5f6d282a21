// The vask's numbers: the island's size closed and open, the window's placement (always 840
// wide, tall enough for the island and what pops out of it, keeping free a strip as high as the
// closed capsule plus its gap) and the hit rectangles told to native code. All pure.

export const VASK_WINDOW_WIDTH = 840;
export const CLOSED_HEIGHT = 32;
export const CLOSED_MIN_WIDTH = 160;
export const MIN_WINDOW_HEIGHT = 480;
export const OPEN_WIDTH = 560;
export const HEADER_HEIGHT = 44;
export const CARDS_HEIGHT = 124;
/** What the two stacks take inside the cards row before the row grows. */
export const STACKS_ROOM = 72;
export const TILE_ROW = 56;
export const GAP = 8;
/** Room kept under the island (and what pops out of it) inside the window. */
export const WINDOW_SLACK = 40;
/** A smaller window height is used only once it has been wanted this long. */
export const SHRINK_DELAY_MS = 700;

export type VaskShape = "capsule" | "attached";
export type Detail = "calendar" | "weather" | "tasks" | "portfolio" | "alarms" | "note" | "shelf" | "recorder";
export type DropState = "none" | "peek" | "dragging";

export interface Size {
  w: number;
  h: number;
}
export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The configured shape; without any configuration the vask is a floating capsule. */
export function vask_shape(cfg: Record<string, unknown> | null): VaskShape {
  if (cfg === null) return "capsule";
  return cfg.topShape === "capsule" ? "capsule" : "attached";
}

/** The floating capsule stands 6 below the screen edge; attached, it touches it. */
export function capsule_gap(shape: VaskShape): number {
  return shape === "capsule" ? 6 : 0;
}

/**
 * The drop face the closed island is sized for: files dragged over the page itself, or the
 * shelf's cue for a drag the window's own events tell of; the larger face wins.
 */
export function drop_face(page: DropState, shelf: "hold" | "peek" | "none"): DropState {
  if (page === "dragging" || shelf === "hold") return "dragging";
  return page === "peek" || shelf === "peek" ? "peek" : "none";
}

/** The closed island: as wide as its items (at least 160), or the drop target while files are dragged. */
export function closed_size(items_width: number, drop: DropState): Size {
  if (drop === "dragging") return { w: 200, h: 40 };
  if (drop === "peek") return { w: 176, h: 38 };
  return { w: Math.max(CLOSED_MIN_WIDTH, Math.ceil(items_width)), h: CLOSED_HEIGHT };
}

/** The least height of each detail card (the ones whose content may make them taller). */
export const DETAIL_HEIGHTS: Readonly<Record<Detail, number>> = {
  calendar: 372,
  weather: 164,
  tasks: 140,
  portfolio: 140,
  alarms: 140,
  note: 220,
  shelf: 164,
  recorder: 196,
};
const GROWING: ReadonlySet<Detail> = new Set<Detail>(["tasks", "portfolio", "alarms", "weather", "shelf"]);

/** A detail card's height: fixed, or at least its least height for the cards that grow. */
export function detail_height(detail: Detail, content_height: number): number {
  const least = DETAIL_HEIGHTS[detail];
  return GROWING.has(detail) ? Math.max(least, Math.ceil(content_height)) : least;
}

/** Rows of 56 with gaps of 8 between them. */
export function tiles_height(rows: number): number {
  return rows > 0 ? rows * TILE_ROW + (rows - 1) * GAP : 0;
}

export interface OpenContent {
  /** What the two stacks need (0 when none is shown). */
  stacks: number;
  /** The status items' row under the header: everything below moves down by it (0: no row). */
  under_header?: number;
  tile_rows: number;
  /** The sessions and notices list's height, 0 when it is not shown. */
  list: number;
  detail: Detail | null;
  /** The open detail card's own content height (for the cards that grow). */
  detail_content: number;
}

/** How much the cards row grows: what the stacks need beyond their room. */
export function cards_growth(stacks: number): number {
  return Math.max(0, Math.ceil(stacks) - STACKS_ROOM);
}

/** Where the cards row (or the open detail card) begins: below the header and its status row. */
export function cards_top(under_header = 0): number {
  return HEADER_HEIGHT + Math.ceil(under_header) + GAP;
}

/** Where the tiles begin in the open island: below the cards row. */
export function tiles_top(stacks: number, under_header = 0): number {
  return cards_top(under_header) + CARDS_HEIGHT + cards_growth(stacks) + GAP;
}

/** Where the sessions and notices list begins in the open island: below the cards and tiles. */
export function list_top(tile_rows: number, stacks = 0, under_header = 0): number {
  return tiles_top(stacks, under_header) + (tile_rows > 0 ? tiles_height(tile_rows) + GAP : 0);
}

/** The open island: 560 wide; the header, then the cards row, tiles and list (and a gap under them), or one detail card. */
export function open_size(c: OpenContent): Size {
  const top = cards_top(c.under_header);
  if (c.detail !== null) return { w: OPEN_WIDTH, h: top + detail_height(c.detail, c.detail_content) };
  let h = top + CARDS_HEIGHT + cards_growth(c.stacks);
  if (c.tile_rows > 0) h += GAP + tiles_height(c.tile_rows);
  if (c.list > 0) h += GAP + Math.ceil(c.list);
  // The cards leave room under them inside their row; tiles and the list end at their last pixel,
  // so the island keeps a gap under them that its rounded corners do not cut into.
  if (c.tile_rows > 0 || c.list > 0) h += GAP;
  return { w: OPEN_WIDTH, h };
}

/** The least height a list keeps however little the screen leaves it. */
export const LIST_LEAST = 120;

/**
 * How tall the sessions and notices list may be drawn: what the screen leaves under the list's
 * top (the island's gap above it, the gap under it and the window's slack counted), never less
 * than LIST_LEAST. A longer list scrolls inside that room, so the window never outgrows the
 * screen however many sessions and notices there are.
 */
export function list_room(screen_height: number, gap: number, top: number): number {
  return Math.max(LIST_LEAST, Math.floor(screen_height - gap - top - GAP - WINDOW_SLACK));
}

/** The window height the island needs: its bottom (or the lowest popped-out part's) plus 40, at least 480. */
export function wanted_height(island_height: number, gap: number, parts: readonly Rect[]): number {
  let bottom = island_height + gap;
  for (const p of parts) bottom = Math.max(bottom, p.y + p.h);
  return Math.max(MIN_WINDOW_HEIGHT, Math.ceil(bottom) + WINDOW_SLACK);
}

/**
 * Holds the window height: a larger one is used at once, a smaller one only when it has been
 * wanted for 700 ms. `recheck_in` says when to ask again while a shrink waits.
 */
export class HeightHold {
  private used = 0;
  private smaller_since: number | null = null;

  pick(wanted: number, now: number): { height: number; recheck_in: number | null } {
    if (wanted >= this.used) {
      this.used = wanted;
      this.smaller_since = null;
      return { height: wanted, recheck_in: null };
    }
    if (this.smaller_since === null) this.smaller_since = now;
    const waited = now - this.smaller_since;
    if (waited >= SHRINK_DELAY_MS) {
      this.used = wanted;
      this.smaller_since = null;
      return { height: wanted, recheck_in: null };
    }
    return { height: this.used, recheck_in: SHRINK_DELAY_MS - waited };
  }
}

export interface TopBarArgs {
  w: number;
  h: number;
  reserve: number;
}

/** What `place_top_bar` is told: the strip kept free is the closed capsule and its gap. */
export function top_bar_args(height: number, shape: VaskShape): TopBarArgs {
  return { w: VASK_WINDOW_WIDTH, h: height, reserve: CLOSED_HEIGHT + capsule_gap(shape) };
}

export interface HitArgs {
  x: number;
  y: number;
  w: number;
  h: number;
  parts?: Array<[number, number, number, number]>;
}

/**
 * What `set_hit` is told: the island centred in the window, from the top edge down to its
 * bottom (the capsule's gap included, so the pointer at the screen's edge still counts). With
 * popped-out parts the rectangles are the island's and theirs.
 */
export function hit_args(window_width: number, island: Size, gap: number, parts: readonly Rect[]): HitArgs {
  const base = { x: Math.round((window_width - island.w) / 2), y: 0, w: island.w, h: island.h + gap };
  if (parts.length === 0) return base;
  return {
    ...base,
    parts: [
      [base.x, base.y, base.w, base.h],
      ...parts.map((p): [number, number, number, number] => [p.x, p.y, p.w, p.h]),
    ],
  };
}
