// The mode-rule list (`modeRules`): at most 12 rules, one per app, each choosing the mode that
// turns on while that app is in front. The first rule that matches wins.
import { file_name, normalise_config, is_folder, type AppEntry } from "../shared/models/dock_entries";

export const MODES = [
  { value: "work", label: "Work" },
  { value: "focus", label: "Focus" },
  { value: "meeting", label: "Meeting" },
  { value: "stream", label: "Stream" },
] as const;

export type Mode = (typeof MODES)[number]["value"];
export const MAX_RULES = 12;
export const NEW_RULE_MODE: Mode = "meeting";

export interface ModeRule {
  exe: string;
  name: string;
  mode: Mode;
}

export interface AppChoice {
  exe: string;
  name: string;
}

function is_mode(v: unknown): v is Mode {
  return MODES.some((m) => m.value === v);
}

/** The rules of the configuration read with a type check: bad entries dropped, one per app, at most 12. */
export function read_rules(value: unknown): ModeRule[] {
  if (!Array.isArray(value)) return [];
  const out: ModeRule[] = [];
  for (const v of value) {
    if (out.length >= MAX_RULES) break;
    if (!v || typeof v !== "object") continue;
    const r = v as Record<string, unknown>;
    if (typeof r.exe !== "string" || r.exe === "" || !is_mode(r.mode)) continue;
    const exe = file_name(r.exe);
    if (out.some((x) => x.exe === exe)) continue;
    out.push({ exe, name: typeof r.name === "string" && r.name !== "" ? r.name : exe, mode: r.mode });
  }
  return out;
}

/** Apps a rule can be added for: the dock's apps and the open windows' apps, by name, without those that have a rule. */
export function rule_candidates(
  config: Readonly<Record<string, unknown>>,
  windows: unknown,
  rules: readonly ModeRule[],
): AppChoice[] {
  const cfg = normalise_config(config);
  const found = new Map<string, string>();
  const add = (exe: unknown, name: unknown) => {
    if (typeof exe !== "string" || exe === "") return;
    const key = file_name(exe);
    if (key === "velmoth.exe" || found.has(key)) return;
    found.set(key, typeof name === "string" && name.trim() !== "" ? name.trim() : key);
  };
  for (const item of (cfg.main as unknown[]) ?? []) {
    if (is_folder(item)) for (const app of item.apps) add(app.exe, app.name);
    else add((item as AppEntry).exe, (item as AppEntry).name);
  }
  for (const app of (cfg.secondary as AppEntry[]) ?? []) add(app.exe, app.name);
  if (Array.isArray(windows)) {
    for (const w of windows.slice(0, 500)) {
      if (w && typeof w === "object") add((w as Record<string, unknown>).exe, (w as Record<string, unknown>).title);
    }
  }
  return [...found]
    .filter(([exe]) => !rules.some((r) => r.exe === exe))
    .map(([exe, name]) => ({ exe, name }))
    .sort((a, b) => a.name.localeCompare(b.name));
}

/** The list with a rule for the app added (Meeting); unchanged when it is full or the app has one. */
export function add_rule(rules: readonly ModeRule[], app: AppChoice): ModeRule[] {
  const exe = file_name(app.exe);
  if (rules.length >= MAX_RULES || rules.some((r) => r.exe === exe)) return [...rules];
  return [...rules, { exe, name: app.name, mode: NEW_RULE_MODE }];
}

export function remove_rule(rules: readonly ModeRule[], exe: string): ModeRule[] {
  return rules.filter((r) => r.exe !== exe);
}

export function set_rule_mode(rules: readonly ModeRule[], exe: string, mode: Mode): ModeRule[] {
  return rules.map((r) => (r.exe === exe ? { ...r, mode } : r));
}

/** The rule in force for the app in front, if any (the first that matches). */
export function rule_in_force(rules: readonly ModeRule[], front: string | null): ModeRule | null {
  if (!front) return null;
  const exe = file_name(front);
  return rules.find((r) => r.exe === exe) ?? null;
}

export function mode_label(mode: Mode): string {
  return MODES.find((m) => m.value === mode)?.label ?? mode;
}
