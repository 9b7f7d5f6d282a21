// What a studio frame is shown: the working design stripped of everything personal or beside the
// point, with a widget list that shows exactly the view being pictured. Also the look signature:
// the keys whose change makes every picture out of date.
import {
  CARDS_MAX_WIDTH,
  PER_CARD,
  STACK_ITEMS,
  cards_width,
  set_view,
  set_widget,
  stacks,
} from "../shared/models/widgets";
import { normalize_colour } from "../shared/colour";
import type { Design } from "./step_api";
import { ai_on, gallery_views, list_of, sides_of, stacks_of, switched, type GalleryView } from "./vask_rules";

/** Keys a studio frame never gets. */
export const STUDIO_DROPPED_KEYS: readonly string[] = [
  "main",
  "secondary",
  "dockExtra",
  "dockOff",
  "widgetOrder",
  "worldClocks",
  "pomo",
  "pomoDone",
  "topStacks",
  "taskbarApps",
];

/** A key whose name holds one of these (in any letter case) never reaches a studio frame. */
export const STUDIO_DROPPED_PARTS: readonly string[] = [
  "link",
  "key",
  "token",
  "secret",
  "city",
  "name",
  "mail",
  "note",
  "alarm",
];

export function studio_drops(key: string): boolean {
  if (STUDIO_DROPPED_KEYS.includes(key)) return true;
  const lower = key.toLowerCase();
  return STUDIO_DROPPED_PARTS.some((p) => lower.includes(p));
}

/** The design without the keys a studio frame never gets. */
export function stripped(design: Readonly<Design>): Design {
  const out: Design = {};
  for (const [k, v] of Object.entries(design)) if (!studio_drops(k)) out[k] = v;
  return out;
}

/** Takes a card layer off: every view that makes it. */
function layer_off(design: Design, layer: string): Design {
  let list = list_of(design);
  if (layer === "use") {
    list = set_view(set_view(list, "ai", "large", "card", false), "ai", "large", "bars", false);
  } else {
    const entry = STACK_ITEMS.find(([k]) => k === layer);
    if (!entry) return design;
    const [, id, views] = entry;
    for (const view of views) list = set_view(list, id, "large", view, false);
  }
  return { ...design, topWidgets: list };
}

function layer_fits(design: Readonly<Design>): boolean {
  const list = list_of(design);
  const st = stacks(list, ai_on(list), sides_of(design));
  return st.left.length <= PER_CARD && st.right.length <= PER_CARD && cards_width(st) <= CARDS_MAX_WIDTH;
}

/** The widget list and sides that show the view (for a layer view, making room in its card). */
function showing(design: Readonly<Design>, v: GalleryView): Design {
  let out = switched(design, v, true);
  if (v.layer) {
    const st = stacks_of(out);
    const side = st.left.includes(v.layer) ? "left" : "right";
    for (let i = 0; i < 8 && !layer_fits(out); i++) {
      const other = stacks_of(out)[side].find((k) => k !== v.layer);
      if (other === undefined) break;
      out = layer_off(out, other);
    }
  }
  if (v.place === "chip") {
    let list = list_of(out);
    if (!(v.id === "mic" && v.size === "large")) list = set_widget(list, "mic", "large", false);
    if (!(v.id === "media" && v.size === "compact")) list = set_view(list, "media", "compact", "chip", false);
    out = { ...out, topWidgets: list };
    // The page cuts the chips its header has no room for (beside its buttons): only the clock
    // stays beside the pictured chip.
    for (const u of gallery_views())
      if (u.place === "chip" && u.size === "large" && u.id !== "clock" && u.key !== v.key)
        out = switched(out, u, false);
    // The plan-reset countdown stands in the row too whenever the reset widget is on.
    out = { ...out, topWidgets: set_widget(list_of(out), "reset", "large", false) };
  }
  return out;
}

/** The design a studio frame shows to picture `v`. */
export function studio_design(design: Readonly<Design>, v: GalleryView): Design {
  const shown = showing(design, v);
  const out = stripped(shown);
  out.topWidgets = list_of(shown);
  out.focus = true;
  out.off = [];
  out.on = ["t-timer"];
  out.top = true;
  return out;
}

/** The keys whose change redraws every picture. */
export const LOOK_KEYS = [
  "accentWall",
  "invisibleTone",
  "clock24",
  "icons",
  "iconTone",
  "size",
  "topStyle",
  "panelSize",
] as const;

function part(value: unknown): string {
  if (value === undefined || value === null) return "";
  return typeof value === "string" ? value : JSON.stringify(value);
}

/** The accent in force: the vask's own pick, else the dock's accent, else "auto". */
export function effective_accent(design: Readonly<Design>): string {
  return normalize_colour(design.accentPick) ?? normalize_colour(design.accent) ?? "auto";
}

/** The look signature: the dock style, the effective accent and the look keys, joined by "|". */
export function look_signature(design: Readonly<Design>): string {
  return [part(design.style), effective_accent(design), ...LOOK_KEYS.map((k) => part(design[k]))].join("|");
}

/** The view's part of a cache key: its key, and for card views the state of its card. */
export function view_cache_part(design: Readonly<Design>, v: GalleryView): string {
  if (!v.layer) return v.key;
  const st = stacks_of(showing(design, v));
  const side = st.left.includes(v.layer) ? "left" : "right";
  return `${v.key}|${side}:${st[side].join(",")}`;
}
