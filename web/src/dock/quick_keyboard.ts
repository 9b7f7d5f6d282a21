// The quick-settings grid's touch keyboard tile, shown when `quickExtra` lists "keyboard": a
// click hides the panel and shows or hides the on-screen keyboard (`touch_keyboard`); a false
// answer, or a right-click, opens the typing settings.
import { call } from "../shared/core";
import { launch_item } from "../shared/launch";
import type { DockPage } from "./page";
import type { QuickGrid } from "./quick_grid";

const TYPING = "ms-settings:typing";

export function mount_quick_keyboard(page: DockPage, grid: QuickGrid): HTMLButtonElement {
  const tile = document.createElement("button");
  tile.type = "button";
  tile.className = "qtile q-keyboard";
  tile.title = "The on-screen keyboard. Right-click for typing settings";
  const name = document.createElement("span");
  name.className = "qname";
  name.textContent = "Touch keyboard";
  const sub = document.createElement("span");
  sub.className = "qsub";
  sub.textContent = "Show or hide";
  tile.append(name, sub);
  // Among the tiles, before the brightness slider and the touch offer.
  grid.el.insertBefore(tile, grid.el.querySelector(".q-bright"));

  const shown = (): boolean =>
    Array.isArray(page.config.quickExtra) && (page.config.quickExtra as unknown[]).includes("keyboard");
  const draw = (): void => {
    if (tile.hidden === !shown()) return;
    tile.hidden = !shown();
    page.lay_out();
  };
  tile.addEventListener("click", () => {
    page.close_panel();
    call("touch_keyboard").then(
      (toggled) => {
        if (toggled !== true) void launch_item(TYPING);
      },
      () => void launch_item(TYPING),
    );
  });
  tile.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    void launch_item(TYPING);
  });
  page.on_draw(draw);
  tile.hidden = !shown();
  return tile;
}
