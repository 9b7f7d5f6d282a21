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
