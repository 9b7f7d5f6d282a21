// The panel's "Tray" section: every notification-area icon, under the heading "Tray", in three
// groups: the icons shown on the dock; folded, those of programs that have an app on the dock
// (their button reads the count and "more from apps on your dock"); and the hidden ones ("Show
// hidden (n)", or "Hidden (none): drag an icon here"). An icon dragged onto the hidden group is
// hidden (`trayHidden`), one dragged out of it onto the section is shown again. Shift+F10 or a
// right click with Shift on an icon opens the dock's menu for it: hide or show it, and keep it
// on the dock even while its program's icons are hidden (`trayPinned`). Its clicks and tips are
// the row's. While any icon that is not hidden needs attention, the button that opens the panel
// is marked and its label ends in ", tray notification".

import { file_name } from "../shared/models/dock_entries";
import type { InPageMenu } from "./menu";
import type { DockPage } from "./page";
import type { PanelContent } from "./panel";
import type { MenuItem } from "./shell_rules";
import { show_menu } from "./shell_menu";
import { type TrayItem, type TrayView, tray_id } from "./tray";

const DRAG_TYPE = "application/x-velmoth-tray";

function listed(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string").map((x) => x.toLowerCase()) : [];
}

export interface TrayGroups {
  shown: TrayItem[];
  dock_apps: TrayItem[];
  hidden: TrayItem[];
}

/**
 * Splits the icons: hidden ones (by their own id or their whole program, unless kept on the dock),
 * those whose program file (other than explorer.exe) belongs to an app on the dock, the rest.
 */
export function tray_groups(
  items: TrayItem[],
  hidden_cfg: unknown,
  pinned_cfg: unknown,
  dock_exes: Iterable<string>,
): TrayGroups {
  const groups: TrayGroups = { shown: [], dock_apps: [], hidden: [] };
  if (items.length === 0) return groups;
  const hidden = new Set(listed(hidden_cfg));
  const pinned = new Set(listed(pinned_cfg));
  // Only the icons' own programs are looked for among the dock's (thousands with as many windows).
  const wanted = new Set(items.map((i) => file_name(i.exe)));
  const on_dock = new Set<string>();
  for (const exe of dock_exes) {
    const name = file_name(exe);
    if (wanted.has(name) && name !== "" && name !== "explorer.exe") on_dock.add(name);
  }
  for (const item of items) {
    const id = tray_id(item);
    if (!pinned.has(id) && (hidden.has(id) || hidden.has(item.exe.toLowerCase()))) groups.hidden.push(item);
    else if (on_dock.has(file_name(item.exe))) groups.dock_apps.push(item);
    else groups.shown.push(item);
  }
  return groups;
}

