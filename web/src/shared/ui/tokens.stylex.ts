// The design system's neutral theme: colours follow the system's light or dark mode, sizes are
// shared by every component and page that draws settings-like surfaces.
import * as stylex from "@stylexjs/stylex";

const DARK = "@media (prefers-color-scheme: dark)";

export const colours = stylex.defineVars({
  page: { default: "#f3f3f5", [DARK]: "#1c1c1f" },
  side: { default: "#ebebef", [DARK]: "#232327" },
  card: { default: "#ffffff", [DARK]: "#2b2b30" },
  card_hover: { default: "#f7f7f9", [DARK]: "#323238" },
  line: { default: "#dcdce2", [DARK]: "#3c3c43" },
  text: { default: "#1b1b1f", [DARK]: "#f2f2f5" },
  muted: { default: "#5c5c66", [DARK]: "#a9a9b3" },
  accent: { default: "#2f5fd0", [DARK]: "#7ea2ff" },
  on_accent: { default: "#ffffff", [DARK]: "#0d1530" },
  accent_soft: { default: "#e3ebfc", [DARK]: "#2a3553" },
  track: { default: "#b9b9c2", [DARK]: "#55555e" },
  knob: { default: "#ffffff", [DARK]: "#f2f2f5" },
  danger: { default: "#b3261e", [DARK]: "#ff8a80" },
  warn_soft: { default: "#fff4d6", [DARK]: "#463a14" },
  focus: { default: "#2f5fd0", [DARK]: "#9db8ff" },
});

export const sizes = stylex.defineVars({
  radius: "8px",
  radius_small: "6px",
  group_gap: "32px",
  card_gap: "12px",
  font: "14px",
  font_small: "12.5px",
});
