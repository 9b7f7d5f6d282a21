// Pieces the Connections and About tabs share: a card row (texts on the left, controls on the
// right), a masked text with its Show/Hide toggle, the tab's error line, and the hooks that keep
// a value read by the frame while the tab reads it again itself.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import * as stylex from "@stylexjs/stylex";
import { Button } from "../shared/ui";
import { colours, sizes } from "../shared/ui/tokens.stylex";
import { invoke } from "../shared/core";
import { has_email, mask_emails } from "./connections_text";

export const parts = stylex.create({
  row: { display: "flex", alignItems: "center", gap: 12, minWidth: 0, flexWrap: "wrap" },
  texts: { display: "flex", flexDirection: "column", gap: 2, flexGrow: 1, flexBasis: 220, minWidth: 0 },
  name: { fontSize: sizes.font, fontWeight: 600, color: colours.text },
  line: { fontSize: sizes.font_small, color: colours.muted, lineHeight: 1.45, overflowWrap: "anywhere" },
  controls: { display: "flex", alignItems: "center", gap: 8, flexShrink: 0, flexWrap: "wrap" },
  error: { margin: 0, fontSize: sizes.font_small, color: colours.danger },
  ok: { color: colours.accent },
  list: { display: "flex", flexDirection: "column", gap: 8, margin: 0, padding: 0, listStyle: "none" },
  item: {
    display: "flex",
    alignItems: "center",
    gap: 8,
    minWidth: 0,
    paddingBlock: 6,
    borderTopWidth: { default: 1, ":first-child": 0 },
    borderTopStyle: "solid",
    borderTopColor: colours.line,
  },
  grow: { flexGrow: 1, minWidth: 0 },
  small: { width: 72 },
  mono: { fontVariantNumeric: "tabular-nums" },
  form: { display: "flex", alignItems: "flex-end", gap: 8, flexWrap: "wrap" },
});

export function Row(props: { name?: ReactNode; lines?: ReactNode[]; children?: ReactNode }) {
  return (
    <div {...stylex.props(parts.row)}>
      <div {...stylex.props(parts.texts)}>
        {props.name !== undefined && <span {...stylex.props(parts.name)}>{props.name}</span>}
        {(props.lines ?? []).map((l, i) =>
          l === null || l === false || l === "" ? null : (
            <span key={i} {...stylex.props(parts.line)}>
              {l}
            </span>
          ),
        )}
      </div>
      {props.children !== undefined && <div {...stylex.props(parts.controls)}>{props.children}</div>}
    </div>
  );
}

/** A text whose e-mail addresses are masked until "Show" is pressed. */
export function Masked(props: { text: string }) {
  const [shown, set_shown] = useState(false);
  if (!has_email(props.text)) return <>{props.text}</>;
  return (
    <>
      {shown ? props.text : mask_emails(props.text)}{" "}
      <Button variant="subtle" onClick={() => set_shown(!shown)}>
        {shown ? "Hide" : "Show"}
      </Button>
    </>
  );
}

export function ErrorLine(props: { text: string | null }) {
  return props.text ? (
    <p role="alert" {...stylex.props(parts.error)}>
      {props.text}
    </p>
  ) : null;
}

export function error_text(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

/** A command named at run time (the reads the frame shares are named by text). */
export const invoke_named = invoke as unknown as (name: string, args?: Record<string, unknown>) => Promise<unknown>;

export function log(msg: string): void {
  invoke("log", { msg }).catch(() => {});
}

/** An object read with a type check ({} for anything else). */
export function obj(v: unknown): Record<string, unknown> {
  return v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}

export function str(v: unknown): string {
  return typeof v === "string" ? v : "";
}

/**
 * A value the frame reads (by command name in `reads`) that the tab may read again itself: the
 * frame's newer read replaces it; a failed read leaves the last value.
 */
export function useRead(reads: Readonly<Record<string, unknown>>, name: string): [unknown, () => Promise<void>] {
  const from_frame = reads[name];
  const [value, set_value] = useState<unknown>(from_frame);
  useEffect(() => {
    if (from_frame !== undefined) set_value(from_frame);
  }, [from_frame]);
  const reread = useCallback(async () => {
    try {
      set_value(await invoke_named(name));
    } catch {
      // Read failures leave the last shown values.
    }
  }, [name]);
  return [value, reread];
}

/** A value only the tab reads: once when shown, again whenever `reread` is called. */
export function useOwnRead(name: string, args?: Record<string, unknown>): [unknown, () => Promise<void>, boolean] {
  const [value, set_value] = useState<unknown>(undefined);
  const [failed, set_failed] = useState(false);
  const args_ref = useRef(args);
  const reread = useCallback(async () => {
    try {
      set_value(await invoke_named(name, args_ref.current));
      set_failed(false);
    } catch {
      set_failed(true);
    }
  }, [name]);
  useEffect(() => {
    void reread();
  }, [reread]);
  return [value, reread, failed];
}
