// The row's app buttons: pinned apps, folders and running windows as the entry model groups them
// (drawn by `DockRow`), the window list they follow (`windows_list` at start and when the page
// becomes visible, the `windows` event otherwise), what a click does, and the window previews
// on hover. Badges, flashing and volume rings are drawn on these buttons by their own regions.

import { call, listen } from "../shared/core";
import { launch_item } from "../shared/launch";
import { type Grouped, group_windows, launch_path, next_window } from "../shared/models/dock_entries";
import { type PreviewHover, attach_preview_hover } from "../preview/dock_hover";
import { toggle_file_pin } from "../preview/dock_rows";
import { app_key, custom_generation, custom_picture, listed_keys } from "./custom_icons";
import { click_action } from "./dock_decisions";
import { dock_edge } from "./geometry";
import { forget_window_picture } from "./icons";
import type { DockPage } from "./page";
import { read_windows_payload, same_windows } from "./page_input";
import { type DockSession, ai_rows } from "./agent_marks";
import { type Button, DockRow, is_more } from "./row";
import { click_target } from "./shell_rules";

const AGAIN_MS = 200;

export interface AppButtons {
  row: DockRow;
  hover: PreviewHover | null;
  refresh_windows(): Promise<void>;
  /** Where the preview card's "ai" rows of a button come from. */
  ai_rows_from(source: { sessions_of(entry: Button["entry"]): DockSession[] }): void;
}

