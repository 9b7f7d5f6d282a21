// A button that shows or hides the content under it (aria-expanded).
import { useId, useState, type ReactNode } from "react";
import * as stylex from "@stylexjs/stylex";
import { ChevronRight } from "lucide-react";
import { colours, sizes } from "./tokens.stylex";
import { focus } from "./focus";

export interface DisclosureProps {
  summary: ReactNode;
  children?: ReactNode;
  /** Controlled state; without it the disclosure keeps its own. */
  open?: boolean | undefined;
  onToggle?: ((open: boolean) => void) | undefined;
  defaultOpen?: boolean | undefined;
  /** Accessible name when the summary is not plain text. */
  label?: string | undefined;
}

const styles = stylex.create({
  button: {
    display: "inline-flex",
    alignItems: "center",
    gap: 4,
    padding: 0,
    borderWidth: 0,
    backgroundColor: "transparent",
    color: colours.accent,
    fontSize: sizes.font_small,
    fontFamily: "inherit",
    cursor: "pointer",
    borderRadius: 4,
  },
  chevron: { transitionProperty: "transform", transitionDuration: "150ms" },
  open: { transform: "rotate(90deg)" },
  body: { paddingTop: 8, display: "flex", flexDirection: "column", gap: 4 },
});

export function Disclosure(props: DisclosureProps) {
  const [own, setOwn] = useState(props.defaultOpen ?? false);
  const open = props.open ?? own;
  const id = useId();
  const toggle = () => {
    setOwn(!open);
    props.onToggle?.(!open);
  };
  return (
    <div>
      <button
        type="button"
        aria-expanded={open}
        aria-controls={id}
        aria-label={props.label}
        onClick={toggle}
        {...stylex.props(styles.button, focus.ring)}
      >
        <ChevronRight size={14} aria-hidden {...stylex.props(styles.chevron, open && styles.open)} />
        {props.summary}
      </button>
      {open ? (
        <div id={id} {...stylex.props(styles.body)}>
          {props.children}
        </div>
      ) : null}
    </div>
  );
}
