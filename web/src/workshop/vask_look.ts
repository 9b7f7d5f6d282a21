// The vask's look choices in the designer: its colour (`topStyle`), the accent palette
// (`accentPick`, Auto clears it), its shape (`topShape`) and whether it shows (`top`).
import { normalize_colour } from "../shared/colour";
import type { Design } from "./step_api";

export const VASK_STYLES: ReadonlyArray<[string, string]> = [
  ["white", "White"],
  ["black", "Black"],
  ["midnight", "Midnight"],
  ["paper", "Paper"],
];

export const ACCENTS: ReadonlyArray<[string, string]> = [
  ["Red", "#d10f3f"],
  ["Orange", "#e0662a"],
  ["Green", "#2f9e5a"],
  ["Teal", "#0f9b8e"],
  ["Blue", "#2b8fd6"],
  ["Blue-purple", "#9c96f8"],
  ["Violet", "#a557d6"],
  ["Pink", "#d6418f"],
  ["White", "#ffffff"],
];
export const CUSTOM_START = "#9c96f8";
export const AUTO_TITLE = "Auto: red on light looks, blue-purple on dark looks";
export const ACCENT_TITLE = "Accent: today, the calendar dots and focus rings";

export const SHAPES: ReadonlyArray<{ id: string; name: string; line: string; toast: string }> = [
  {
    id: "capsule",
    name: "Floating",
    line: "One floating pill, a little under the top of the screen",
    toast: "Floating vask.",
  },
  {
    id: "attached",
    name: "Attached",
    line: "Joined to the top edge of the screen",
    toast: "Attached to the top edge.",
  },
];

/** The vask style in force: its own, else the dock style when that is a vask colour or invisible. */
export function vask_style(design: Readonly<Design>): string {
  const own = design.topStyle;
  if (typeof own === "string" && VASK_STYLES.some(([k]) => k === own)) return own;
  const dock = design.style === "glass" ? "white" : design.style === "frost" ? "midnight" : design.style;
  if (dock === "invisible" || VASK_STYLES.some(([k]) => k === dock)) return dock as string;
  return "white";
}

/** The colour Auto gives a look. */
export function auto_accent(style: string): string {
  if (style === "paper") return "#c4281c";
  if (style === "midnight" || style === "black") return "#9c96f8";
  return "#d10f3f";
}

/** The colour the accent dot shows: the pick, else the look's automatic colour. */
export function accent_dot(design: Readonly<Design>): string {
  return normalize_colour(design.accentPick) ?? auto_accent(vask_style(design));
}

export function with_accent(design: Readonly<Design>, colour: string | null): Design {
  const out: Design = { ...design };
  const c = normalize_colour(colour);
  if (c) out.accentPick = c;
  else delete out.accentPick;
  return out;
}

export function vask_shape(design: Readonly<Design>): string {
  return design.topShape === "attached" ? "attached" : "capsule";
}

export function vask_shown(design: Readonly<Design>): boolean {
  return design.top !== false;
}
