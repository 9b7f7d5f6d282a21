// The drop cue: files dragged over the page turn the closed island into "Drop here to hold";
// the native drag-zone word shows its smaller "peek" form.
import type { VaskContext } from "./context";
import type { DropState } from "./placement";

export interface DropCue {
  state(): DropState;
}

export function mount_drop(ctx: VaskContext, island: HTMLElement, cue: HTMLElement): DropCue {
  let drop: DropState = "none";
  const set = (next: DropState) => {
    if (drop === next) return;
    drop = next;
    cue.hidden = next === "none";
    island.dataset.drop = next;
    ctx.lay_out();
  };
  document.addEventListener("dragenter", (e) => {
    if (e.dataTransfer?.types.includes("Files")) set("dragging");
  });
  document.addEventListener("dragover", (e) => {
    if (drop !== "none") e.preventDefault();
  });
  document.addEventListener("dragleave", (e) => {
    if (e.relatedTarget === null) set("none");
  });
  document.addEventListener("drop", () => set("none"));
  ctx.listen("drag-zone", (p) => set(p === true ? "peek" : "none"), true);
  return { state: () => drop };
}
