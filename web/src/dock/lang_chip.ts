// The Keyboard layout widget among the dock's widgets, while the design puts "lang" on the dock:
// the layout of the window being typed into (`kb_layout` when first wanted, then every
// `kblayout` event), drawn only with two layouts or more. A click asks that window for its next
// layout (`kb_next`) and reads the layout again 350 ms later; a right-click opens the keyboard
// settings.

import { call, listen } from "../shared/core";
import { launch_item } from "../shared/launch";
import { type KbLayout, layout_label, read_layout } from "../shared/models/kb_layout";
import type { DockPage } from "./page";
import type { DockWidgets } from "./widgets";

export const REREAD_MS = 350;

export function mount_lang_chip(page: DockPage, widgets: DockWidgets): void {
  const chip = document.createElement("button");
  chip.type = "button";
  chip.className = "widget lang";
  // undefined: not asked yet.
  let layout: KbLayout | null | undefined;

  const read = (): void => void call("kb_layout").then(take, page.fail("kb_layout"));
  const redraw = widgets.add("lang", () => {
    if (layout === undefined) {
      layout = null;
      read();
    }
    if (!layout || layout.count < 2) return null;
    chip.textContent = layout.short;
    chip.setAttribute("aria-label", layout_label(layout));
    chip.title = layout_label(layout);
    return chip;
  });
  function take(v: unknown): void {
    const next = read_layout(v);
    if (next) layout = next;
    redraw();
  }

  chip.addEventListener("click", () => {
    call("kb_next").catch(page.fail("kb_next"));
    setTimeout(read, REREAD_MS);
  });
  chip.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    void launch_item("ms-settings:keyboard");
  });
  void listen<unknown>("kblayout", (e) => take(e.payload));
}
