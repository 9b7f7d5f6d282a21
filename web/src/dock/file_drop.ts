// Files dragged over the dock: the target is marked while dragging; a drop on an app opens up to
// 20 of the paths with that app (`open_with_only`), a drop in a gap pins each program there
// (`app_entry`, then the configuration is saved). The main dock tells the vask a drag began.

import { call, emit_to } from "../shared/core";
import { type AppEntry, is_app_entry, pin_at } from "../shared/models/dock_entries";
import { drop_action, drop_position } from "./dock_decisions";
import { rect_of } from "./layout";
import type { DockPage } from "./page";
import { dropped_paths } from "./page_input";
import type { Button, DockRow } from "./row";

const MAX_DROP_OPEN = 20;

export function mount_file_drop(page: DockPage, dock_row: DockRow): void {
  const { row } = page.el;
  let drag_told = false;

  function drop_spot(ev: DragEvent): { entry: Button } | { gap: number } | null {
    const buttons = dock_row.list();
    const rects = buttons.map((b) => ({
      ...rect_of(b.el.getBoundingClientRect()),
      wins: b.entry.group === undefined,
      pinned: b.kind === "main",
    }));
    const spot = drop_position(rects, rect_of(row.getBoundingClientRect()), ev.clientX, ev.clientY);
    if (!spot) return null;
    if ("entry" in spot) return { entry: buttons[spot.entry]! };
    return spot;
  }

  function mark_drop(spot: ReturnType<typeof drop_spot>): void {
    for (const b of dock_row.list())
      b.el.classList.toggle("drop", spot !== null && "entry" in spot && spot.entry === b);
    row.classList.toggle("drop-gap", spot !== null && "gap" in spot);
  }

  const has_files = (ev: DragEvent) =>
    [...(ev.dataTransfer?.types ?? [])].some((t) => t === "Files" || t === "text/uri-list");

  document.addEventListener("dragover", (ev) => {
    if (!has_files(ev)) return;
    ev.preventDefault();
    if (page.kind.main_dock && !drag_told) {
      drag_told = true;
      emit_to("top", "drag-start", null).catch(() => {});
    }
    page.come_back();
    mark_drop(drop_spot(ev));
  });
  document.addEventListener("dragleave", (ev) => {
    if (ev.relatedTarget === null) {
      drag_told = false;
      mark_drop(null);
    }
  });
  document.addEventListener("drop", (ev) => {
    if (!has_files(ev)) return;
    ev.preventDefault();
    drag_told = false;
    const spot = drop_spot(ev);
    mark_drop(null);
    const paths = dropped_paths(ev.dataTransfer?.getData("text/uri-list") ?? "");
    if (!spot || paths.length === 0) return;
    if ("entry" in spot) {
      const app = spot.entry.entry.app;
      if (drop_action("entry", paths, app.exe) !== "open") return;
      for (const path of paths.slice(0, MAX_DROP_OPEN)) {
        call("open_with_only", { exe: app.exe, path }).catch(page.fail("open_with_only"));
      }
      return;
    }
    if (drop_action("gap", paths, "") !== "pin") return;
    void (async () => {
      let next = page.config;
      let at = spot.gap;
      for (const path of paths.filter((p) => /\.(exe|lnk)[. ]*$/i.test(p))) {
        try {
          const app = await call("app_entry", { path });
          if (!is_app_entry(app)) continue;
          next = pin_at(next, app as AppEntry, at++);
        } catch (e) {
          page.fail("app_entry")(e);
        }
      }
      page.save(next);
    })();
  });
}
