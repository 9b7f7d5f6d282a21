// Buttons: primary (the one action of a card), secondary, subtle (text only) and icon (square,
// needs a label for screen readers).
import type { ButtonHTMLAttributes, ReactNode } from "react";
import * as stylex from "@stylexjs/stylex";
import { colours, sizes } from "./tokens.stylex";
import { focus } from "./focus";

export type ButtonVariant = "primary" | "secondary" | "subtle" | "icon";

export interface ButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "className" | "style"> {
  variant?: ButtonVariant;
  /** For icon buttons: the accessible name and tooltip. */
  label?: string;
  children?: ReactNode;
}

const styles = stylex.create({
  base: {
    display: "inline-flex",
    alignItems: "center",
    justifyContent: "center",
    gap: 6,
    flexShrink: 0,
    height: 32,
    paddingInline: 14,
    borderRadius: sizes.radius_small,
    borderWidth: 1,
    borderStyle: "solid",
    fontSize: sizes.font,
    fontFamily: "inherit",
    whiteSpace: "nowrap",
    cursor: { default: "pointer", ":disabled": "not-allowed" },
    opacity: { default: 1, ":disabled": 0.5 },
  },
  primary: {
    backgroundColor: colours.accent,
    borderColor: colours.accent,
    color: colours.on_accent,
    filter: { default: "none", ":hover:not(:disabled)": "brightness(1.08)" },
  },
  secondary: {
    backgroundColor: { default: colours.card, ":hover:not(:disabled)": colours.card_hover },
    borderColor: colours.line,
    color: colours.text,
  },
  subtle: {
    backgroundColor: { default: "transparent", ":hover:not(:disabled)": colours.card_hover },
    borderColor: "transparent",
    color: colours.accent,
  },
  icon: {
    width: 32,
    paddingInline: 0,
    backgroundColor: { default: "transparent", ":hover:not(:disabled)": colours.card_hover },
    borderColor: "transparent",
    color: colours.text,
  },
});

export function Button({ variant = "secondary", label, children, type, ...rest }: ButtonProps) {
  return (
    <button
      type={type ?? "button"}
      aria-label={variant === "icon" ? label : rest["aria-label"]}
      title={rest.title ?? (variant === "icon" ? label : undefined)}
      {...rest}
      {...stylex.props(styles.base, styles[variant], focus.ring)}
    >
      {children ?? (variant === "icon" ? null : label)}
    </button>
  );
}
