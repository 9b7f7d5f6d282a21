// Connections tab, the two API spend services (Anthropic and OpenAI) while switched on: the
// "Monthly budget" field, sent with spend_budget when it changed, and the "Retry" of a failed
// reading, sent with spend_retry; the service shows as being read until "connections" names it.
import { useCallback, useEffect, useState } from "react";
import * as stylex from "@stylexjs/stylex";
import { Button, TextField } from "../shared/ui";
import { invoke, listen } from "../shared/core";
import { colours, sizes } from "../shared/ui/tokens.stylex";
import { parts } from "./connections_parts";
import { BUDGET_ERROR, budget_text, parse_budget } from "./connections_text";
import type { Service } from "./connections_services";

export const SPEND = new Set(["anthropic", "openai"]);

/** Error texts a new key mends: the key form is offered for them, not Retry. */
const KEY_TEXTS = new Set(["Key rejected", "Admin key needed"]);

export function wants_key(s: Service): boolean {
  return s.state === "error" && KEY_TEXTS.has(s.text);
}

export function can_retry(s: Service): boolean {
  return SPEND.has(s.id) && s.on && s.state === "error" && !KEY_TEXTS.has(s.text);
}

/**
 * Whether the service is being read again after its Retry, and the Retry itself. Being read
 * ends when "connections" arrives with the service's id (the list reads itself again then) or
 * when spend_retry fails.
 */
export function useSpendReading(id: string): [boolean, () => void] {
  const [reading, set_reading] = useState(false);
  useEffect(() => {
    if (!reading) return;
    const stop = listen<unknown>("connections", (e) => {
      if (e.payload === id) set_reading(false);
    });
    return () => void stop.then((f) => f());
  }, [id, reading]);
  const retry = useCallback(() => {
    set_reading(true);
    invoke("spend_retry", { id }).catch(() => set_reading(false));
  }, [id]);
  return [reading, retry];
}

const spin = stylex.keyframes({ from: { transform: "rotate(0deg)" }, to: { transform: "rotate(360deg)" } });
const busy = stylex.create({
  mark: { display: "inline-flex", alignItems: "center", gap: 6 },
  ring: {
    width: 10,
    height: 10,
    borderRadius: "50%",
    borderWidth: 2,
    borderStyle: "solid",
    borderColor: colours.line,
    borderTopColor: colours.accent,
    animationName: spin,
    animationDuration: "0.9s",
    animationTimingFunction: "linear",
    animationIterationCount: "infinite",
  },
  text: { fontSize: sizes.font_small, color: colours.muted },
});

/** A service's state label while it is being checked. */
export function BusyMark(props: { label: string }) {
  return (
    <span role="status" aria-busy="true" aria-label={props.label} {...stylex.props(busy.mark)}>
      <span aria-hidden="true" {...stylex.props(busy.ring)} />
      <span aria-hidden="true" {...stylex.props(busy.text)}>
        {props.label}
      </span>
    </span>
  );
}

function BudgetField(props: { service: Service; reread_list: () => Promise<void> }) {
  const { service } = props;
  const shown = budget_text(service.budget);
  const [text, set_text] = useState(shown);
  const [error, set_error] = useState<string | null>(null);
  useEffect(() => set_text(shown), [shown]);
  const send = async () => {
    const parsed = parse_budget(text);
    if (!parsed.ok) {
      set_error(parsed.error);
      return;
    }
    set_error(null);
    if (parsed.usd === service.budget) return;
    try {
      await invoke("spend_budget", { id: service.id, usd: parsed.usd });
    } catch {
      set_error(BUDGET_ERROR);
    }
    await props.reread_list();
  };
  return (
    <TextField
      label="Monthly budget"
      placeholder="USD"
      inputMode="decimal"
      value={text}
      error={error}
      onChange={set_text}
      onBlur={() => void send()}
      onKeyDown={(e) => {
        if (e.key === "Enter") void send();
      }}
    />
  );
}

/** The budget field and, after a failed reading, its Retry. */
export function SpendControls(props: {
  service: Service;
  reading: boolean;
  retry: () => void;
  reread_list: () => Promise<void>;
}) {
  const s = props.service;
  return (
    <div {...stylex.props(parts.form)}>
      <BudgetField service={s} reread_list={props.reread_list} />
      {can_retry(s) && (
        <Button aria-label={`Read ${s.name} again`} disabled={props.reading} onClick={props.retry}>
          Retry
        </Button>
      )}
    </div>
  );
}
