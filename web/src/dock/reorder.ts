// Reordering pinned entries by dragging along the row: dropped between entries an entry moves
// there, dropped onto another entry it makes a folder with it. While the drag runs the whole
// window takes the pointer (the layout sends the window as the hit area).

import { drop_on_entry, move_entry } from "../shared/models/dock_entries";
import { reorder_position } from "./dock_decisions";
import { dock_edge } from "./geometry";
import type { DockPage } from "./page";
import type { Button, DockRow } from "./row";

const DRAG_START_PX = 6;

export function mount_reorder(page: DockPage, dock_row: DockRow): void {
  const { apps } = page.el;
  let press: { b: Button; x: number; y: number; id: number } | null = null;
  let swallow_click = false;
  const bottom = () => dock_edge(page.config) === "bottom";
  const along = (ev: { clientX: number; clientY: number }) => (bottom() ? ev.clientX : ev.clientY);

  apps.addEventListener("pointerdown", (ev) => {
    const b = dock_row.button_of(ev.target as Element);
    if (ev.button !== 0 || !b || b.kind !== "main") return;
    press = { b, x: ev.clientX, y: ev.clientY, id: ev.pointerId };
  });
  apps.addEventListener("pointermove", (ev) => {
    if (!press || ev.pointerId !== press.id) return;
    if (!page.dragging) {
      if (Math.hypot(ev.clientX - press.x, ev.clientY - press.y) < DRAG_START_PX) return;
      page.dragging = true;
      apps.setPointerCapture(ev.pointerId);
      press.b.el.classList.add("dragging");
      page.lay_out();
    }
    const shift = along(ev) - along({ clientX: press.x, clientY: press.y });
    press.b.el.style.transform = bottom() ? `translateX(${shift}px)` : `translateY(${shift}px)`;
  });

  function end_drag(ev: PointerEvent, dropped: boolean): void {
    if (!press || ev.pointerId !== press.id) return;
    const { b } = press;
    press = null;
    if (!page.dragging) return;
    page.dragging = false;
    // The click that ends a drag is no click on the entry.
    swallow_click = true;
    setTimeout(() => (swallow_click = false), 0);
    b.el.classList.remove("dragging");
    b.el.style.transform = "";
    if (dropped) {
      const mains = dock_row.list().filter((x) => x.kind === "main");
      const from = mains.indexOf(b);
      const spans = mains.map((x) => {
        const r = x.el.getBoundingClientRect();
        return bottom() ? { start: r.left, end: r.right } : { start: r.top, end: r.bottom };
      });
      const spot = reorder_position(spans, along(ev));
      if ("merge" in spot) {
        const made = drop_on_entry(page.config, from, spot.merge);
        if (made) page.save(made.cfg);
      } else if (from >= 0 && spot.slot !== from && spot.slot !== from + 1) {
        page.save(move_entry(page.config, from, spot.slot > from ? spot.slot - 1 : spot.slot));
      }
    }
    page.lay_out();
    page.restart_hide_timer();
  }
  apps.addEventListener("pointerup", (ev) => end_drag(ev, true));
  apps.addEventListener("pointercancel", (ev) => end_drag(ev, false));
  apps.addEventListener(
    "click",
    (ev) => {
      if (!swallow_click) return;
      swallow_click = false;
      ev.stopImmediatePropagation();
    },
    { capture: true },
  );
}
