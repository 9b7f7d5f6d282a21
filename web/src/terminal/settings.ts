// The terminal's own settings, kept in local storage under "velmoth.term".
import type { ThemeKey } from "./text_rules";

export interface TermSettings {
  theme: "auto" | ThemeKey;
  width: 100 | 120 | 140 | 0;
  sr: "auto" | "on" | "off";
}

const KEY = "velmoth.term";
export const DEFAULTS: TermSettings = { theme: "auto", width: 120, sr: "auto" };

export function parse_settings(raw: string | null): TermSettings {
  let v: Record<string, unknown> = {};
  try {
    const parsed: unknown = raw ? JSON.parse(raw) : {};
    if (parsed && typeof parsed === "object") v = parsed as Record<string, unknown>;
  } catch {
    return { ...DEFAULTS };
  }
  const pick = <T>(value: unknown, allowed: readonly T[], fallback: T): T =>
    allowed.includes(value as T) ? (value as T) : fallback;
  return {
    theme: pick(v.theme, ["auto", "paper", "graphite", "midnight"] as const, DEFAULTS.theme),
    width: pick(v.width, [100, 120, 140, 0] as const, DEFAULTS.width),
    sr: pick(v.sr, ["auto", "on", "off"] as const, DEFAULTS.sr),
  };
}

export function load_settings(): TermSettings {
  try {
    return parse_settings(localStorage.getItem(KEY));
  } catch {
    return { ...DEFAULTS };
  }
}

export function save_settings(s: TermSettings): void {
  try {
    localStorage.setItem(KEY, JSON.stringify(s));
  } catch {
    // a failed save is ignored
  }
}
