// The gallery's views of the vask and the rules for putting one on: the top row's room, a card's
// four layers and the cards' width. A refused view is never put on; the refusal names why, and
// the swaps are the views whose removal alone would make room.
import {
  DESIGNER_TOPICS,
  PER_CARD,
  ROW_ROOM,
  STACK_ITEMS,
  WIDGETS,
  designer_items,
  overflow_item,
  overfull_side,
  row_change_ok,
  row_fit,
  row_item_of,
  row_item_shown,
  row_order,
  set_view,
  set_widget,
  side_full,
  stacks,
  view_shown,
  widget_info,
  widgets_of,
  has_size,
  type Place,
  type Side,
  type Sides,
  type Size,
  type Stacks,
  type WidgetItem,
} from "../shared/models/widgets";
import { FIXED_PIECES, closed_pieces, set_pieces } from "./vask_layouts";
import type { Design } from "./step_api";

export type Group = "Closed vask" | "Top row" | "Cards" | "Tiles";
export const GROUPS: readonly Group[] = ["Closed vask", "Top row", "Cards", "Tiles"];

export interface GalleryView {
  /** "id/size/view": the cache's and the picture sizes' key. */
  key: string;
  id: string;
  size: Size;
  view: string;
  topic: string;
  place: Place;
  group: Group;
  name: string;
  /** The card layer it makes (a `topStacks`/`topSides` item), or null for other views. */
  layer: string | null;
  /** Spans two columns in the gallery. */
  wide: boolean;
  /** What the widget connects to, when it needs something outside. */
  note: string | null;
}

const VIEW_LABELS: Record<string, string> = {
  time: "Time",
  weeks: "Week strip",
  day: "Day",
  today: "Today",
  chip: "Chip",
  list: "List",
  words: "In words",
  strip: "Closed",
  card: "Card",
  cover: "Cover",
  bars: "Bars",
  tile: "Tile",
  balance: "Balance",
  flip: "Flip",
  analog: "Analog",
  dots: "Dots",
  digits: "Big digits",
};

const CARD_NAMES: Record<Side, string> = { left: "The left card", right: "The right card" };
export const SIDE_LABEL: Record<Side, string> = { left: "Left card", right: "Right card" };

function group_of(place: Place): Group {
  if (place === "strip") return "Closed vask";
  if (place === "chip") return "Top row";
  if (place === "tile") return "Tiles";
  return "Cards";
}

function layer_of(id: string, view: string): string | null {
  if (id === "ai" && (view === "card" || view === "bars")) return "use";
  return STACK_ITEMS.find(([, i, views]) => i === id && views.includes(view))?.[0] ?? null;
}

function topic_rank(topic: string): number {
  const i = DESIGNER_TOPICS.findIndex((t) => t.topic === topic);
  return i < 0 ? DESIGNER_TOPICS.length : i;
}

/** Every gallery view, ordered by group, then topic, then widget. */
export function gallery_views(): GalleryView[] {
  const widget_rank = (id: string) => WIDGETS.findIndex((w) => w.id === id);
  const out = designer_items().map((d): GalleryView => {
    const info = widget_info(d.id);
    const label =
      d.size === "compact" ? (d.view && d.view !== "strip" ? VIEW_LABELS[d.view] : "") : VIEW_LABELS[d.view];
    const place: Place = d.size === "compact" && d.view === "chip" ? "chip" : d.place;
    return {
      key: `${d.id}/${d.size}/${d.view}`,
      id: d.id,
      size: d.size,
      view: d.view,
      topic: d.topic,
      place,
      group: group_of(place),
      name: (info?.name ?? d.id) + (label ? ` · ${label}` : ""),
      layer: d.size === "large" && (place === "panel" || place === "stack") ? layer_of(d.id, d.view) : null,
      wide: d.id === "system",
      note: info?.note ?? null,
    };
  });
  const at = (v: GalleryView) => [GROUPS.indexOf(v.group), topic_rank(v.topic), widget_rank(v.id)];
  return out
    .map((v, i) => ({ v, i }))
    .sort((a, b) => {
      const x = at(a.v);
      const y = at(b.v);
      for (let k = 0; k < x.length; k++) if (x[k] !== y[k]) return x[k]! - y[k]!;
      return a.i - b.i;
    })
    .map(({ v }) => v);
}

/** The topics that have at least one view, in topic order. */
export function topics_with_views(views: readonly GalleryView[]): string[] {
  return DESIGNER_TOPICS.map((t) => t.topic).filter((t) => views.some((v) => v.topic === t));
}

// ---- reading the design -----------------------------------------------------------------

export function list_of(design: Readonly<Design>): WidgetItem[] {
  return widgets_of(design as Record<string, unknown>);
}

export function sides_of(design: Readonly<Design>): Sides {
  const out: Sides = {};
  const s = design.topSides;
  if (typeof s === "object" && s !== null && !Array.isArray(s)) {
    for (const [k, v] of Object.entries(s)) if (v === "left" || v === "right") out[k] = v;
  }
  return out;
}

export function ai_on(list: WidgetItem[]): boolean {
  return view_shown(list, "ai", "large", "card") || view_shown(list, "ai", "large", "bars");
}

