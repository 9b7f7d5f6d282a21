// The vask window's placement: always 840 wide, tall enough for the island with room to spare,
// keeping free a strip as high as the closed capsule (plus its gap when it floats).

export const VASK_WINDOW_WIDTH = 840;
export const CLOSED_HEIGHT = 32;
export const CLOSED_MIN_WIDTH = 160;
export const MIN_WINDOW_HEIGHT = 480;

export type VaskShape = "capsule" | "attached";

/** The configured shape; without any configuration the vask is a floating capsule. */
export function vask_shape(cfg: Record<string, unknown> | null): VaskShape {
  if (cfg === null) return "capsule";
  return cfg.topShape === "capsule" ? "capsule" : "attached";
}

/** The floating capsule stands 6 below the screen edge; attached, it touches it. */
export function capsule_gap(shape: VaskShape): number {
  return shape === "capsule" ? 6 : 0;
}

/** What `place_top_bar` is told for an island of this height. */
export function vask_placement(island_height: number, shape: VaskShape): { w: number; h: number; reserve: number } {
  const gap = capsule_gap(shape);
  return {
    w: VASK_WINDOW_WIDTH,
    h: Math.max(MIN_WINDOW_HEIGHT, island_height + gap + 40),
    reserve: CLOSED_HEIGHT + gap,
  };
}
