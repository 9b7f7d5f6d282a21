// The closed vask's pieces (the compact widgets, in order, each in a slot) and the layouts that
// fill it: the built-in ones and the user's own (`tabLayouts`: at most 12, names of at most 24
// characters, unique ignoring case). Pure: every operation returns a new value.
import {
  DESIGNER_TOPICS,
  WIDGETS,
  clean_widgets,
  view_shown,
  widget_info,
  widgets_of,
  type Slot,
  type WidgetItem,
} from "../shared/models/widgets";
import type { Design } from "./step_api";

export const MAX_OWN_LAYOUTS = 12;
export const MAX_LAYOUT_NAME = 24;
/** More pieces than this do not fit beside the closed vask's clock. */
export const MAX_PIECES = 6;

/** The pieces that are always on the closed vask. */
export const FIXED_PIECES: ReadonlySet<string> = new Set(["clock"]);

export interface Layout {
  id: string;
  name: string;
  line: string;
  pieces: string[];
  needs?: boolean;
}

export const BUILT_IN_LAYOUTS: readonly Layout[] = [
  { id: "clock", name: "Clock only", line: "The date and the time, nothing else", pieces: ["clock"], needs: false },
  { id: "day", name: "Day", line: "The date and the time, then the weather", pieces: ["clock", "weather"] },
  {
    id: "work",
    name: "Work",
    line: "Your next meeting, the time, your open tasks and AI usage",
    pieces: ["meet", "clock", "tasks", "ai"],
  },
  { id: "media", name: "Media", line: "What is playing, then the time", pieces: ["media", "clock"] },
  {
    id: "stats",
    name: "Stats",
    line: "CPU and memory, the time, then network speed",
    pieces: ["cpu", "mem", "clock", "net"],
  },
  {
    id: "minimal",
    name: "Minimal",
    line: "The date and the time; a chip only when something needs you",
    pieces: ["clock"],
    needs: true,
  },
];

export interface OwnPiece {
  id: string;
  slot: Slot;
}
export interface OwnLayout {
  name: string;
  pieces: OwnPiece[];
}

/** Every widget that can sit on the closed vask, in catalogue order. */
export const PIECE_IDS: readonly string[] = WIDGETS.filter((w) => w.sizes.includes("compact")).map((w) => w.id);

export function piece_name(id: string): string {
  return widget_info(id)?.name ?? id;
}

export function piece_topic(id: string): string {
  return DESIGNER_TOPICS.find((t) => t.ids.includes(id))?.topic ?? "";
}

function list_of(design: Readonly<Design>): WidgetItem[] {
  return widgets_of(design as Record<string, unknown>);
}

function piece_shown(list: WidgetItem[], x: WidgetItem): boolean {
  if (x.view === "none") return false;
  if (x.id === "media") return view_shown(list, "media", "compact", "strip");
  return true;
}

/** The pieces on the closed vask, in order. */
export function closed_pieces(design: Readonly<Design>): string[] {
  const list = list_of(design);
  const out: string[] = [];
  for (const x of list) {
    if (x.size !== "compact" || out.includes(x.id) || !piece_shown(list, x)) continue;
    out.push(x.id);
  }
  return out;
}

/** The slot a piece at `index` takes: left of the clock, the clock's centre, or right of it. */
function slot_at(pieces: string[], index: number): Slot {
  const clock = pieces.indexOf("clock");
  if (clock < 0 || index === clock) return "centre";
  return index < clock ? "left" : "right";
}

/** The design with exactly these pieces on the closed vask (fixed pieces are kept). */
export function set_pieces(design: Readonly<Design>, wanted: readonly string[]): Design {
  const list = list_of(design);
  const pieces = wanted.filter((id, i) => PIECE_IDS.includes(id) && wanted.indexOf(id) === i);
  for (const f of FIXED_PIECES) if (!pieces.includes(f)) pieces.unshift(f);
  // The playing chip in the top row shows only while the media widget's compact size is listed.
  const media_listed = list.some((x) => x.id === "media" && x.size === "compact");
  const chip_shown = media_listed && view_shown(list, "media", "compact", "chip");
  const compact: WidgetItem[] = pieces.map((id, i) => {
    const it: WidgetItem = { id, size: "compact", slot: slot_at(pieces, i) };
    if (id === "media" && !chip_shown) it.view = "strip";
    return it;
  });
  if (!pieces.includes("media") && media_listed)
    compact.push({ id: "media", size: "compact", view: chip_shown ? "chip" : "none" });
  const large = list.filter((x) => x.size === "large");
  return { ...design, topWidgets: clean_widgets([...compact, ...large]) };
}

