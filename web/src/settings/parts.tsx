// Pieces the tabs share: a switch bound to one configuration key, and the reading of a key.
import { Card, Switch } from "../shared/ui";
import type { Config, TabProps } from "./tab_api";

/** A boolean key, or its default when missing or of another type. */
export function flag(config: Readonly<Config>, key: string, fallback: boolean): boolean {
  const v = config[key];
  return typeof v === "boolean" ? v : fallback;
}

export function text_of(config: Readonly<Config>, key: string, fallback: string): string {
  const v = config[key];
  return typeof v === "string" ? v : fallback;
}

export interface PrefSwitchProps {
  tab: TabProps;
  name: string;
  label: string;
  fallback?: boolean;
  description?: string | undefined;
  tooltip?: string | undefined;
  disabled?: boolean;
  /** Wrap in a card of its own (default). */
  card?: boolean;
}

/** A switch that saves its key with set_prefs. */
export function PrefSwitch(p: PrefSwitchProps) {
  const on = flag(p.tab.config, p.name, p.fallback ?? false);
  const sw = (
    <Switch
      id={`pref-${p.name}`}
      label={p.label}
      description={p.description}
      tooltip={p.tooltip}
      disabled={p.disabled}
      checked={on}
      onChange={(next) => void p.tab.save({ [p.name]: next })}
    />
  );
  return p.card === false ? sw : <Card>{sw}</Card>;
}

/** Whether `win_build_state` says this is Windows 10. */
export function is_win10(reads: Readonly<Record<string, unknown>>): boolean {
  const w = reads.win_build_state;
  return !!w && typeof w === "object" && (w as Record<string, unknown>).win10 === true;
}
