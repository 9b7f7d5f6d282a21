// The quick-settings tiles that open a Windows Settings page, each shown while `quickExtra`
// lists it: Cast (the display page, where a wireless display is connected), Accessibility and
// Night light. A click hides the panel and opens the page.
import { launch_item } from "../shared/launch";
import type { DockPage } from "./page";
import type { QuickGrid } from "./quick_grid";

export const QUICK_LINKS = [
  { id: "cast", name: "Cast", line: "Wireless display", page: "ms-settings:display" },
  { id: "access", name: "Accessibility", line: "Settings", page: "ms-settings:easeofaccess" },
  { id: "night", name: "Night light", line: "Settings", page: "ms-settings:nightlight" },
] as const;

export function mount_quick_links(page: DockPage, grid: QuickGrid): HTMLButtonElement[] {
  const tiles = QUICK_LINKS.map((link) => {
    const tile = document.createElement("button");
    tile.type = "button";
    tile.className = `qtile q-${link.id}`;
    tile.title = `Opens ${link.name} in Windows Settings`;
    const name = document.createElement("span");
    name.className = "qname";
    name.textContent = link.name;
    const sub = document.createElement("span");
    sub.className = "qsub";
    sub.textContent = link.line;
    tile.append(name, sub);
    tile.addEventListener("click", () => {
      page.close_panel();
      void launch_item(link.page);
    });
    return { id: link.id, tile };
  });
  // In the order the settings list them: Cast after the hotspot, the others after the energy
  // saver (and before the touch keyboard, the brightness slider and the touch offer).
  const el = (id: string) => tiles.find((t) => t.id === id)!.tile;
  const saver = grid.el.querySelector(".q-saver")!;
  saver.before(el("cast"));
  saver.after(el("access"), el("night"));

  const draw = (): void => {
    const on = Array.isArray(page.config.quickExtra) ? (page.config.quickExtra as unknown[]) : [];
    let changed = false;
    for (const { id, tile } of tiles) {
      if (tile.hidden === !on.includes(id)) continue;
      tile.hidden = !on.includes(id);
      changed = true;
    }
    if (changed) page.lay_out();
  };
  page.on_draw(draw);
  for (const { tile } of tiles) tile.hidden = true;
  draw();
  return tiles.map((t) => t.tile);
}
