// Opening and closing the panel above (or beside) the row: the search button and the
// `kb-search` and `shot` events open the catalogue; Escape and a press outside close it. While it
// closes, the shell keeps the class `closing` for 300 ms.

import { listen } from "../shared/core";
import { is_pinned } from "../shared/models/dock_entries";
import type { DockPage } from "./page";
import { Panel, type PanelContent } from "./panel";

const CLOSING_MS = 300;

export interface PanelHost {
  panel: Panel;
  anchor(): HTMLElement | null;
}

export function mount_panel(page: DockPage): PanelHost {
  const { shell, inner, panel: panel_el, row, search } = page.el;
  const panel = new Panel(inner, () => page.lay_out(), {
    // On the dock: the same app by the entry model's rule, or the same app id (a shell item of
    // the catalogue and the pinned shortcut it stands for).
    pinned: (app) =>
      is_pinned(page.config, app) ||
      (!!app.aumid && page.grouped.main.some((e) => e.app.aumid?.toLowerCase() === app.aumid!.toLowerCase())),
    close: () => page.close_panel(),
  });
  let anchor: HTMLElement | null = null;
  let closing_timer: ReturnType<typeof setTimeout> | null = null;

  function open_panel(content: PanelContent, from: HTMLElement | null): void {
    page.come_back();
    if (closing_timer) {
      clearTimeout(closing_timer);
      closing_timer = null;
      shell.classList.remove("closing");
    }
    anchor = from;
    for (const f of page.panel_openers) f(content);
    panel.show(content);
    shell.classList.add("open");
    // Only a drawn field takes the focus: the panel is not drawn until the shell is open.
    panel.focus_search();
    page.lay_out();
  }

  function close_panel(): void {
    if (panel.open === null) return;
    panel.hide();
    shell.classList.remove("open");
    shell.classList.add("closing");
    if (closing_timer) clearTimeout(closing_timer);
    closing_timer = setTimeout(() => {
      closing_timer = null;
      shell.classList.remove("closing");
    }, CLOSING_MS);
    page.lay_out();
    page.restart_hide_timer();
  }

  page.open_panel = open_panel;
  page.close_panel = close_panel;
  page.panel_open = () => panel.open !== null;

  /** The same button again closes what it opened. */
  function toggle(content: PanelContent, from: HTMLElement | null): void {
    const now = panel.open;
    if (now && now.kind === content.kind && anchor === from) close_panel();
    else open_panel(content, from);
  }
  page.toggle_panel = toggle;

  search.addEventListener("click", () => toggle({ kind: "apps", search: true }, search));
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && panel.open && !page.menu_open()) close_panel();
  });
  document.addEventListener("pointerdown", (e) => {
    const t = e.target as Node;
    if (panel.open && !panel_el.contains(t) && !row.contains(t)) close_panel();
  });
  void listen("kb-search", () => open_panel({ kind: "apps", search: true }, search));
  void listen<unknown>("shot", (e) => {
    if (e.payload === true) open_panel({ kind: "apps", search: false }, search);
    else close_panel();
  });
  return { panel, anchor: () => anchor };
}
