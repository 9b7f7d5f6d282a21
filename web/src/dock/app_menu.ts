// An app button's own menu items: open or a new window, pin or unpin, close its windows.

import { call } from "../shared/core";
import { launch_item } from "../shared/launch";
import { type DockEntry, is_pinned, launch_path, pin, unpin } from "../shared/models/dock_entries";
import type { DockPage } from "./page";
import type { Button } from "./row";
import type { MenuItem } from "./shell_rules";

export function app_menu_items(page: DockPage, b: Button): Promise<MenuItem[]> {
  const e: DockEntry = b.entry;
  const cfg = page.config;
  const items: MenuItem[] = [];
  if (e.group === undefined) {
    items.push({
      label: e.wins.length > 0 ? "New window" : "Open",
      run: () => void launch_item(launch_path(e.app), e.app.name),
    });
    if (is_pinned(cfg, e.app))
      items.push({ label: "Unpin from dock", run: () => page.save(unpin(page.config, e.app)) });
    else items.push({ label: "Pin to dock", run: () => page.save(pin(page.config, e.app, "main")) });
  }
  if (e.wins.length > 0) {
    items.push({
      label: e.wins.length > 1 ? "Close all windows" : "Close window",
      run: () => {
        for (const w of e.wins) call("close_window", { hwnd: w.hwnd }).catch(() => {});
      },
    });
  }
  return Promise.resolve(items);
}
