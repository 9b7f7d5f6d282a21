// The language chip in the dock's trail: the keyboard layout of the window being typed into
// (`kb_layout` once, then every `kblayout` event), shown only with two layouts or more. A click
// asks that window for its next layout (`kb_next`) and reads the layout again 350 ms later; a
// right-click opens the keyboard settings.

import { call, listen } from "../shared/core";
import { launch_item } from "../shared/launch";
import { type KbLayout, layout_label, read_layout } from "../shared/models/kb_layout";
import { type DockPage, place_in } from "./page";

export const REREAD_MS = 350;

export function mount_lang_chip(page: DockPage): void {
  const chip = document.createElement("button");
  chip.type = "button";
  chip.className = "lang-chip";
  let layout: KbLayout | null = null;

  function draw(): void {
    if (!layout || layout.count < 2) {
      chip.remove();
      page.lay_out();
      return;
    }
    chip.textContent = layout.short;
    chip.setAttribute("aria-label", layout_label(layout));
    place_in(page.el.trail, chip, 2.5);
    page.lay_out();
  }
  const take = (v: unknown): void => {
    const next = read_layout(v);
    if (next) layout = next;
    draw();
  };
  const read = (): void => void call("kb_layout").then(take, page.fail("kb_layout"));

  chip.addEventListener("click", () => {
    call("kb_next").catch(page.fail("kb_next"));
    setTimeout(read, REREAD_MS);
  });
  chip.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    void launch_item("ms-settings:keyboard");
  });
  void listen<unknown>("kblayout", (e) => take(e.payload));
  read();
}
