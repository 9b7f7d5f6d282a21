// Single choices: RadioGroup (a titled list with descriptions) and Segmented (a compact row).
// Both are one tab stop; arrow keys move and select, wrapping around.
import { useId, useRef, type KeyboardEvent } from "react";
import * as stylex from "@stylexjs/stylex";
import { colours, sizes } from "./tokens.stylex";
import { focus } from "./focus";
import { move_index } from "./keys";

export interface Choice<T> {
  value: T;
  label: string;
  description?: string | undefined;
}

interface ChoiceProps<T> {
  label: string;
  options: readonly Choice<T>[];
  value: T;
  onChange: (value: T) => void;
  disabled?: boolean | undefined;
}

const styles = stylex.create({
  group: { display: "flex", flexDirection: "column", gap: 4, borderWidth: 0, margin: 0, padding: 0, minWidth: 0 },
  legend: { fontSize: sizes.font, color: colours.text, fontWeight: 600, marginBottom: 4, padding: 0 },
  option: {
    display: "flex",
    alignItems: "flex-start",
    gap: 10,
    paddingBlock: 6,
    paddingInline: 8,
    borderRadius: sizes.radius_small,
    borderWidth: 0,
    backgroundColor: { default: "transparent", ":hover": colours.card_hover },
    color: colours.text,
    textAlign: "start",
    fontFamily: "inherit",
    cursor: "pointer",
  },
  dot: {
    flexShrink: 0,
    marginTop: 2,
    width: 16,
    height: 16,
    borderRadius: 8,
    borderWidth: 2,
    borderStyle: "solid",
    borderColor: colours.track,
    boxSizing: "border-box",
  },
  dot_on: { borderColor: colours.accent, borderWidth: 5 },
  texts: { display: "flex", flexDirection: "column", gap: 2 },
  text: { fontSize: sizes.font },
  description: { fontSize: sizes.font_small, color: colours.muted },
  row: {
    display: "inline-flex",
    padding: 2,
    gap: 2,
    borderRadius: sizes.radius_small,
    backgroundColor: colours.page,
    borderWidth: 1,
    borderStyle: "solid",
    borderColor: colours.line,
  },
  segment: {
    height: 28,
    paddingInline: 12,
    borderRadius: 4,
    borderWidth: 0,
    backgroundColor: "transparent",
    color: colours.text,
    fontSize: sizes.font_small,
    fontFamily: "inherit",
    cursor: "pointer",
  },
  segment_on: { backgroundColor: colours.card, boxShadow: "0 1px 2px rgba(0,0,0,0.2)", fontWeight: 600 },
  dim: { opacity: 0.5, pointerEvents: "none" },
});

function useArrowKeys<T>(props: ChoiceProps<T>) {
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  const at = props.options.findIndex((o) => Object.is(o.value, props.value));
  const onKeyDown = (e: KeyboardEvent) => {
    const next = move_index(e.key, at, props.options.length);
    if (next === null) return;
    e.preventDefault();
    const option = props.options[next];
    if (option) props.onChange(option.value);
    refs.current[next]?.focus();
  };
  return { refs, at, onKeyDown };
}

export function RadioGroup<T>(props: ChoiceProps<T>) {
  const { refs, at, onKeyDown } = useArrowKeys(props);
  const id = useId();
  return (
    <div
      role="radiogroup"
      aria-labelledby={`${id}-l`}
      aria-disabled={props.disabled}
      onKeyDown={onKeyDown}
      {...stylex.props(styles.group, props.disabled && styles.dim)}
    >
      <span id={`${id}-l`} {...stylex.props(styles.legend)}>
        {props.label}
      </span>
      {props.options.map((o, i) => {
        const on = i === at;
        return (
          <button
            key={String(o.value)}
            ref={(el) => {
              refs.current[i] = el;
            }}
            type="button"
            role="radio"
            aria-checked={on}
            tabIndex={on || (at < 0 && i === 0) ? 0 : -1}
            disabled={props.disabled}
            onClick={() => props.onChange(o.value)}
            {...stylex.props(styles.option, focus.ring)}
          >
            <span {...stylex.props(styles.dot, on && styles.dot_on)} />
            <span {...stylex.props(styles.texts)}>
              <span {...stylex.props(styles.text)}>{o.label}</span>
              {o.description ? <span {...stylex.props(styles.description)}>{o.description}</span> : null}
            </span>
          </button>
        );
      })}
    </div>
  );
}

export function Segmented<T>(props: ChoiceProps<T>) {
  const { refs, at, onKeyDown } = useArrowKeys(props);
  return (
    <div
      role="radiogroup"
      aria-label={props.label}
      aria-disabled={props.disabled}
      onKeyDown={onKeyDown}
      {...stylex.props(styles.row, props.disabled && styles.dim)}
    >
      {props.options.map((o, i) => {
        const on = i === at;
        return (
          <button
            key={String(o.value)}
            ref={(el) => {
              refs.current[i] = el;
            }}
            type="button"
            role="radio"
            aria-checked={on}
            title={o.description}
            tabIndex={on || (at < 0 && i === 0) ? 0 : -1}
            disabled={props.disabled}
            onClick={() => props.onChange(o.value)}
            {...stylex.props(styles.segment, on && styles.segment_on, focus.ring)}
          >
            {o.label}
          </button>
        );
      })}
    </div>
  );
}
