// The program's own terminal on its dock entry ("velmoth:terminal"): the terminal window's state
// from `term-win` ("open", "front", "minimised", "closed") and its tabs from `term-tabs` (asked
// for once at start with `term-tabs-ask`) show on that button as a running app with one dot per
// tab (up to three) and the number of tabs in its label.

import { emit, listen } from "../shared/core";
import type { DockPage } from "./page";
import type { DockRow } from "./row";

const TERMINAL_PATH = "velmoth:terminal";
const MAX_DOTS = 3;

export function mount_terminal_state(page: DockPage, row: DockRow): void {
  let state = "closed";
  let tabs = 0;

  function draw(): void {
    const b = row.list().find((x) => x.entry.group === undefined && x.entry.app.path.toLowerCase() === TERMINAL_PATH);
    if (!b) return;
    const open = state !== "closed";
    b.el.classList.toggle("run", open);
    b.el.classList.toggle("active", state === "front");
    b.el.classList.toggle("min", state === "minimised");
    const dots = b.el.querySelector(".dots");
    const n = open ? Math.min(MAX_DOTS, Math.max(1, tabs)) : 0;
    if (dots && dots.childElementCount !== n)
      dots.replaceChildren(...Array.from({ length: n }, () => document.createElement("i")));
    const name = b.entry.app.name;
    const label = open && tabs > 1 ? `${name} (${tabs} tabs)` : name;
    b.el.title = label;
    b.el.setAttribute("aria-label", label);
  }

  page.on_draw(draw);
  void listen<unknown>("term-win", (e) => {
    if (typeof e.payload !== "string") return;
    state = e.payload;
    if (state === "closed") tabs = 0;
    draw();
  });
  void listen<unknown>("term-tabs", (e) => {
    tabs = Array.isArray(e.payload) ? e.payload.length : 0;
    if (tabs > 0 && state === "closed") state = "open";
    draw();
  });
  if (!page.kind.preview) emit("term-tabs-ask", null).catch(() => {});
}
