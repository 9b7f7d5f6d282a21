// A labelled on/off switch (role switch). The whole row is the label; the description and the
// tooltip are read out with it.
import { useId } from "react";
import * as stylex from "@stylexjs/stylex";
import { colours, sizes } from "./tokens.stylex";
import { focus } from "./focus";

export interface SwitchProps {
  label: string;
  checked: boolean;
  onChange: (next: boolean) => void;
  description?: string | undefined;
  disabled?: boolean | undefined;
  tooltip?: string | undefined;
  /** Id of the switch button (tests and links find it by this). */
  id?: string | undefined;
}

const styles = stylex.create({
  row: {
    display: "flex",
    alignItems: "center",
    gap: 16,
    minHeight: 40,
  },
  texts: { flexGrow: 1, minWidth: 0, display: "flex", flexDirection: "column", gap: 2 },
  label: { fontSize: sizes.font, color: colours.text, cursor: "default" },
  description: { fontSize: sizes.font_small, color: colours.muted, lineHeight: 1.4 },
  dim: { opacity: 0.5 },
  track: {
    flexShrink: 0,
    position: "relative",
    width: 40,
    height: 22,
    borderRadius: 11,
    borderWidth: 0,
    padding: 0,
    cursor: "pointer",
    backgroundColor: colours.track,
    transitionProperty: "background-color",
    transitionDuration: "150ms",
  },
  on: { backgroundColor: colours.accent },
  off_disabled: { cursor: "not-allowed" },
  knob: {
    position: "absolute",
    top: 3,
    left: 3,
    width: 16,
    height: 16,
    borderRadius: 8,
    backgroundColor: colours.knob,
    boxShadow: "0 1px 2px rgba(0,0,0,0.3)",
    transitionProperty: "transform",
    transitionDuration: "150ms",
  },
  knob_on: { transform: "translateX(18px)" },
});

export function Switch(props: SwitchProps) {
  const auto = useId();
  const id = props.id ?? `sw${auto}`;
  const described = props.description ? `${id}-d` : undefined;
  return (
    <div {...stylex.props(styles.row, props.disabled && styles.dim)} title={props.tooltip}>
      <div {...stylex.props(styles.texts)}>
        <label htmlFor={id} {...stylex.props(styles.label)}>
          {props.label}
        </label>
        {props.description ? (
          <span id={described} {...stylex.props(styles.description)}>
            {props.description}
          </span>
        ) : null}
      </div>
      <button
        type="button"
        role="switch"
        id={id}
        aria-checked={props.checked}
        aria-describedby={described}
        aria-description={props.tooltip}
        disabled={props.disabled}
        onClick={() => props.onChange(!props.checked)}
        {...stylex.props(styles.track, props.checked && styles.on, props.disabled && styles.off_disabled, focus.ring)}
      >
        <span {...stylex.props(styles.knob, props.checked && styles.knob_on)} />
      </button>
    </div>
  );
}
