// Small rules of the dock's shell: the configuration it starts with, when auto-hide may send the
// dock away, what the context menu offers, and which window a click on an app button acts on.

import { type AppEntry, type Config, type DockEntry, DEFAULT_LOOK, is_folder } from "../shared/models/dock_entries";
import { first_run_vask } from "../shared/models/widgets";

export const SETTINGS_PIN: AppEntry = {
  name: "Settings",
  path: "ms-settings:",
  exe: "C:\\Windows\\ImmersiveControlPanel\\SystemSettings.exe",
};

/**
 * The configuration a dock starts from when there is none yet: the taskbar's pins, the default
 * look and the first run's vask widgets and cards.
 */
export function fresh_config(pins: AppEntry[]): Config {
  return { ...DEFAULT_LOOK, ...first_run_vask(), main: pins, secondary: [] };
}

/**
 * Adds the Settings pin once: unless `seededSettings` is set, the entry goes last in `main` when
 * no entry (folders included) has its path, and the flag is set. Answers null when nothing changes.
 */
export function seed_settings(cfg: Config): Config | null {
  if (cfg.seededSettings === true) return null;
  const main = Array.isArray(cfg.main) ? cfg.main : [];
  const path = SETTINGS_PIN.path.toLowerCase();
  const has = (item: unknown) =>
    typeof item === "object" && item !== null && String((item as { path?: unknown }).path ?? "").toLowerCase() === path;
  const present = main.some((item) => (is_folder(item) ? item.apps.some(has) : has(item)));
  return { ...cfg, main: present ? main : [...main, { ...SETTINGS_PIN }], seededSettings: true };
}

/** What keeps a dock with auto-hide in place when its timer fires. */
export interface StayReasons {
  auto_hide: boolean;
  pointer_inside: boolean;
  preview_hovered: boolean;
  panel_open: boolean;
  menu_open: boolean;
  dragging: boolean;
  focus_inside: boolean;
}

export function may_go_away(s: StayReasons): boolean {
  return (
    s.auto_hide &&
    !s.pointer_inside &&
    !s.preview_hovered &&
    !s.panel_open &&
    !s.menu_open &&
    !s.dragging &&
    !s.focus_inside
  );
}

export type MenuAction =
  | "add_apps"
  | "edit_dock"
  | "terminal"
  | "settings"
  | "workshop"
  | "toggle_vask"
  | "toggle_taskbar"
  | "autostart"
  | "autostart_retry"
  | "quit";

export interface MenuItem {
  label: string;
  action?: MenuAction;
  /** What an entry's own item does, in place of an action of the dock's. */
  run?: () => void;
  /** A submenu in place of an action. */
  items?: MenuItem[];
  disabled?: boolean;
}

export interface MenuFacts {
  cfg: Config;
  /** Start at sign-in is on; null while unknown. */
  autostart: boolean | null;
  /** The last change of start at sign-in failed. */
  autostart_failed: boolean;
}

/** The dock's own items, in their order. */
export function shell_menu_items(f: MenuFacts): MenuItem[] {
  const items: MenuItem[] = [
    { label: "Add apps…", action: "add_apps" },
    { label: "Edit dock", action: "edit_dock" },
    { label: "Terminal", action: "terminal" },
    { label: "Settings…", action: "settings" },
    { label: "Open Workshop…", action: "workshop" },
    { label: f.cfg.top === false ? "Show the vask" : "Hide the vask", action: "toggle_vask" },
    {
      label: f.cfg.hideTaskbar === false ? "Hide Windows taskbar" : "Show Windows taskbar",
      action: "toggle_taskbar",
    },
  ];
  if (f.autostart_failed) {
    items.push(
      { label: "Could not change start at sign-in.", disabled: true },
      { label: "Retry", action: "autostart_retry" },
    );
  } else {
    items.push({ label: (f.autostart === true ? "✓ " : "") + "Start at sign-in", action: "autostart" });
  }
  items.push({ label: "Quit Larkspan", action: "quit" });
  return items;
}

/**
 * The menu on an entry: the entry's own items first, then the dock's items in a submenu
 * "Larkspan" that starts with "Settings…".
 */
export function entry_menu_items(own: MenuItem[], f: MenuFacts): MenuItem[] {
  const shell = shell_menu_items(f);
  const settings = shell.find((i) => i.action === "settings")!;
  const rest = shell.filter((i) => i !== settings);
  return [...own, { label: "Larkspan", items: [settings, ...rest] }];
}

/**
 * The window a plain click on an entry acts on: the active window when the entry holds it (so
 * that `activate` minimises it), else the entry's first window that is not minimised, else its
 * first; none when the entry has no window.
 */
export function click_target(entry: DockEntry, active: number): number | null {
  if (entry.wins.length === 0) return null;
  if (entry.wins.some((w) => w.hwnd === active)) return active;
  return (entry.wins.find((w) => !w.minimized) ?? entry.wins[0]!).hwnd;
}
