// The designs the studio frames show. The designer page installs `gallery_design` as
// `__vmHost.gallery`; a studio frame asks it with its number when it loads, and the vask step
// sets the design of a frame before the frame is made or told to apply it.
import type { Design } from "./step_api";

const studio = new Map<string, Design>();

/** Sets the design that studio frame `n` shows (null forgets it). */
export function set_studio_design(n: number, design: Design | null): void {
  if (design === null) studio.delete(String(n));
  else studio.set(String(n), design);
}

/** The design that the studio frame numbered `s` must show, or null for an unknown frame. */
export function gallery_design(s: string | null): Design | null {
  if (s === null) return null;
  const d = studio.get(s);
  return d ? (JSON.parse(JSON.stringify(d)) as Design) : null;
}
