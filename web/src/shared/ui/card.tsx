// Cards and groups: a group is a titled column of cards; groups stand 32 px apart and the cards
// of a group 12 px apart. Cards carry data-card so layout checks can find them.
import type { ReactNode } from "react";
import * as stylex from "@stylexjs/stylex";
import { colours, sizes } from "./tokens.stylex";

const styles = stylex.create({
  card: {
    display: "flex",
    flexDirection: "column",
    gap: 8,
    paddingBlock: 12,
    paddingInline: 16,
    borderRadius: sizes.radius,
    borderWidth: 1,
    borderStyle: "solid",
    borderColor: colours.line,
    backgroundColor: colours.card,
    color: colours.text,
    minWidth: 0,
  },
  group: {
    display: "flex",
    flexDirection: "column",
    gap: sizes.card_gap,
    marginTop: { default: sizes.group_gap, ":first-child": 0 },
    scrollMarginTop: 16,
  },
  title: { margin: 0, fontSize: 15, fontWeight: 600, color: colours.text },
  note: { margin: 0, fontSize: sizes.font_small, color: colours.muted, lineHeight: 1.45 },
});

export function Card(props: { children?: ReactNode; label?: string; id?: string }) {
  return (
    <div
      data-card=""
      id={props.id}
      aria-label={props.label}
      role={props.label ? "group" : undefined}
      {...stylex.props(styles.card)}
    >
      {props.children}
    </div>
  );
}

export function Group(props: { title: string; id?: string; children?: ReactNode }) {
  const heading = props.id ? `${props.id}-title` : undefined;
  return (
    <section id={props.id} data-group={props.title} aria-labelledby={heading} {...stylex.props(styles.group)}>
      <h2 id={heading} {...stylex.props(styles.title)}>
        {props.title}
      </h2>
      {props.children}
    </section>
  );
}

/** A muted line of explanation inside a card or group. */
export function Note(props: { children?: ReactNode; id?: string; role?: string }) {
  return (
    <p id={props.id} role={props.role} {...stylex.props(styles.note)}>
      {props.children}
    </p>
  );
}