export type Said = { design: Design; say: string } | { design: null; say: string };

/** Moves a piece one place (-1 left, +1 right); at an end, says so and changes nothing. */
export function move_piece(design: Readonly<Design>, id: string, by: -1 | 1): Said {
  const pieces = closed_pieces(design);
  const at = pieces.indexOf(id);
  if (at < 0) return { design: null, say: "" };
  const to = at + by;
  if (to < 0) return { design: null, say: `${piece_name(id)} is at the left end.` };
  if (to >= pieces.length) return { design: null, say: `${piece_name(id)} is at the right end.` };
  pieces.splice(at, 1);
  pieces.splice(to, 0, id);
  return { design: set_pieces(design, pieces), say: `${piece_name(id)} moved ${by < 0 ? "left" : "right"}.` };
}

/** Puts a piece at `place` (an index among the other pieces); a new piece is added there. */
export function place_piece(design: Readonly<Design>, id: string, place: number): Design {
  const pieces = closed_pieces(design).filter((p) => p !== id);
  pieces.splice(Math.max(0, Math.min(place, pieces.length)), 0, id);
  return set_pieces(design, pieces);
}

export function remove_piece(design: Readonly<Design>, id: string): Said {
  if (FIXED_PIECES.has(id)) return { design: null, say: `${piece_name(id)} is always on the closed vask.` };
  const pieces = closed_pieces(design);
  if (!pieces.includes(id)) return { design: null, say: "" };
  return {
    design: set_pieces(
      design,
      pieces.filter((p) => p !== id),
    ),
    say: `${piece_name(id)} left the closed vask.`,
  };
}

/** Why a free piece cannot be added now, or null when it can. */
export function cannot_add(design: Readonly<Design>, id: string): string | null {
  const pieces = closed_pieces(design);
  if (pieces.includes(id)) return "Already on the closed vask.";
  if (pieces.length >= MAX_PIECES) return `The closed vask holds ${MAX_PIECES} pieces. Take one off first.`;
  return null;
}

/** The pieces not on the closed vask, in catalogue order, optionally of one topic. */
export function free_pieces(design: Readonly<Design>, topic: string | null = null): string[] {
  const on = closed_pieces(design);
  return PIECE_IDS.filter((id) => !on.includes(id) && (topic === null || piece_topic(id) === topic));
}

/**
 * Where a dragged piece lands: the number of other pieces whose centre lies before the pointer.
 * `centres` are the other pieces' centres along the row.
 */
export function drop_place(centres: readonly number[], pointer: number): number {
  return centres.filter((c) => c < pointer).length;
}

/** Whether a point lies in the row's box grown by `grow` pixels on every side. */
export function in_drop_zone(
  box: { left: number; top: number; right: number; bottom: number },
  x: number,
  y: number,
  grow = 16,
): boolean {
  return x >= box.left - grow && x <= box.right + grow && y >= box.top - grow && y <= box.bottom + grow;
}

// ---- layouts ----------------------------------------------------------------------------

export function apply_layout(design: Readonly<Design>, layout: Layout): Design {
  const next = set_pieces(design, layout.pieces);
  if (layout.needs !== undefined) next.closedNeeds = layout.needs;
  return next;
}

export function apply_own_layout(design: Readonly<Design>, layout: OwnLayout): Design {
  return set_pieces(
    design,
    layout.pieces.map((p) => p.id),
  );
}

