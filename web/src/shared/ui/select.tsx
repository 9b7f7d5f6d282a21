// A compact pick-one list (the system's own drop-down, styled to the theme).
import * as stylex from "@stylexjs/stylex";
import { colours, sizes } from "./tokens.stylex";
import { focus } from "./focus";

export interface SelectProps {
  label: string;
  value: string;
  options: readonly { value: string; label: string }[];
  onChange: (value: string) => void;
  disabled?: boolean | undefined;
  /** Shown as a first, unselectable entry while value matches no option. */
  placeholder?: string | undefined;
}

const styles = stylex.create({
  select: {
    height: 32,
    paddingInline: 8,
    borderRadius: sizes.radius_small,
    borderWidth: 1,
    borderStyle: "solid",
    borderColor: colours.line,
    backgroundColor: colours.card,
    color: colours.text,
    fontSize: sizes.font,
    fontFamily: "inherit",
    colorScheme: "light dark",
    minWidth: 0,
    maxWidth: "100%",
  },
});

export function Select(props: SelectProps) {
  const known = props.options.some((o) => o.value === props.value);
  return (
    <select
      aria-label={props.label}
      value={known ? props.value : ""}
      disabled={props.disabled}
      onChange={(e) => props.onChange(e.currentTarget.value)}
      {...stylex.props(styles.select, focus.ring)}
    >
      {!known ? (
        <option value="" disabled>
          {props.placeholder ?? ""}
        </option>
      ) : null}
      {props.options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}
