// The top row's chips follow the widget list: a chip whose views are all switched off leaves
// the row (marked "off"), whatever its own module shows; the microphone chip and the compact
// now-playing chip stay until they are listed with view "none". Each chip names the views it
// draws in `data-view` ("id/size/view" keys separated by spaces).
import { has_size, view_shown, widgets_of, type Size, type WidgetItem } from "../shared/models/widgets";
import type { VaskContext, VaskModule } from "./context";

/** Whether the list shows the view named by `key` ("id/size/view"; an empty view: the widget size). */
export function key_shown(list: WidgetItem[], key: string): boolean {
  const [id = "", size = "", view = ""] = key.split("/");
  if (size !== "compact" && size !== "large") return false;
  if (view === "") return has_size(list, id, size as Size);
  return view_shown(list, id, size as Size, view);
}

/** Marks the chips of `row` whose views the configuration does not show. */
export function mark_row_chips(row: HTMLElement, list: WidgetItem[]): void {
  for (const chip of row.children) {
    const keys = (chip as HTMLElement).dataset.view?.split(" ").filter(Boolean) ?? [];
    if (keys.length === 0) continue;
    chip.classList.toggle("off", !keys.some((k) => key_shown(list, k)));
  }
}

export function mount_row_chips(ctx: VaskContext, row: HTMLElement): VaskModule {
  const draw = () => {
    mark_row_chips(row, widgets_of({ ...ctx.config() }));
    ctx.lay_out();
  };
  return { on_config: draw };
}