/** Which layout (built-in id or "own:<name>") the closed vask shows now, or null. */
export function current_layout(design: Readonly<Design>): string | null {
  const now = closed_pieces(design).join();
  const own = own_layouts(design.tabLayouts).find((l) => l.pieces.map((p) => p.id).join() === now);
  if (own) return `own:${own.name}`;
  const needs = design.closedNeeds === true;
  const built = BUILT_IN_LAYOUTS.find((l) => l.pieces.join() === now && (l.needs === undefined || l.needs === needs));
  return built ? built.id : null;
}

const SLOT_NAMES = new Set(["left", "centre", "right"]);

/** The stored own layouts, cleaned: well-formed entries only, names unique ignoring case, at most 12. */
export function own_layouts(value: unknown): OwnLayout[] {
  const out: OwnLayout[] = [];
  for (const raw of Array.isArray(value) ? value : []) {
    if (out.length >= MAX_OWN_LAYOUTS) break;
    if (typeof raw !== "object" || raw === null) continue;
    const r = raw as Record<string, unknown>;
    if (typeof r.name !== "string") continue;
    const name = r.name.trim().slice(0, MAX_LAYOUT_NAME);
    if (!name || out.some((l) => same_name(l.name, name))) continue;
    const pieces: OwnPiece[] = [];
    for (const p of Array.isArray(r.pieces) ? r.pieces : []) {
      if (typeof p !== "object" || p === null) continue;
      const q = p as Record<string, unknown>;
      if (typeof q.id !== "string" || !PIECE_IDS.includes(q.id) || pieces.some((x) => x.id === q.id)) continue;
      const slot = typeof q.slot === "string" && SLOT_NAMES.has(q.slot) ? (q.slot as Slot) : "centre";
      pieces.push({ id: q.id, slot });
    }
    out.push({ name, pieces });
  }
  return out;
}

function same_name(a: string, b: string): boolean {
  return a.toLocaleLowerCase() === b.toLocaleLowerCase();
}

/** The closed vask's pieces with their slots, as an own layout keeps them. */
export function pieces_with_slots(design: Readonly<Design>): OwnPiece[] {
  const pieces = closed_pieces(design);
  return pieces.map((id, i) => ({ id, slot: slot_at(pieces, i) }));
}

function name_refusal(layouts: OwnLayout[], name: string, except: string | null): string | null {
  if (!name) return "Type a name first.";
  if (name.length > MAX_LAYOUT_NAME) return `A name has at most ${MAX_LAYOUT_NAME} characters.`;
  const clash = layouts.find((l) => same_name(l.name, name) && (except === null || !same_name(l.name, except)));
  if (clash) return `You already have a layout named ${clash.name}.`;
  return null;
}

/** Saves the closed vask as a new own layout named `name`. */
export function save_layout(design: Readonly<Design>, raw_name: string): Said {
  const layouts = own_layouts(design.tabLayouts);
  const name = raw_name.trim();
  const refused = name_refusal(layouts, name, null);
  if (refused) return { design: null, say: refused };
  if (layouts.length >= MAX_OWN_LAYOUTS)
    return { design: null, say: `You have ${MAX_OWN_LAYOUTS} layouts. Remove one first.` };
  const next = [...layouts, { name, pieces: pieces_with_slots(design) }];
  return { design: { ...design, tabLayouts: next }, say: `Saved as ${name}.` };
}

export function rename_layout(design: Readonly<Design>, old_name: string, raw_name: string): Said {
  const layouts = own_layouts(design.tabLayouts);
  const name = raw_name.trim();
  const at = layouts.findIndex((l) => l.name === old_name);
  if (at < 0) return { design: null, say: "" };
  const refused = name_refusal(layouts, name, old_name);
  if (refused) return { design: null, say: refused };
  const next = layouts.map((l, i) => (i === at ? { ...l, name } : l));
  return { design: { ...design, tabLayouts: next }, say: `Renamed to ${name}.` };
}

export function remove_layout(design: Readonly<Design>, name: string): Said {
  const layouts = own_layouts(design.tabLayouts);
  if (!layouts.some((l) => l.name === name)) return { design: null, say: "" };
  const next = layouts.filter((l) => l.name !== name);
  const out: Design = { ...design };
  if (next.length > 0) out.tabLayouts = next;
  else delete out.tabLayouts;
  return { design: out, say: `${name} removed from your layouts.` };
}
