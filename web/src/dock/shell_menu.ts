// The dock's context menu: on empty dock space the dock's own items, shown as a native menu; on
// an entry the entry's items first and the dock's in a submenu "Larkspan" (`shell_rules` builds
// both), drawn in the page, or shown as a native menu when the page cannot draw it.

import { call } from "../shared/core";
import type { InPageMenu } from "./menu";
import { native_menu } from "./native_menu";
import type { DockPage } from "./page";
import { text_of } from "./page";
import type { Button, DockRow } from "./row";
import { type MenuItem, entry_menu_items, shell_menu_items } from "./shell_rules";

export interface ShellMenuParts {
  menu: InPageMenu;
  row: DockRow;
  /** The items of an app button's own menu (the app-button region builds them). */
  entry_items(b: Button): Promise<MenuItem[]>;
}

/** Shows a menu in the page, or natively when the page cannot: the chosen item or null. */
export async function show_menu(page: DockPage, menu: InPageMenu, items: MenuItem[], x: number, y: number) {
  try {
    return await menu.open(items, x, y);
  } catch (e) {
    page.log(`dock menu: native fallback: ${text_of(e)}`);
    return native_menu(items);
  }
}

export function mount_shell_menu(page: DockPage, parts: ShellMenuParts): void {
  const { shell, row, search } = page.el;
  let autostart_failed = false;

  async function autostart_on(): Promise<boolean | null> {
    try {
      const on = await call("autostart");
      return typeof on === "boolean" ? on : null;
    } catch {
      return null;
    }
  }

  async function run(item: MenuItem): Promise<void> {
    if (item.run) {
      item.run();
      return;
    }
    const cfg = page.config;
    switch (item.action) {
      case "add_apps":
        page.open_panel({ kind: "apps", search: true }, search);
        return;
      case "edit_dock":
        // The designer's dock step, in the settings window's Design tab.
        call("open_settings", { tab: "workshop:dock" }).catch(page.fail("open_settings"));
        return;
      case "terminal":
        call("open_terminal", {}).catch(page.fail("open_terminal"));
        return;
      case "settings":
        call("open_settings", {}).catch(page.fail("open_settings"));
        return;
      case "workshop":
        call("open_workshop").catch(page.fail("open_workshop"));
        return;
      case "toggle_vask": {
        const on = cfg.top === false;
        call("set_top_bar", { on }).catch(page.fail("set_top_bar"));
        page.save({ ...cfg, top: on });
        return;
      }
      case "toggle_taskbar": {
        const hide = cfg.hideTaskbar === false;
        call("set_taskbar_hidden", { hide }).catch(page.fail("set_taskbar_hidden"));
        page.save({ ...cfg, hideTaskbar: hide });
        return;
      }
      case "autostart":
      case "autostart_retry": {
        const now = item.action === "autostart" ? await autostart_on() : null;
        try {
          await call("set_autostart", { on: now !== true });
          autostart_failed = false;
        } catch (e) {
          autostart_failed = true;
          page.fail("autostart")(e);
        }
        return;
      }
      case "quit":
        call("quit").catch(page.fail("quit"));
        return;
      case undefined:
        return;
    }
  }

  shell.addEventListener("contextmenu", (ev) => {
    ev.preventDefault();
    const target = ev.target as Element;
    // The tools of the row (Start, tray icons, ...) answer their own right click.
    if (!row.contains(target) || target.closest("[data-own-menu]")) return;
    const b = parts.row.button_of(target);
    void (async () => {
      if (b) call("preview_hide", { now: true }).catch(() => {});
      const facts = { cfg: page.config, autostart: await autostart_on(), autostart_failed };
      const items = b ? entry_menu_items(await parts.entry_items(b), facts) : shell_menu_items(facts);
      const chosen = b ? await show_menu(page, parts.menu, items, ev.clientX, ev.clientY) : await native_menu(items);
      if (chosen) await run(chosen);
      page.restart_hide_timer();
    })();
  });
}
