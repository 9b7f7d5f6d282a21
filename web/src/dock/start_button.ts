// The buttons that stand in for the Windows taskbar's own: Start (`open_start`; its right-click
// menu is a native menu of system tools), Task View (`task_view`) at the front of the row, and the
// show-desktop strip at its far end. `startButton` and `showDesktop` are on unless switched off,
// `taskView` only when switched on.

import { call } from "../shared/core";
import { launch_item } from "../shared/launch";
import { native_menu } from "./native_menu";
import { type DockPage, place_in } from "./page";
import type { MenuItem } from "./shell_rules";

function tool(cls: string, label: string): HTMLButtonElement {
  const b = document.createElement("button");
  b.type = "button";
  b.className = `tool ${cls}`;
  b.title = label;
  b.setAttribute("aria-label", label);
  return b;
}

/** The Start button's menu: system tools, power and sign-out, and the desktop. */
export function start_menu_items(page: DockPage): MenuItem[] {
  const open = (label: string, path: string): MenuItem => ({ label, run: () => void launch_item(path, label) });
  const power = (label: string, action: string): MenuItem => ({
    label,
    run: () => call("power", { action }).catch(page.fail("power")),
  });
  return [
    open("Installed apps", "ms-settings:appsfeatures"),
    open("Power options", "ms-settings:powersleep"),
    open("Event Viewer", "eventvwr.msc"),
    open("System", "ms-settings:about"),
    open("Device Manager", "devmgmt.msc"),
    open("Network connections", "ms-settings:network"),
    open("Disk Management", "diskmgmt.msc"),
    open("Computer Management", "compmgmt.msc"),
    open("Terminal", "wt.exe"),
    open("Task Manager", "taskmgr.exe"),
    open("Settings", "ms-settings:"),
    open("File Explorer", "explorer.exe"),
    {
      label: "Shut down or sign out",
      items: [
        { label: "Lock", run: () => call("lock_pc").catch(page.fail("lock_pc")) },
        power("Sign out", "signout"),
        power("Restart", "restart"),
        power("Shut down", "shutdown"),
      ],
    },
    { label: "Desktop", run: () => call("quick_show_desktop").catch(page.fail("quick_show_desktop")) },
  ];
}

export function mount_start_buttons(page: DockPage): void {
  const { lead, row } = page.el;
  const start = tool("start-btn", "Start");
  start.dataset.ownMenu = "";
  const task = tool("taskview-btn", "Task View");
  const strip = tool("showdesk", "Show desktop: minimise all windows");
  strip.dataset.ownMenu = "";

  start.addEventListener("click", () => call("open_start").catch(page.fail("open_start")));
  start.addEventListener("contextmenu", (ev) => {
    ev.preventDefault();
    void native_menu(start_menu_items(page)).then((item) => item?.run?.());
  });
  task.addEventListener("click", () => call("task_view").catch(page.fail("task_view")));
  strip.addEventListener("click", () => {
    page.close_panel();
    call("preview_hide", { now: true }).catch(() => {});
    call("quick_show_desktop").catch(page.fail("quick_show_desktop"));
  });

  page.on_draw(() => {
    const cfg = page.config;
    if (cfg.startButton !== false) place_in(lead, start, 1);
    else start.remove();
    if (cfg.taskView === true) place_in(lead, task, 2);
    else task.remove();
    if (cfg.showDesktop !== false) {
      if (strip.parentElement !== row || row.lastChild !== strip) row.append(strip);
    } else strip.remove();
  });
}
