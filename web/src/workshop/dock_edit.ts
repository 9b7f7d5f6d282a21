// What the dock step does to the working design, with the line it writes into the toast. Every
// operation is pure: it takes a design and answers the next design (the same object when nothing
// changes) and the text to show.
import {
  type AppEntry,
  type MainItem,
  is_folder,
  is_pinned_main,
  normalise_config,
  pin,
  unpin,
} from "../shared/models/dock_entries";
import { type WidgetItem, DEFAULT_WIDGETS, clean_widgets, widgets_of } from "../shared/models/widgets";
import { dock_widgets, with_dock_widgets } from "./design";
import { place_in, step_place } from "./dock_drag";
import type { Design } from "./step_api";

export interface Edit {
  design: Design;
  text: string;
}

export interface DockWidget {
  id: string;
  name: string;
  line: string;
}

export const DOCK_WIDGETS: readonly DockWidget[] = [
  { id: "media", name: "Now playing", line: "Track, cover and play button" },
  { id: "meeting", name: "Next meeting", line: "Today's next meeting, with Join" },
  { id: "weather", name: "Weather", line: "Temperature and sky" },
  { id: "timer", name: "Timer", line: "Minutes left on a timer" },
  { id: "battery", name: "Battery", line: "Percent and charging, laptops only" },
  { id: "lang", name: "Keyboard layout", line: "Current layout, click to switch (2+ layouts)" },
  { id: "copilot", name: "Copilot", line: "Opens the Copilot app, if installed" },
];

export function widget_name(id: string): string {
  return DOCK_WIDGETS.find((w) => w.id === id)?.name ?? id;
}

/** The pinned apps and folders of a design, in dock order. */
export function pinned_of(design: Readonly<Design>): MainItem[] {
  return normalise_config({ main: design.main }).main as MainItem[];
}

export function item_name(item: MainItem): string {
  return is_folder(item) ? item.group : item.name;
}

/** Pins the app at the end of the dock, or unpins it when it is pinned. */
export function toggle_pin(design: Readonly<Design>, app: AppEntry): Edit {
  const cfg = { ...design, main: pinned_of(design) };
  if (is_pinned_main(cfg, app)) {
    const next = unpin(cfg, app);
    return { design: { ...design, main: next.main }, text: `${app.name} unpinned.` };
  }
  const next = pin(cfg, app, "main");
  return { design: { ...design, main: next.main }, text: `${app.name} pinned.` };
}

/** The words for an item that now stands at `to` of `count`. */
function place_words(name: string, to: number, count: number, first: string, last: string): string {
  if (to === 0) return `${name}${first}`;
  if (to === count - 1) return `${name}${last}`;
  return `${name} moved to place ${to + 1} of ${count}.`;
}

export type MoveWords = "dock" | "widgets" | "preview";

const ENDS: Record<MoveWords, [string, string]> = {
  dock: [" is first on the dock.", " is last on the dock."],
  widgets: [" is the first widget.", " is the last widget."],
  preview: [" is first.", " is last."],
};

/** Moves the pinned item at `index` one place; at an end the design stays and the text says so. */
export function move_pinned(design: Readonly<Design>, index: number, dir: -1 | 1, words: MoveWords = "dock"): Edit {
  const main = pinned_of(design);
  const item = main[index];
  if (!item) return { design: design as Design, text: "" };
  const [first, last] = ENDS[words];
  const to = step_place(index, main.length, dir);
  if (to === null) return { design: design as Design, text: `${item_name(item)}${dir < 0 ? first : last}` };
  const next = [...main];
  next.splice(index, 1);
  next.splice(to, 0, item);
  return { design: { ...design, main: next }, text: place_words(item_name(item), to, main.length, first, last) };
}

/** Moves the dock widget at `index` one place. */
export function move_widget(design: Readonly<Design>, index: number, dir: -1 | 1, words: MoveWords = "widgets"): Edit {
  const list = dock_widgets(design);
  const id = list[index];
  if (id === undefined) return { design: design as Design, text: "" };
  const [first, last] = ENDS[words];
  const to = step_place(index, list.length, dir);
  if (to === null) return { design: design as Design, text: `${widget_name(id)}${dir < 0 ? first : last}` };
  const next = place_in(list, id, to, (a, b) => a === b);
  return { design: with_dock_widgets(design, next), text: place_words(widget_name(id), to, list.length, first, last) };
}

/** Adds the widget at the end of the dock's widgets, or takes it off. */
export function toggle_widget(design: Readonly<Design>, id: string): Edit {
  const list = dock_widgets(design);
  if (list.includes(id))
    return {
      design: with_dock_widgets(
        design,
        list.filter((x) => x !== id),
      ),
      text: `${widget_name(id)} removed from the dock.`,
    };
  return { design: with_dock_widgets(design, [...list, id]), text: `${widget_name(id)} added to the dock.` };
}

