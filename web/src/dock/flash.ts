// Flashing app buttons: a window that asks for attention (the `flash` event with its handle)
// makes its app's button flash until the window becomes active or leaves the window list.

import { listen } from "../shared/core";
import type { DockPage } from "./page";
import type { DockRow } from "./row";

export function mount_flash(page: DockPage, row: DockRow): void {
  const flashing = new Set<number>();

  // Followed with every window list the dock takes, drawn or not: a window that was active or
  // gone in a list taken between two redraws has stopped flashing too.
  function follow_windows(): void {
    if (flashing.size === 0) return;
    const listed = new Set(page.windows.map((w) => w.hwnd));
    for (const h of [...flashing]) if (!listed.has(h) || h === page.active) flashing.delete(h);
  }

  function draw(): void {
    for (const b of row.list()) {
      const on = b.entry.wins.some((w) => flashing.has(w.hwnd));
      b.el.classList.toggle("flash", on);
    }
  }

  page.on_draw(draw);
  page.window_watchers.push(follow_windows);
  void listen<unknown>("flash", (e) => {
    const h = e.payload;
    if (typeof h !== "number" || !Number.isSafeInteger(h) || h === 0 || h === page.active) return;
    flashing.add(h);
    draw();
  });
}