export function mount_app_buttons(page: DockPage): AppButtons {
  const { apps, root, status } = page.el;
  const dock_row = new DockRow(apps);
  let ai_source: { sessions_of(entry: Button["entry"]): DockSession[] } | null = null;
  const hover: PreviewHover | null = page.kind.preview
    ? null
    : attach_preview_hover(apps, {
        button_of: (el) => dock_row.button_of(el),
        buttons: () => dock_row.list(),
        edge: () => dock_edge(page.config),
        busy: () => page.busy(),
        file_pins: () => page.config.filePins,
        announce: (text) => (status.textContent = text),
        ai_rows: (b) => {
          const button = dock_row.button_of(b.el);
          return button && ai_source ? ai_rows(ai_source.sessions_of(button.entry)) : [];
        },
      });

  // The user's own pictures, for the keys `customIcons` lists.
  dock_row.use_custom((entry) => {
    const key = app_key(entry.app, entry.group);
    if (!listed_keys(page.config.customIcons).includes(key)) return null;
    const id = `${key}#${custom_generation()}`;
    return dock_row.custom_failed.has(id) ? null : { id, src: custom_picture(key) };
  });

  // Packaged apps that run without a pin are named by the shell (`app_label`), asked once per id.
  const labels = new Map<string, string>();
  function named(grouped: Grouped): Grouped {
    const running = grouped.running.map((e) => {
      const id = e.app.aumid ?? "";
      if (e.group !== undefined || !id.includes("!") || id.includes("\\")) return e;
      const label = labels.get(id);
      if (label === undefined) {
        labels.set(id, "");
        call("app_label", { id }).then((name) => {
          if (typeof name === "string" && name.trim() !== "") {
            labels.set(id, name.trim().slice(0, 256));
            page.render();
          }
        }, page.fail("app_label"));
        return e;
      }
      return label === "" ? e : { ...e, app: { ...e.app, name: label } };
    });
    return { ...grouped, running };
  }

  page.on_draw(() => {
    page.grouped = named(group_windows(page.config, page.windows));
    dock_row.render(page.grouped, page.active);
    root.classList.toggle("has-apps", dock_row.list().length > 0);
  });

  let applied = false;
  function set_windows(payload: unknown): void {
    const read = read_windows_payload(payload);
    // A list like the one drawn (window events that change nothing listed) draws nothing again.
    if (!read || (applied && read.active === page.active && same_windows(read.windows, page.windows))) return;
    applied = true;
    const still = new Set(read.windows.map((w) => w.hwnd));
    for (const w of page.windows) if (!still.has(w.hwnd)) forget_window_picture(w.hwnd);
    page.windows = read.windows;
    page.active = read.active;
    for (const watch of page.window_watchers) watch();
    page.render_soon();
  }

  async function refresh_windows(): Promise<void> {
    try {
      set_windows(await call("windows_list"));
    } catch (e) {
      page.fail("windows_list")(e);
    }
  }

  function activate(hwnd: number): void {
    call("activate", { hwnd }).catch(page.fail("activate"));
  }

  function on_entry_click(b: Button, ev: MouseEvent): void {
    const entry = b.entry;
    const action = click_action({ button: ev.button, shift: ev.shiftKey, ctrl: ev.ctrlKey }, entry);
    switch (action) {
      case "group": {
        const members = entry.members ?? [];
        // The running apps beyond what the row draws: a click brings the app's window forward.
        const open = is_more(entry)
          ? (i: number) => {
              const hwnd = members[i] ? click_target(members[i], page.active) : null;
              if (hwnd !== null) activate(hwnd);
            }
          : undefined;
        page.toggle_panel(
          { kind: "folder", name: entry.group!, apps: members.map((m) => m.app), ...(open ? { open } : {}) },
          b.el,
        );
        return;
      }
      case "open": {
        const hwnd = click_target(entry, page.active);
        if (hwnd !== null) activate(hwnd);
        else void launch_item(launch_path(entry.app), entry.app.name);
        return;
      }
      case "cycle": {
        const next = next_window(entry.wins, page.active);
        if (next) activate(next.hwnd);
        return;
      }
      case "new":
        void launch_item(launch_path(entry.app), entry.app.name);
        return;
      case "admin":
        call("launch_admin", { path: entry.app.path }).catch(page.fail("launch_admin"));
        return;
      case "none":
        return;
    }
  }

  // The window list again shortly after a click, so the buttons show what the click did.
  let again: ReturnType<typeof setTimeout> | null = null;
  apps.addEventListener("click", (ev) => {
    const b = dock_row.button_of(ev.target as Element);
    if (!b) return;
    on_entry_click(b, ev);
    if (again) clearTimeout(again);
    again = setTimeout(() => {
      again = null;
      void refresh_windows();
    }, AGAIN_MS);
  });
  apps.addEventListener("auxclick", (ev) => {
    const b = dock_row.button_of(ev.target as Element);
    if (b && ev.button === 1) on_entry_click(b, ev);
  });

  /** The preview card's pin button: the file goes to (or leaves) the front of the app's own pins. */
  function on_file_pin(v: unknown): void {
    if (page.kind.preview || !v || typeof v !== "object") return;
    const { app, path } = v as { app?: unknown; path?: unknown };
    if (!app || typeof app !== "object" || typeof path !== "string" || path === "" || path.length > 4096) return;
    const filePins = toggle_file_pin(page.config.filePins, app, path);
    page.config = { ...page.config, filePins };
    call("set_prefs", { prefs: { filePins } }).catch(page.save_failed("set_prefs"));
    hover?.again(app);
  }

  // The window in front before the pointer came to the dock is the one a click acts on.
  page.el.shell.addEventListener("pointerenter", () => {
    if (!page.kind.preview) call("note_foreground").catch(() => {});
  });
  // Escape that leaves the dock while the keyboard was in it hands the keyboard back.
  document.addEventListener("keydown", (ev) => {
    if (ev.key !== "Escape" || page.kind.preview || page.busy()) return;
    if (!page.el.row.contains(document.activeElement)) return;
    (document.activeElement as HTMLElement).blur();
    call("kb_return").catch(() => {});
  });

  void listen<unknown>("windows", (e) => {
    if (page.started && !document.hidden) set_windows(e.payload);
  });
  void listen<unknown>("preview-kb", (e) => {
    if (typeof e.payload === "string") hover?.announced(e.payload.slice(0, 512));
  });
  void listen<unknown>("file-pin", (e) => on_file_pin(e.payload));
  document.addEventListener("visibilitychange", () => {
    if (page.started && !document.hidden) void refresh_windows();
  });
  return {
    row: dock_row,
    hover,
    refresh_windows,
    ai_rows_from: (source) => {
      ai_source = source;
    },
  };
}
