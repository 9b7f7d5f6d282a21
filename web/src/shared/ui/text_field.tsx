// A labelled text field with an optional error line (announced with the field).
import { useId, type InputHTMLAttributes } from "react";
import * as stylex from "@stylexjs/stylex";
import { colours, sizes } from "./tokens.stylex";
import { focus } from "./focus";

export interface TextFieldProps extends Omit<
  InputHTMLAttributes<HTMLInputElement>,
  "className" | "style" | "onChange" | "value"
> {
  label: string;
  value: string;
  onChange: (value: string) => void;
  error?: string | null | undefined;
  /** Hides the text as typed. */
  password?: boolean | undefined;
  /** Shows the label to screen readers only. */
  hideLabel?: boolean | undefined;
}

const styles = stylex.create({
  field: { display: "flex", flexDirection: "column", gap: 4, minWidth: 0 },
  label: { fontSize: sizes.font_small, color: colours.muted },
  hidden: {
    position: "absolute",
    width: 1,
    height: 1,
    overflow: "hidden",
    clipPath: "inset(50%)",
    whiteSpace: "nowrap",
  },
  input: {
    height: 32,
    paddingInline: 10,
    borderRadius: sizes.radius_small,
    borderWidth: 1,
    borderStyle: "solid",
    borderColor: { default: colours.line, ":focus": colours.accent },
    backgroundColor: colours.page,
    color: colours.text,
    fontSize: sizes.font,
    fontFamily: "inherit",
    colorScheme: "light dark",
    minWidth: 0,
  },
  bad: { borderColor: colours.danger },
  error: { fontSize: sizes.font_small, color: colours.danger },
});

export function TextField({ label, value, onChange, error, password, hideLabel, type, id, ...rest }: TextFieldProps) {
  const auto = useId();
  const field = id ?? `tf${auto}`;
  const err = error ? `${field}-e` : undefined;
  return (
    <div {...stylex.props(styles.field)}>
      <label htmlFor={field} {...stylex.props(styles.label, hideLabel && styles.hidden)}>
        {label}
      </label>
      <input
        id={field}
        type={password ? "password" : (type ?? "text")}
        value={value}
        aria-invalid={error ? true : undefined}
        aria-describedby={err}
        onChange={(e) => onChange(e.currentTarget.value)}
        {...rest}
        {...stylex.props(styles.input, Boolean(error) && styles.bad, focus.ring)}
      />
      {error ? (
        <span id={err} role="alert" {...stylex.props(styles.error)}>
          {error}
        </span>
      ) : null}
    </div>
  );
}
