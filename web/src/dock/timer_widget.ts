// The Timer widget among the dock's widgets, while the design puts "timer" on the dock: the
// minutes left on the vask's running timer ("12 min"), or "No timer" while none runs. The vask
// tells the end of the running timer in its "widgets" data (`timer`: {end} in ms since 1970, or
// null); the widget is drawn again as each minute passes and once more when the timer ends.

import { listen } from "../shared/core";
import type { DockWidgets } from "./widgets";

const SVG = "http://www.w3.org/2000/svg";

/** The end of the running timer in the vask's data, or null. */
export function read_timer_end(data: unknown): number | null {
  if (!data || typeof data !== "object" || Array.isArray(data)) return null;
  const t = (data as Record<string, unknown>).timer;
  if (!t || typeof t !== "object" || Array.isArray(t)) return null;
  const end = (t as Record<string, unknown>).end;
  return typeof end === "number" && Number.isFinite(end) ? end : null;
}

/** Whole minutes left, rounded up (a timer with 10 s left has 1 minute left). */
export function minutes_left(end: number, now: number): number {
  return Math.max(0, Math.ceil((end - now) / 60_000));
}

export function mount_timer_widget(widgets: DockWidgets, now: () => number = () => Date.now()): void {
  const widget = document.createElement("div");
  widget.className = "widget timer";
  widget.setAttribute("role", "timer");
  const glyph = document.createElementNS(SVG, "svg");
  glyph.setAttribute("viewBox", "0 0 16 16");
  glyph.setAttribute("aria-hidden", "true");
  glyph.setAttribute("class", "tm-glyph");
  const path = document.createElementNS(SVG, "path");
  path.setAttribute("d", "M8 15A5.5 5.5 0 1 0 8 4a5.5 5.5 0 0 0 0 11zM8 6.5v3l2 1M6 1.5h4");
  glyph.append(path);
  const text = document.createElement("span");
  text.className = "tm-text";
  widget.append(glyph, text);

  let end: number | null = null;
  let next: ReturnType<typeof setTimeout> | null = null;

  const redraw = widgets.add("timer", () => {
    if (next !== null) clearTimeout(next);
    next = null;
    const t = now();
    const left = end === null ? 0 : minutes_left(end, t);
    widget.classList.toggle("running", left > 0);
    if (left > 0) {
      text.textContent = `${left} min`;
      widget.title = left === 1 ? "Timer: 1 minute left" : `Timer: ${left} minutes left`;
      // Drawn again when the minute shown changes (and at the end).
      const until = (end! - t) % 60_000 || 60_000;
      next = setTimeout(redraw, until + 20);
    } else {
      text.textContent = "No timer";
      widget.title = "No timer running";
    }
    widget.setAttribute("aria-label", widget.title);
    return widget;
  });

  void listen<unknown>("widgets", (e) => {
    const told = read_timer_end(e.payload);
    if (told === end) return;
    end = told;
    redraw();
  });
}
