// Auto-hide: with `autoHide` on, the dock goes away 1000 ms after the pointer left it unless
// something holds it (a preview under the pointer, the panel, a menu, a drag, the focus), and comes
// back with the pointer (`hit-in`, pointer enter), `kb-focus` or the panel. The main dock tells the
// native side whether it is shown (`badges_shown`), which paces the badge and audio readers.

import { call, listen } from "../shared/core";
import type { DockPage } from "./page";
import { may_go_away } from "./shell_rules";

const HIDE_DELAY_MS = 1000;

export interface HoverHooks {
  came_back(): void;
  left_dock(): void;
}

export function mount_auto_hide(page: DockPage, hover: () => HoverHooks | null): void {
  const { shell } = page.el;
  let hide_timer: ReturnType<typeof setTimeout> | null = null;

  function stop(): void {
    if (hide_timer) clearTimeout(hide_timer);
    hide_timer = null;
  }

  function restart(): void {
    stop();
    if (page.config.autoHide !== true || page.pointer_inside) return;
    hide_timer = setTimeout(() => {
      hide_timer = null;
      const stay = !may_go_away({
        auto_hide: page.config.autoHide === true,
        pointer_inside: page.pointer_inside,
        preview_hovered: page.on_preview_card,
        panel_open: page.panel_open(),
        menu_open: page.menu_open(),
        dragging: page.dragging,
        focus_inside: shell.contains(document.activeElement) && document.hasFocus(),
      });
      if (!stay) go_away();
    }, HIDE_DELAY_MS);
  }

  function go_away(): void {
    if (page.away) return;
    page.away = true;
    if (page.kind.main_dock) call("badges_shown", { shown: false }).catch(() => {});
    call("preview_hide", { now: true }).catch(() => {});
    page.lay_out();
  }

  function come_back(): void {
    stop();
    if (!page.away) return;
    page.away = false;
    if (page.kind.main_dock) call("badges_shown", { shown: true }).catch(() => {});
    page.lay_out();
  }

  page.come_back = come_back;
  page.restart_hide_timer = restart;

  shell.addEventListener("pointerenter", () => {
    page.pointer_inside = true;
    come_back();
  });
  shell.addEventListener("pointerleave", () => {
    page.pointer_inside = false;
    restart();
  });
  const own = { target: page.kind.label };
  void listen(
    "hit-in",
    () => {
      page.pointer_inside = true;
      hover()?.came_back();
      come_back();
    },
    own,
  );
  void listen(
    "hit-out",
    () => {
      page.pointer_inside = false;
      // The pointer went on to the card: it stays.
      if (!page.on_preview_card) hover()?.left_dock();
      restart();
    },
    own,
  );
  void listen<unknown>("preview-pointer", (e) => {
    page.on_preview_card = e.payload === true;
    if (!page.on_preview_card) restart();
  });
  void listen(
    "kb-focus",
    () => {
      come_back();
      page.el.apps.querySelector<HTMLElement>("button.app")?.focus();
      restart();
    },
    own,
  );
}