export function stacks_of(design: Readonly<Design>): Stacks {
  const list = list_of(design);
  return stacks(list, ai_on(list), sides_of(design));
}

/** Whether a compact view (a closed piece or the playing chip) or a large view is on the vask. */
export function is_on(design: Readonly<Design>, v: GalleryView): boolean {
  if (v.size === "compact") {
    if (v.view === "chip") {
      const list = list_of(design);
      return has_size(list, "media", "compact") && view_shown(list, "media", "compact", "chip");
    }
    return closed_pieces(design).includes(v.id);
  }
  const list = list_of(design);
  return v.view === "" ? has_size(list, v.id, "large") : view_shown(list, v.id, "large", v.view);
}

export function always_on(v: GalleryView): boolean {
  return v.size === "compact" && v.place === "strip" && FIXED_PIECES.has(v.id);
}

/** The side a layer view sits in, or null when it is not on the vask. */
export function side_now(design: Readonly<Design>, v: GalleryView): Side | null {
  if (!v.layer) return null;
  const st = stacks_of(design);
  if (st.left.includes(v.layer)) return "left";
  if (st.right.includes(v.layer)) return "right";
  return null;
}

// ---- switching --------------------------------------------------------------------------

/** The design with the view switched, before any rule is checked. */
export function switched(design: Readonly<Design>, v: GalleryView, on: boolean, side?: Side): Design {
  if (v.size === "compact" && v.place === "strip") {
    const pieces = closed_pieces(design).filter((p) => p !== v.id);
    return set_pieces(design, on ? [...pieces, v.id] : pieces);
  }
  const list = list_of(design);
  const next = v.view === "" ? set_widget(list, v.id, v.size, on) : set_view(list, v.id, v.size, v.view, on);
  const out: Design = { ...design, topWidgets: next };
  if (on && side && v.layer) out.topSides = { ...sides_of(design), [v.layer]: side };
  return out;
}

export type Mark = "No room" | "Too wide" | "4 per card";
export interface Refusal {
  mark: Mark;
  say: string;
}

const STACK_NAMES: Record<string, string> = {
  use: "AI usage",
  meet: "Meetings",
  meetw: "Next meeting",
  tasks: "Tasks",
  media: "Now playing",
  timer: "Timer",
  alarm: "Alarms",
  world: "World clocks",
  devbat: "Device battery",
  pad: "Notes",
  rec: "Voice notes",
  wxw: "Weather in words",
  todayw: "Today",
  bal: "Screen time balance",
  dflip: "Flip clock",
  danalog: "Analog clock",
  ddots: "Dots clock",
  ddigits: "Big digits clock",
};

export function layer_name(layer: string): string {
  return STACK_NAMES[layer] ?? layer;
}

/** Why going from `before` to `after` breaks a rule of the vask, or null when it does not. */
export function refusal(before: Readonly<Design>, after: Readonly<Design>): Refusal | null {
  const lb = list_of(before);
  const la = list_of(after);
  if (!row_change_ok(lb, la, after.topRow))
    return { mark: "No room", say: "No room in the top row. Take a chip off first." };
  const sb = stacks(lb, ai_on(lb), sides_of(before));
  const sa = stacks(la, ai_on(la), sides_of(after));
  const full = overfull_side(sb, sa);
  if (full) return { mark: "4 per card", say: `${CARD_NAMES[full]} holds ${PER_CARD} layers. Take one off first.` };
  const wide = overflow_item(sb, sa);
  if (wide) {
    const side = sa.left.includes(wide) ? "left" : "right";
    return {
      mark: "Too wide",
      say: `Too wide beside ${layer_name(wide)} in the ${side} card: move one to the other card or take one off.`,
    };
  }
  return null;
}

export type Outcome =
  | { kind: "changed"; design: Design; say: string }
  | { kind: "same"; say: string }
  | { kind: "refused"; refusal: Refusal }
  | { kind: "choose-side"; full: Record<Side, boolean> };

/** Which sides a layer view may still go to. */
export function full_sides(design: Readonly<Design>, v: GalleryView): Record<Side, boolean> {
  const st = stacks_of(design);
  const layer = v.layer ?? "";
  return { left: side_full(st, layer, "left"), right: side_full(st, layer, "right") };
}

/** A click on a tile: on or off, a refusal, or (for a new layer view) the choice of card. */
export function toggle(design: Readonly<Design>, v: GalleryView, side?: Side): Outcome {
  const on = is_on(design, v);
  if (on) {
    if (always_on(v)) return { kind: "same", say: `${v.name} is always on the vask.` };
    const next = switched(design, v, false);
    return { kind: "changed", design: next, say: `${v.name} left your vask.` };
  }
  if (v.layer && side === undefined) {
    const full = full_sides(design, v);
    if (full.left && full.right) return { kind: "refused", refusal: four_layers(design, v) };
    return { kind: "choose-side", full };
  }
  return put_on(design, v, side);
}

