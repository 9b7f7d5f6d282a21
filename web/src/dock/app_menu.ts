// An app button's own menu: its windows (with several), close, the window menu, a new window or
// open, pin or unpin, run as administrator, open file location, end task, and the app's own
// picture ("Change icon…" / "Reset icon"). After any of the window commands the window list is
// read again 400 ms later.

import { call } from "../shared/core";
import { launch_item } from "../shared/launch";
import { type DockEntry, is_pinned, launch_path, pin, unpin } from "../shared/models/dock_entries";
import { app_key, forget_custom_picture, listed_keys, sniff_picture, square_png } from "./custom_icons";
import { menu_text } from "./native_menu";
import type { DockPage } from "./page";
import { type Button, is_more } from "./row";
import type { MenuItem } from "./shell_rules";

const AGAIN_MS = 400;
const END_TASK_MS = 30_000;
const SC_RESTORE = 61728;
const SC_MINIMIZE = 61472;
const SC_CLOSE = 61536;

/** The last "End task": which windows (handle, process) it asked to end, and when. */
let ended: { targets: Array<[number, number]>; at: number } | null = null;

export interface AppMenuHooks {
  /** Reads the window list again (after a window command). */
  refresh(): void;
  /** Shows a short message to the user. */
  announce(text: string): void;
  now?: () => number;
  /** The "Sessions" section of the entry's AI sessions (empty without any). */
  sessions?: (entry: DockEntry) => MenuItem[];
}

function endable_targets(e: DockEntry): Array<[number, number]> {
  return e.wins.filter((w) => w.endable === true).map((w): [number, number] => [w.hwnd, w.pid]);
}

export async function app_menu_items(page: DockPage, b: Button, hooks: AppMenuHooks): Promise<MenuItem[]> {
  const e: DockEntry = b.entry;
  const cfg = page.config;
  const now = hooks.now ?? Date.now;
  const again = () => setTimeout(hooks.refresh, AGAIN_MS);
  const each = (what: string, f: () => Promise<unknown>) => () => {
    f().catch(page.fail(what));
    again();
  };
  const items: MenuItem[] = [...(hooks.sessions?.(e) ?? [])];
  if (e.wins.length > 1) {
    for (const w of e.wins)
      items.push({
        label: menu_text(w.title || e.app.name),
        run: each("activate", () => call("activate", { hwnd: w.hwnd })),
      });
    items.push({ label: "-" });
  }
  if (e.group === undefined) {
    items.push({
      label: e.wins.length > 0 ? "New window" : "Open",
      run: () => void launch_item(launch_path(e.app), e.app.name),
    });
    if (is_pinned(cfg, e.app))
      items.push({ label: "Unpin from dock", run: () => page.save(unpin(page.config, e.app)) });
    else items.push({ label: "Pin to dock", run: () => page.save(pin(page.config, e.app, "main")) });
  }
  if (e.wins.length === 1) {
    const hwnd = e.wins[0]!.hwnd;
    let entries: unknown = [];
    try {
      entries = await call("window_menu", { hwnd });
    } catch (err) {
      page.fail("window_menu")(err);
    }
    const own = (Array.isArray(entries) ? entries : [])
      .filter((x): x is [number, string] => Array.isArray(x) && typeof x[0] === "number" && typeof x[1] === "string")
      .map(([cmd, label]) => ({
        label: menu_text(label),
        run: each("sys_command", () => call("sys_command", { hwnd, cmd })),
      }));
    if (own.length > 0) items.push({ label: "Window menu…", items: own });
  } else if (e.wins.length > 1) {
    const all = (label: string, cmd: number): MenuItem => ({
      label,
      run: each("sys_command", () => Promise.all(e.wins.map((w) => call("sys_command", { hwnd: w.hwnd, cmd })))),
    });
    items.push({
      label: "Window menu…",
      items: [
        all("Restore all windows", SC_RESTORE),
        all("Minimise all windows", SC_MINIMIZE),
        all("Close all windows", SC_CLOSE),
      ],
    });
  }
  if (e.group === undefined && e.app.path !== "") {
    items.push({
      label: "Run as administrator",
      run: each("launch_admin", () => call("launch_admin", { path: e.app.path })),
    });
    items.push({
      label: "Open file location",
      run: each("open_location", () => call("open_location", { path: e.app.path })),
    });
  }
  const targets = endable_targets(e);
  if (targets.length > 0) {
    const listed = new Set(targets.map(([h, p]) => `${h}:${p}`));
    const again_for =
      ended && now() - ended.at < END_TASK_MS ? ended.targets.filter(([h, p]) => listed.has(`${h}:${p}`)) : [];
    if (again_for.length > 0) {
      items.push({
        label: "End task now: unsaved work is lost",
        run: each("end_task", () => {
          ended = null;
          return call("end_task", { targets: again_for, force: true });
        }),
      });
    } else {
      items.push({
        label: "End task",
        run: each("end_task", () => {
          ended = { targets, at: now() };
          return call("end_task", { targets, force: false });
        }),
      });
    }
  }
  if (e.wins.length > 0) {
    items.push({
      label: e.wins.length > 1 ? "Close all windows" : "Close window",
      run: each("close_window", () => Promise.all(e.wins.map((w) => call("close_window", { hwnd: w.hwnd })))),
    });
  }
  // The row's "More" holds no app of its own: it has no icon to change.
  if (is_more(e)) return items;
  const key = app_key(e.app, e.group);
  const custom = listed_keys(cfg.customIcons);
  items.push({ label: "Change icon…", run: () => void change_icon(page, key, hooks) });
  if (custom.includes(key)) items.push({ label: "Reset icon", run: () => void reset_icon(page, key) });
  return items;
}

async function change_icon(page: DockPage, key: string, hooks: AppMenuHooks): Promise<void> {
  let bytes: Uint8Array;
  try {
    bytes = new Uint8Array((await call("icon_custom_pick")) as ArrayBuffer);
  } catch (err) {
    if (String(err) === "too big") hooks.announce("That picture is too big (8 MB at most)");
    return;
  }
  const type = sniff_picture(bytes);
  const png = type ? await square_png(bytes, type) : null;
  if (!png) {
    hooks.announce("That picture cannot be used as an icon");
    return;
  }
  try {
    await call("icon_custom_set", { key, png: [...png] });
  } catch (err) {
    page.fail("icon_custom_set")(err);
    hooks.announce("That picture cannot be used as an icon");
    return;
  }
  forget_custom_picture(key);
  const customIcons = [...new Set([...listed_keys(page.config.customIcons), key])];
  page.config = { ...page.config, customIcons };
  call("set_prefs", { prefs: { customIcons } }).catch(page.save_failed("set_prefs"));
  page.render();
  hooks.announce("Icon changed");
}

async function reset_icon(page: DockPage, key: string): Promise<void> {
  await call("icon_custom_clear", { key }).catch(page.fail("icon_custom_clear"));
  forget_custom_picture(key);
  const left = listed_keys(page.config.customIcons).filter((k) => k !== key);
  const next = { ...page.config };
  if (left.length > 0) next.customIcons = left;
  else delete next.customIcons;
  page.config = next;
  // null takes the key out of the stored configuration.
  call("set_prefs", { prefs: { customIcons: left.length > 0 ? left : null } }).catch(page.save_failed("set_prefs"));
  page.render();
}