export function mount_tray_panel(page: DockPage, tray: TrayView, menu: InPageMenu): void {
  const section = document.createElement("section");
  section.className = "traysec";
  section.setAttribute("role", "group");
  section.setAttribute("aria-label", "Tray");
  section.hidden = true;
  const head = document.createElement("div");
  head.className = "fhead";
  head.textContent = "Tray";
  const list = () => {
    const l = document.createElement("div");
    l.className = "traylist";
    return l;
  };
  const shown = list();
  const fold = document.createElement("button");
  fold.type = "button";
  fold.className = "fold trayfold";
  const dock_apps = list();
  const hid_button = document.createElement("button");
  hid_button.type = "button";
  hid_button.className = "fold trayhid";
  const hid_none = document.createElement("div");
  hid_none.className = "trayhid none";
  hid_none.textContent = "Hidden (none): drag an icon here";
  const hidden = list();
  section.append(head, shown, fold, dock_apps, hid_button, hid_none, hidden);
  page.el.inner.append(section);

  let apps_view = false;
  let dock_open = false;
  let hidden_open = false;
  const search_label = page.el.search.getAttribute("aria-label") ?? "Search";

  function choose(item: TrayItem, key: "trayHidden" | "trayPinned", on: boolean): void {
    const id = tray_id(item);
    const now = listed(page.config[key]).filter(
      (x) => x !== id && !(key === "trayHidden" && !on && x === item.exe.toLowerCase()),
    );
    page.save({ ...page.config, [key]: on ? [...now, id] : now });
  }

  function icon(item: TrayItem, is_hidden: boolean): HTMLButtonElement {
    const b = tray.button(item);
    b.draggable = true;
    b.addEventListener("dragstart", (e) => {
      e.dataTransfer?.setData(DRAG_TYPE, item.key);
      if (e.dataTransfer) e.dataTransfer.effectAllowed = "move";
    });
    const pinned = listed(page.config.trayPinned).includes(tray_id(item));
    const items: MenuItem[] = [
      { label: is_hidden ? "Show on the dock" : "Hide", run: () => choose(item, "trayHidden", !is_hidden) },
      {
        label: pinned ? "Remove from the dock" : "Keep on the dock",
        run: () => choose(item, "trayPinned", !pinned),
      },
    ];
    const open_menu = () => {
      const r = b.getBoundingClientRect();
      void show_menu(page, menu, items, r.left, r.top).then((chosen) => chosen?.run?.());
    };
    // Capture: ahead of the row's own handler, which hands the click to the program.
    b.addEventListener(
      "contextmenu",
      (e) => {
        if (!e.shiftKey) return;
        e.preventDefault();
        e.stopImmediatePropagation();
        open_menu();
      },
      true,
    );
    b.addEventListener("keydown", (e) => {
      if (e.key === "F10" && e.shiftKey) {
        e.preventDefault();
        open_menu();
      }
    });
    return b;
  }

  function drop_zone(el: HTMLElement, hide: boolean): void {
    el.addEventListener("dragover", (e) => {
      if (!e.dataTransfer?.types.includes(DRAG_TYPE)) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = "move";
    });
    el.addEventListener("drop", (e) => {
      const key = e.dataTransfer?.getData(DRAG_TYPE);
      if (!key) return;
      e.preventDefault();
      e.stopPropagation();
      const item = tray.items().find((i) => i.key === key);
      if (!item) return;
      const groups = tray_groups(tray.items(), page.config.trayHidden, page.config.trayPinned, []);
      const is_hidden = groups.hidden.includes(item);
      if (is_hidden !== hide) choose(item, "trayHidden", hide);
    });
  }
  for (const el of [hid_button, hid_none, hidden]) drop_zone(el, true);
  drop_zone(section, false);

  fold.addEventListener("click", () => {
    dock_open = !dock_open;
    draw();
    page.lay_out();
  });
  hid_button.addEventListener("click", () => {
    hidden_open = !hidden_open;
    draw();
    page.lay_out();
  });

  function draw(): void {
    const items = tray.items();
    const groups = tray_groups(
      items,
      page.config.trayHidden,
      page.config.trayPinned,
      [...page.grouped.main, ...page.grouped.running].map((e) => e.app.exe),
    );
    const attn = [...groups.shown, ...groups.dock_apps].some((i) => i.attn);
    page.el.search.classList.toggle("attn", attn);
    const label = attn ? `${search_label}, tray notification` : search_label;
    page.el.search.setAttribute("aria-label", label);
    page.el.search.title = label;

    section.hidden = !apps_view || items.length === 0;
    if (section.hidden) return;
    shown.replaceChildren(...groups.shown.map((i) => icon(i, false)));
    fold.hidden = groups.dock_apps.length === 0;
    fold.textContent = `${groups.dock_apps.length} more from apps on your dock`;
    fold.setAttribute("aria-expanded", String(dock_open));
    dock_apps.hidden = fold.hidden || !dock_open;
    dock_apps.replaceChildren(...(dock_apps.hidden ? [] : groups.dock_apps.map((i) => icon(i, false))));
    hid_none.hidden = groups.hidden.length > 0;
    hid_button.hidden = !hid_none.hidden;
    hid_button.textContent = `Show hidden (${groups.hidden.length})`;
    hid_button.setAttribute("aria-expanded", String(hidden_open));
    hidden.hidden = hid_button.hidden || !hidden_open;
    hidden.replaceChildren(...(hidden.hidden ? [] : groups.hidden.map((i) => icon(i, true))));
  }

  page.panel_openers.push((content: PanelContent) => {
    apps_view = content.kind === "apps";
    draw();
  });
  tray.on_change(draw);
  page.on_draw(draw);
}