function four_layers(design: Readonly<Design>, v: GalleryView): Refusal {
  const st = stacks_of(design);
  const side: Side = st.left.includes(v.layer ?? "") ? "left" : "right";
  return { mark: "4 per card", say: `${CARD_NAMES[side]} holds ${PER_CARD} layers. Take one off first.` };
}

/** Puts a view on (in `side` for a layer view), or says why not. */
export function put_on(design: Readonly<Design>, v: GalleryView, side?: Side): Outcome {
  if (is_on(design, v)) return { kind: "same", say: `${v.name} is already on your vask.` };
  const next = switched(design, v, true, side);
  const refused = refusal(design, next);
  if (refused) return { kind: "refused", refusal: refused };
  return { kind: "changed", design: next, say: `${v.name} is on your vask.` };
}

/** The mark a tile that is off carries now, or null when it could be put on. */
export function tile_mark(design: Readonly<Design>, v: GalleryView): Mark | null {
  if (is_on(design, v)) return null;
  if (v.layer) {
    const full = full_sides(design, v);
    if (full.left && full.right) return "4 per card";
    const sides: Side[] = (["left", "right"] as const).filter((s) => !full[s]);
    const results = sides.map((s) => refusal(design, switched(design, v, true, s)));
    if (results.some((r) => r === null)) return null;
    return results[0]?.mark ?? "4 per card";
  }
  return refusal(design, switched(design, v, true))?.mark ?? null;
}

/** Moves a layer view to the other card (`topSides`), or says why not. */
export function move_to_side(design: Readonly<Design>, v: GalleryView, side: Side): Outcome {
  if (!v.layer) return { kind: "same", say: "" };
  if (!is_on(design, v)) return put_on(design, v, side);
  if (side_now(design, v) === side) return { kind: "same", say: `${v.name} is already in the ${side} card.` };
  const next: Design = { ...design, topSides: { ...sides_of(design), [v.layer]: side } };
  const refused = refusal(design, next);
  if (refused) return { kind: "refused", refusal: refused };
  return { kind: "changed", design: next, say: `${v.name} moved to the ${side} card.` };
}

export interface Swap {
  off: GalleryView;
  side?: Side;
  design: Design;
  say: string;
}

/** The views whose removal alone lets `v` on, each with the design that swaps them. */
export function swaps(design: Readonly<Design>, v: GalleryView, all: readonly GalleryView[]): Swap[] {
  const out: Swap[] = [];
  for (const u of all) {
    if (u.key === v.key || always_on(u) || !is_on(design, u)) continue;
    const without = switched(design, u, false);
    const sides: Array<Side | undefined> = v.layer ? ["left", "right"] : [undefined];
    for (const side of sides) {
      if (v.layer && side && full_sides(without, v)[side]) continue;
      const next = switched(without, v, true, side);
      if (!is_on(next, v) || refusal(without, next) !== null) continue;
      out.push({
        off: u,
        side,
        design: next,
        say: `Take ${u.name} off and put ${v.name} in its place${side ? ` (${side} card)` : ""}.`,
      });
      break;
    }
  }
  return out;
}

// ---- the top row ------------------------------------------------------------------------

/** The top-row group's status line. */
export function row_status(design: Readonly<Design>, views: readonly GalleryView[]): string {
  const list = list_of(design);
  const fit = row_fit(list, design.topRow);
  if (!fit.fits) return "Too full: some chips hide";
  // Free places: the narrowest chips that are off, added one by one while they still fit.
  let counted = fit.counted;
  const widths: number[] = [];
  for (const v of views) {
    if (v.place !== "chip" || v.size !== "large" || is_on(design, v)) continue;
    const after = row_fit(list_of(switched(design, v, true)), design.topRow);
    const extra = after.counted - fit.counted;
    if (extra > 0) widths.push(extra);
  }
  widths.sort((a, b) => a - b);
  let free = 0;
  for (const w of widths) {
    if (counted + w > ROW_ROOM) break;
    counted += w;
    free++;
  }
  return free === 0 ? "Row full" : `Room for ${free} more`;
}

/** The top-row item a view shows, or undefined for views outside the row. */
export function row_item(v: GalleryView): string | undefined {
  if (v.size === "compact") return v.view === "chip" ? "np" : undefined;
  return row_item_of(v.id, v.view);
}

/** Moves a top-row chip one place among the shown chips (Alt+Left/Right). */
export function move_chip(design: Readonly<Design>, v: GalleryView, by: -1 | 1): Outcome {
  const name = row_item(v);
  if (!name || !is_on(design, v)) return { kind: "same", say: "" };
  const list = list_of(design);
  const order = row_order(design.topRow);
  const shown = order.filter((n) => n === "|" || row_item_shown(list, n));
  const at = shown.indexOf(name);
  const to = at + by;
  if (to < 0 || to >= shown.length)
    return { kind: "same", say: `${v.name} is at the ${by < 0 ? "left" : "right"} end.` };
  const other = shown[to]!;
  const next = order.filter((n) => n !== name);
  const oi = next.indexOf(other);
  next.splice(by < 0 ? oi : oi + 1, 0, name);
  return { kind: "changed", design: { ...design, topRow: next }, say: `${v.name} moved ${by < 0 ? "left" : "right"}.` };
}
