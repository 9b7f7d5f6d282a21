// The dock's window geometry: from the configuration, the row's size and the screen (page
// pixels), the window size, the strip it keeps free, its edge and alignment as `place` takes
// them. The window grows and shrinks in steps of 320 so that a resized row rarely resizes it.

export type DockEdge = "bottom" | "left" | "right";
export type DockAlign = "left" | "centre";

export const WINDOW_STEP = 320;
export const WINDOW_HEIGHT = 560;
/** Panel widths: 6 columns of 66 plus 20, or of 78 plus 24. */
export const PANEL_COMPACT = 416;
export const PANEL_STANDARD = 492;

export interface Size {
  w: number;
  h: number;
}

export interface DockPlacement {
  w: number;
  h: number;
  reserve: number;
  edge: DockEdge;
  align: DockAlign;
}

export function dock_edge(cfg: Record<string, unknown>): DockEdge {
  return cfg.dockEdge === "left" || cfg.dockEdge === "right" ? cfg.dockEdge : "bottom";
}

/** "full" spans the screen, and only at the bottom. */
export function dock_full(cfg: Record<string, unknown>): boolean {
  return dock_edge(cfg) === "bottom" && cfg.shape === "full";
}

/** Left alignment holds only at the bottom edge, and not for the full shape. */
export function dock_align(cfg: Record<string, unknown>): DockAlign {
  return dock_edge(cfg) === "bottom" && cfg.dockAlign === "left" && cfg.shape !== "full" ? "left" : "centre";
}

function step(x: number): number {
  return Math.ceil(x / WINDOW_STEP) * WINDOW_STEP;
}

/**
 * The panel's width: in the floating style the compact or standard width by `panelSize`, else
 * the standard one, which at the bottom edge widens with the row.
 */
export function panel_width(cfg: Record<string, unknown>, floating: boolean, row: Size): number {
  if (floating) return cfg.panelSize === "standard" ? PANEL_STANDARD : PANEL_COMPACT;
  if (dock_edge(cfg) !== "bottom") return PANEL_STANDARD;
  return Math.max(row.w, Math.max(6, Math.floor((row.w - 24) / 78)) * 78 + 24);
}

/** What `place` is told for this configuration, row and screen. */
export function dock_placement(
  cfg: Record<string, unknown>,
  floating: boolean,
  row: Size,
  screen: Size,
): DockPlacement {
  const edge = dock_edge(cfg);
  const panel = panel_width(cfg, floating, row);
  const auto_hide = cfg.autoHide === true;
  if (edge === "bottom") {
    return {
      w: dock_full(cfg) ? screen.w : Math.min(screen.w, step(Math.max(row.w, panel) + 64)),
      h: WINDOW_HEIGHT,
      reserve: auto_hide ? 0 : row.h + 2 + 6 + 6,
      edge,
      align: dock_align(cfg),
    };
  }
  return {
    w: Math.min(screen.w, step(row.w + panel + 64)),
    h: Math.min(screen.h - 112, step(Math.max(row.h, 496) + 64)),
    reserve: auto_hide ? 0 : row.w + 2 + 12,
    edge,
    align: "centre",
  };
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export const GAP = 6;
export const REVEAL = 4;
/** How far a floating panel keeps from the row. */
export const PANEL_GAP = 8;

/** What the hit area depends on besides the configuration. */
export interface HitInput {
  window: Size;
  row: Size;
  /** The panel's size while it is open, else null. */
  panel: Size | null;
  /** The panel floats next to the row (the "invisible" style) instead of opening inside the shell. */
  floating: boolean;
  /** The dock went away (auto-hide): only the reveal strip along its edge takes the pointer. */
  away: boolean;
}

/** The tallest the panel may grow in a window of this height above or beside a row of this size. */
export function panel_height_limit(cfg: Record<string, unknown>, window_h: number, row: Size): number {
  return dock_edge(cfg) === "bottom" ? window_h - row.h - 2 - 18 - 6 : window_h - 14;
}

/**
 * The rectangle (page pixels) where the dock takes the pointer: the shell with a pixel of slack
 * around it, reaching the screen edge with auto-hide, or only the reveal strip while away.
 */
export function hit_area(cfg: Record<string, unknown>, input: HitInput): Rect {
  const edge = dock_edge(cfg);
  const { window: win, row } = input;
  const auto_hide = cfg.autoHide === true;
  const inside = input.panel !== null && !input.floating ? input.panel : null;
  if (edge === "bottom") {
    if (input.away) return { x: 0, y: win.h - REVEAL, w: win.w, h: REVEAL };
    const full = dock_full(cfg);
    const shell_w = full ? win.w : inside ? inside.w : row.w;
    const shell_h = row.h + (inside ? inside.h : 0) + 2;
    const centred = full || dock_align(cfg) === "centre";
    const x = centred ? (win.w - shell_w) / 2 - 1 : GAP - 1;
    const y = win.h - GAP - shell_h;
    const h = full ? win.h - y + 20 : auto_hide ? win.h - y : shell_h;
    return { x, y, w: shell_w + 2, h };
  }
  if (input.away) return { x: edge === "left" ? 0 : win.w - REVEAL, y: 0, w: REVEAL, h: win.h };
  const shell_w = row.w + (inside ? inside.w : 0);
  const shell_h = Math.max(row.h, inside ? inside.h : 0);
  let x = edge === "left" ? GAP - 1 : win.w - GAP - shell_w - 1;
  let w = shell_w + 2;
  if (auto_hide) {
    if (edge === "left") {
      w += x;
      x = 0;
    } else {
      w = win.w - x;
    }
  }
  return { x, y: (win.h - shell_h) / 2 - 1, w, h: shell_h + 2 };
}

/**
 * Where a floating panel of `panel` size goes (page pixels): next to the button that opened it
 * (`anchor`, its rectangle, or the row's when none), PANEL_GAP off the shell on the inner side,
 * centred on the anchor and clamped GAP inside the window.
 */
export function floating_panel_rect(
  cfg: Record<string, unknown>,
  window: Size,
  shell: Rect,
  anchor: Rect,
  panel: Size,
): Rect {
  const clamp = (v: number, size: number, room: number) => Math.max(GAP, Math.min(v, room - GAP - size));
  const edge = dock_edge(cfg);
  if (edge === "bottom") {
    const h = Math.min(panel.h, shell.y - PANEL_GAP - GAP);
    const x = clamp(anchor.x + anchor.w / 2 - panel.w / 2, panel.w, window.w);
    return { x, y: shell.y - PANEL_GAP - h, w: panel.w, h };
  }
  const h = Math.min(panel.h, window.h - 2 * GAP);
  const y = clamp(anchor.y + anchor.h / 2 - h / 2, h, window.h);
  const x = edge === "left" ? shell.x + shell.w + PANEL_GAP : shell.x - PANEL_GAP - panel.w;
  return { x, y, w: panel.w, h };
}
