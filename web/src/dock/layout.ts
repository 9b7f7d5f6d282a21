// The dock's window size, screen strip and hit area: computed from the row, the panel and the
// configuration after every change, and handed to native code with `place` (only when it
// changed) and `set_hit`. The `rescale` event forgets both so that the next layout sends again.

import { call, listen, play_load_in } from "../shared/core";
import { placement_sender } from "../shared/placement_sender";
import {
  GAP,
  type Rect,
  dock_align,
  dock_edge,
  dock_full,
  dock_placement,
  floating_panel_rect,
  hit_area,
  panel_height_limit,
  panel_width,
} from "./geometry";
import type { InPageMenu } from "./menu";
import type { DockPage } from "./page";

export interface LayoutParts {
  menu: InPageMenu;
  /** The element that opened the panel (the floating panel sits beside it), or null. */
  panel_anchor: () => HTMLElement | null;
}

function size_of(r: DOMRect): { w: number; h: number } {
  return { w: r.width, h: r.height };
}

export function rect_of(r: DOMRect): Rect {
  return { x: r.left, y: r.top, w: r.width, h: r.height };
}

export function mount_layout(page: DockPage, parts: LayoutParts): void {
  const { root, row, panel: panel_el } = page.el;
  const cfg = () => page.config;
  let last_hit = "";
  const placing = placement_sender((args: ReturnType<typeof dock_placement>) => {
    const placed = call("place", args);
    play_load_in(placed, false);
    return placed;
  });

  const floating = () => (root.dataset.style ?? "invisible") === "invisible";

  function apply_root_attributes(): void {
    const config = cfg();
    root.dataset.edge = dock_edge(config);
    root.dataset.align = dock_align(config);
    root.dataset.shape = dock_full(config) ? "full" : "pill";
    if (config.touch === true) root.dataset.touch = "";
    else delete root.dataset.touch;
    if (config.spacing === "compact" || config.spacing === "roomy") root.dataset.spacing = config.spacing;
    else delete root.dataset.spacing;
    root.classList.toggle("away", page.away);
  }

  function screen_size(): { w: number; h: number } {
    return { w: window.screen.width || 1920, h: window.screen.height || 1080 };
  }

  // The row never grows past the screen: beyond that its widgets' texts give way, so that the
  // window (as wide as the screen at most) still holds every button.
  function bound_row(screen: { w: number; h: number }): void {
    root.style.setProperty("--row-max-w", `${screen.w - 2 * GAP}px`);
    root.style.setProperty("--row-max-h", `${screen.h - 112 - 2 * GAP}px`);
  }

  function send_hit(x: number, y: number, w: number, h: number, rects: Rect[] | null): void {
    const args = {
      x,
      y,
      w,
      h,
      parts:
        rects && rects.length > 0 ? rects.map((p): [number, number, number, number] => [p.x, p.y, p.w, p.h]) : null,
    };
    const text = JSON.stringify(args);
    if (text === last_hit) return;
    last_hit = text;
    call("set_hit", args).catch(() => {
      last_hit = "";
    });
  }

  function lay_out(): void {
    if (!page.started) return;
    apply_root_attributes();
    const config = cfg();
    const float = floating();
    const screen = screen_size();
    bound_row(screen);
    // Layout sizes, not drawn ones: the load-in and going away move and scale the row.
    const row_size = { w: row.offsetWidth, h: row.offsetHeight };
    placing.send(dock_placement(config, float, row_size, screen));

    const win = { w: window.innerWidth, h: window.innerHeight };
    const open = page.panel_open();
    const pw = panel_width(config, float, row_size);
    panel_el.style.width = `${pw}px`;
    panel_el.style.maxHeight = `${Math.max(0, panel_height_limit(config, win.h, row_size))}px`;
    let panel_rect: Rect | null = null;
    if (open && float) {
      // The panel floats next to the button that opened it.
      panel_el.style.left = panel_el.style.top = "";
      panel_el.style.height = "";
      const natural = size_of(panel_el.getBoundingClientRect());
      const row_rect = rect_of(row.getBoundingClientRect());
      const anchor_el = parts.panel_anchor();
      const anchor = anchor_el?.isConnected ? rect_of(anchor_el.getBoundingClientRect()) : row_rect;
      const shell_rect = { x: row_rect.x - 1, y: row_rect.y, w: row_rect.w + 2, h: row_rect.h + 2 };
      panel_rect = floating_panel_rect(config, win, shell_rect, anchor, { w: pw, h: natural.h });
      panel_el.style.left = `${panel_rect.x}px`;
      panel_el.style.top = `${panel_rect.y}px`;
      panel_el.style.height = `${panel_rect.h}px`;
    }
    if (page.dragging) {
      send_hit(0, 0, win.w, win.h, null);
      return;
    }
    const inside_panel = open && !float ? size_of(panel_el.getBoundingClientRect()) : null;
    const hit = hit_area(config, { window: win, row: row_size, panel: inside_panel, floating: float, away: page.away });
    const rects: Rect[] = [];
    if (!page.away && (panel_rect || parts.menu.is_open)) {
      rects.push(hit);
      if (panel_rect) rects.push(panel_rect);
      for (const m of parts.menu.rects()) rects.push(rect_of(m));
    }
    send_hit(hit.x, hit.y, hit.w, hit.h, rects);
  }

  page.lay_out = lay_out;
  window.addEventListener("resize", () => lay_out());
  // Whatever changes the row's size (a widget's data arriving, an app opening, a font loading)
  // lays the window out again.
  if (typeof ResizeObserver !== "undefined") new ResizeObserver(() => lay_out()).observe(row);
  void listen(
    "rescale",
    () => {
      placing.forget();
      last_hit = "";
      lay_out();
    },
    { target: page.kind.label },
  );
}
