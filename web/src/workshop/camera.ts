// The preview's arithmetic: the scale the frames are drawn at, the page's zoom, and where the
// camera puts the frames' layer to look at the whole screen, the dock or the vask.
import type { CameraTarget } from "./step_api";

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The whole page zooms with its window. */
export function page_zoom(width: number, height: number): number {
  return Math.min(1.6, width / 1280, height / 800);
}

/** The screen's width, 1920 when it cannot be read. */
export function screen_width(w: number | undefined): number {
  return typeof w === "number" && w > 0 ? w : 1920;
}

/** The frames' scale: the screen fitted into the preview, at most 0.7. */
export function frame_scale(preview_width: number, screen_w: number): number {
  return Math.min(0.7, preview_width / Math.max(800, screen_w));
}

/** The camera's zoom onto the dock (`drawn` in frame pixels; null before it is drawn). */
export function dock_zoom(preview_width: number, s: number, drawn: Rect | null): number {
  if (!drawn || drawn.w <= 0) return 1.75;
  return Math.max(1, Math.min(2.5, (0.94 * preview_width) / (drawn.w * s)));
}

/** The camera's zoom onto the vask. */
export function vask_zoom(preview_width: number, s: number, drawn: Rect | null): number {
  if (!drawn || drawn.w <= 0 || drawn.h <= 0) return 1.6;
  return Math.max(1.6, Math.min(64 / (drawn.h * s), (0.9 * preview_width) / (drawn.w * s)));
}

export interface Shot {
  x: number;
  y: number;
  scale: number;
}

/**
 * Where the layer of frames (the screen at frame pixels) goes, and at what scale, so that the
 * camera looks at `target` in a preview of `view` size. `screen` is the frames' size.
 */
export function camera_shot(
  target: CameraTarget,
  view: { w: number; h: number },
  screen: { w: number; h: number },
  s: number,
  drawn: Rect | null,
): Shot {
  if (target.kind === "screen" || !drawn) {
    const scale = target.kind === "dock" ? s * dock_zoom(view.w, s, null) : s;
    if (target.kind === "dock") {
      // Not drawn yet: the bottom middle of the screen.
      return { x: view.w / 2 - (screen.w / 2) * scale, y: view.h - 12 - screen.h * scale, scale };
    }
    return { x: (view.w - screen.w * scale) / 2, y: (view.h - screen.h * scale) / 2, scale };
  }
  const zoom = target.kind === "dock" ? dock_zoom(view.w, s, drawn) : vask_zoom(view.w, s, drawn);
  const scale = s * zoom;
  const x = view.w / 2 - (drawn.x + drawn.w / 2) * scale;
  if (target.kind === "vask") return { x, y: 16 - drawn.y * scale, scale };
  // The dock: its bottom a little above the preview's bottom, or its middle in the middle.
  const bottom = drawn.y + drawn.h;
  const y = drawn.h * scale > view.h - 24 ? view.h / 2 - (drawn.y + drawn.h / 2) * scale : view.h - 16 - bottom * scale;
  return { x, y, scale };
}
