// The designer's designs: the design keys taken out of a configuration, the draft the preview
// frames read, whether two designs differ, and what Done saves. Everything here is pure.
import { store_widgets, widgets_of } from "../shared/models/widgets";
import type { Design } from "./step_api";

/** The keys of `config.json` the designer edits and saves; nothing else is ever written. */
export const DESIGN_KEYS: readonly string[] = [
  "main",
  "secondary",
  "dockTemplate",
  "dockExtra",
  "dockOff",
  "widgetOrder",
  "style",
  "topStyle",
  "icons",
  "size",
  "accent",
  "accentWall",
  "accentPick",
  "off",
  "on",
  "dockEdge",
  "dockAlign",
  "iconPack",
  "acrylic",
  "spacing",
  "shape",
  "topShape",
  "startButton",
  "showDesktop",
  "taskView",
  "vdesk",
  "top",
  "clock24",
  "invisibleTone",
  "panelSize",
  "iconTone",
  "topWidgets",
  "topRow",
  "closedQuiet",
  "closedNeeds",
  "topSides",
  "tabLayouts",
  "topStacks",
  "tabLooks",
];

/** The page's own field of a working design: never saved, never a change. */
export const PRIVATE_KEY = "onceKept";

export type Template = "apps" | "media" | "balanced";
export const TEMPLATES: readonly Template[] = ["apps", "media", "balanced"];

function deep_copy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

function is_object(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

/** Deep copies of the design keys the configuration defines; `iconTone` follows a tone-like `icons`. */
export function take_design(config: unknown): Design {
  const src = is_object(config) ? config : {};
  const out: Design = {};
  for (const key of DESIGN_KEYS) if (src[key] !== undefined) out[key] = deep_copy(src[key]);
  if (out.iconTone === undefined && (out.icons === "mono" || out.icons === "tinted")) out.iconTone = out.icons;
  return out;
}

/** The dock template a design stands for: "ai" reads as "apps", anything unknown as "apps". */
export function effective_template(design: Readonly<Design>): Template {
  const t = design.dockTemplate;
  return TEMPLATES.includes(t as Template) ? (t as Template) : "apps";
}

/**
 * The configuration the preview frames are given: the full configuration with the design's
 * keys laid over it (keys the design lacks are taken out, the private field never shows).
 */
export function draft_of(config: Readonly<Record<string, unknown>>, design: Readonly<Design>): Record<string, unknown> {
  const out: Record<string, unknown> = { ...config };
  for (const key of DESIGN_KEYS) {
    if (design[key] === undefined) delete out[key];
    else out[key] = design[key];
  }
  return out;
}

/** The design as one comparable text, without the private field. */
export function design_text(design: Readonly<Design>): string {
  const out: Record<string, unknown> = {};
  for (const key of DESIGN_KEYS) if (design[key] !== undefined) out[key] = design[key];
  return JSON.stringify(out);
}

export function same_design(a: Readonly<Design>, b: Readonly<Design>): boolean {
  return design_text(a) === design_text(b);
}

// ---- dock widgets ---------------------------------------------------------------------------

/** The widgets each template puts on the dock. */
export const TEMPLATE_WIDGETS: Record<Template, readonly string[]> = {
  apps: [],
  media: ["media"],
  balanced: ["media", "meeting"],
};

function names(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
}

/** The widgets on the dock, in order: the template's and `dockExtra`, minus `dockOff`, as `widgetOrder` puts them. */
export function dock_widgets(design: Readonly<Design>): string[] {
  const off = new Set(names(design.dockOff));
  const list: string[] = [];
  for (const id of [...TEMPLATE_WIDGETS[effective_template(design)], ...names(design.dockExtra)])
    if (!off.has(id) && !list.includes(id)) list.push(id);
  const order = names(design.widgetOrder);
  const rank = (id: string) => {
    const i = order.indexOf(id);
    return i < 0 ? order.length + list.indexOf(id) : i;
  };
  return [...list].sort((a, b) => rank(a) - rank(b));
}

/** The design with exactly `list` on the dock, in that order. */
export function with_dock_widgets(design: Readonly<Design>, list: readonly string[]): Design {
  const base = TEMPLATE_WIDGETS[effective_template(design)];
  const out: Design = { ...design };
  out.dockExtra = list.filter((id) => !base.includes(id));
  out.dockOff = base.filter((id) => !list.includes(id));
  out.widgetOrder = [...list];
  return out;
}

// ---- Done -----------------------------------------------------------------------------------

function focus_off(off: unknown, top_widgets: unknown): boolean {
  if (names(off).includes("t-focus")) return true;
  return Array.isArray(top_widgets) && !top_widgets.some((w) => is_object(w) && w.id === "focus");
}

/**
 * The keys Done saves, going from `baseline` to `working`: every changed design key (a key the
 * working design dropped as null), `dockTemplate` always, the `off` and `on` that follow from a
 * changed widget list, and `focus` false when the focus widget is off.
 */
export function design_changes(baseline: Readonly<Design>, working: Readonly<Design>): Record<string, unknown> {
  const next: Record<string, unknown> = { ...working };
  delete next[PRIVATE_KEY];
  next.dockTemplate = effective_template(working);
  const changes: Record<string, unknown> = {};
  for (const key of DESIGN_KEYS) {
    const now = next[key];
    if (now === undefined) {
      if (baseline[key] !== undefined) changes[key] = null;
      continue;
    }
    if (key !== "dockTemplate" && JSON.stringify(now) === JSON.stringify(baseline[key])) continue;
    changes[key] = now;
  }
  const widgets_changed = "topWidgets" in changes;
  if (widgets_changed && !("off" in changes) && !("on" in changes) && Array.isArray(working.topWidgets)) {
    const stored = store_widgets(working, widgets_of(working));
    changes.off = stored.off;
    changes.on = stored.on;
  } else {
    const now_on_dock = new Set(dock_widgets(working));
    const dropped = dock_widgets(baseline).filter((id) => !now_on_dock.has(id));
    const off = names("off" in changes ? changes.off : working.off);
    if (dropped.length > 0 && off.some((n) => dropped.includes(n)))
      changes.off = off.filter((n) => !dropped.includes(n));
  }
  // Only a change switches the focus widget off: an unchanged list leaves `focus` alone.
  if (("off" in changes || "topWidgets" in changes) && focus_off(changes.off ?? working.off, working.topWidgets))
    changes.focus = false;
  return changes;
}
