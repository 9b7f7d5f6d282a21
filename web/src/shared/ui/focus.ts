// The keyboard-focus ring every interactive component draws (hidden while the pointer is in use,
// see base.css).
import * as stylex from "@stylexjs/stylex";
import { colours } from "./tokens.stylex";

export const focus = stylex.create({
  ring: {
    outlineColor: { default: "transparent", ":focus-visible": colours.focus },
    outlineStyle: "solid",
    outlineWidth: { default: 0, ":focus-visible": 2 },
    outlineOffset: 2,
  },
});
