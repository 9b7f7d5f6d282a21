// The Design tab's side of the window messages with the framed designer, and the warm-up frame's
// timing.
import type { TabId } from "./tab_api";

export type DesignerMessage =
  { kind: "back" } | { kind: "quit" } | { kind: "keep" } | { kind: "dirty"; dirty: boolean } | { kind: "ahead-done" };

/** A message from the designer's frame read with a type check; null for anything else. */
export function read_designer_message(data: unknown): DesignerMessage | null {
  if (data === "workshop-back") return { kind: "back" };
  if (data === "workshop-quit") return { kind: "quit" };
  if (data === "gallery-ahead-done") return { kind: "ahead-done" };
  if (data && typeof data === "object" && !Array.isArray(data)) {
    const d = data as Record<string, unknown>;
    if (typeof d.wsDirty === "boolean") return { kind: "dirty", dirty: d.wsDirty };
    if ("wsKeep" in d) return { kind: "keep" };
  }
  return null;
}

/** Where "workshop-back" goes: the tab the user asked for, else the last other tab shown. */
export function tab_after_designer(asked: TabId | null, last_other: TabId | null): TabId {
  if (asked && asked !== "design") return asked;
  return last_other && last_other !== "design" ? last_other : "general";
}

/** How long the warm-up frame may stay after it was added `elapsed` ms after the page started. */
export function ahead_limit(elapsed: number): number {
  return Math.max(600, 1500 - elapsed);
}
