// The motion tokens: durations and easings that the style sheet defines as variables (and
// shortens to 120 ms each under reduced motion); the script reads the durations it waits for.

export const MOTION_DEFAULTS = {
  gone: 80,
  feedback: 120,
  out: 180,
  in: 240,
  shape: 360,
  open: 400,
  close: 360,
} as const;

export type MotionName = keyof typeof MOTION_DEFAULTS;
export type Motion = Record<MotionName, number>;

/** How long the `opening` and `anim` classes stay after an open. */
export const OPENING_CLASS_MS = 540;
export const ANIM_CLASS_MS = 400;

/** A CSS time ("400ms", "0.4s") in milliseconds, or null when it is none. */
export function css_time_ms(text: string): number | null {
  const m = /^\s*(-?\d*\.?\d+)(ms|s)\s*$/.exec(text);
  if (!m) return null;
  const v = Number(m[1]) * (m[2] === "s" ? 1000 : 1);
  return Number.isFinite(v) && v >= 0 ? v : null;
}

/** The durations as the style sheet gives them (`--m-<name>`); a missing or odd one keeps its default. */
export function read_motion(read_var: (name: string) => string): Motion {
  const out = { ...MOTION_DEFAULTS } as Motion;
  for (const name of Object.keys(MOTION_DEFAULTS) as MotionName[]) {
    const v = css_time_ms(read_var(`--m-${name}`));
    if (v !== null) out[name] = v;
  }
  return out;
}