/** Places a pinned app (or a new one) at `place` among the pinned items. */
export function place_app(design: Readonly<Design>, app: AppEntry, place: number): Edit {
  const main = pinned_of(design);
  const same = (a: MainItem, b: MainItem) =>
    !is_folder(a) && !is_folder(b) ? a.path.toLowerCase() === b.path.toLowerCase() : a === b;
  const had = main.some((m) => same(m, app));
  const existing = main.find((m) => same(m, app)) ?? app;
  return {
    design: { ...design, main: place_in(main, existing, place, same) },
    text: had ? `${app.name} moved.` : `${app.name} added to the dock.`,
  };
}

/** Places a folder (found by name) at `place`. */
export function place_folder(design: Readonly<Design>, index: number, place: number): Edit {
  const main = pinned_of(design);
  const item = main[index];
  if (!item) return { design: design as Design, text: "" };
  return {
    design: { ...design, main: place_in(main, item, place, (a, b) => a === b) },
    text: `${item_name(item)} moved.`,
  };
}

export function place_widget(design: Readonly<Design>, id: string, place: number): Edit {
  const list = dock_widgets(design);
  const had = list.includes(id);
  return {
    design: with_dock_widgets(
      design,
      place_in(list, id, place, (a, b) => a === b),
    ),
    text: had ? `${widget_name(id)} moved.` : `${widget_name(id)} added to the dock.`,
  };
}

export function remove_pinned(design: Readonly<Design>, index: number): Edit {
  const main = pinned_of(design);
  const item = main[index];
  if (!item) return { design: design as Design, text: "" };
  return {
    design: { ...design, main: main.filter((_, i) => i !== index) },
    text: `${item_name(item)} removed from the dock.`,
  };
}

export function remove_widget(design: Readonly<Design>, id: string): Edit {
  return {
    design: with_dock_widgets(
      design,
      dock_widgets(design).filter((x) => x !== id),
    ),
    text: `${widget_name(id)} removed from the dock.`,
  };
}

// ---- "Show them once" -----------------------------------------------------------------------

/** The vask widget that shows what each dock widget shows. */
const VASK_TWIN: Record<string, string> = {
  media: "media",
  meeting: "meet",
  weather: "weather",
  timer: "timer",
  battery: "battery",
  lang: "lang",
};

interface Kept {
  index: number;
  item: WidgetItem;
}

/** The vask widgets that the dock's widgets also show. */
export function shared_twins(design: Readonly<Design>): string[] {
  return dock_widgets(design).flatMap((id) => (VASK_TWIN[id] ? [VASK_TWIN[id]] : []));
}

/** Whether the vask shows none of what the dock shows (the switch is on). */
export function shown_once(design: Readonly<Design>): boolean {
  const twins = shared_twins(design);
  if (twins.length === 0) return false;
  return !widgets_of(design).some((w) => twins.includes(w.id) && w.view !== "none");
}

function read_kept(v: unknown): Kept[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((k) => {
    if (typeof k !== "object" || k === null) return [];
    const r = k as Record<string, unknown>;
    const item = clean_widgets([r.item]).find((w) => w.id !== "clock");
    return typeof r.index === "number" && Number.isInteger(r.index) && item ? [{ index: r.index, item }] : [];
  });
}

/** Switches "Show them once": hides the dock's widgets from the vask, or puts them back. */
export function show_once(design: Readonly<Design>, on: boolean): Edit {
  const twins = shared_twins(design);
  const list = widgets_of(design);
  const out: Design = { ...design };
  if (on) {
    const kept: Kept[] = [];
    list.forEach((item, index) => {
      if (twins.includes(item.id)) kept.push({ index, item });
    });
    out.topWidgets = list.filter((w) => !twins.includes(w.id));
    out.onceKept = kept;
    return { design: out, text: "The vask no longer shows what the dock shows." };
  }
  const next = [...list];
  const kept = read_kept(design.onceKept).sort((a, b) => a.index - b.index);
  for (const k of kept) next.splice(Math.min(k.index, next.length), 0, k.item);
  for (const id of twins) {
    if (next.some((w) => w.id === id)) continue;
    const defaults = DEFAULT_WIDGETS.filter((w) => w.id === id);
    next.push(...(defaults.length > 0 ? defaults : [{ id, size: "compact" as const }]));
  }
  out.topWidgets = clean_widgets(next);
  delete out.onceKept;
  return { design: out, text: "The vask shows its widgets again." };
}
