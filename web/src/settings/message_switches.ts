// The "Show messages" switches: which kinds of vask message show (`closedMsgs`, kind to on or
// off) and what a category or the master switch restores when turned on again (`closedMsgsWas`,
// by category id, and "all" for the master switch). Every operation is pure and answers both
// keys as they are to be saved.
import { KINDS } from "../shared/models/messages";

export interface Category {
  id: string;
  label: string;
  kinds: readonly string[];
}

export const CATEGORIES: readonly Category[] = [
  { id: "hello", label: "Greeting", kinds: ["hello"] },
  { id: "calendar", label: "Calendar", kinds: ["meet", "task"] },
  { id: "alarms", label: "Alarms and timers", kinds: ["alarm", "timerEnd", "timer", "break"] },
  { id: "ai", label: "AI", kinds: ["ask", "needs", "ailimit", "aireached", "aiback", "aispend", "build"] },
  { id: "media", label: "Media", kinds: ["capture", "track", "shelf"] },
  { id: "devices", label: "Devices", kinds: ["device", "devlow", "charge"] },
  { id: "files", label: "Files", kinds: ["download", "dlprog", "disk"] },
  { id: "weather", label: "Weather", kinds: ["rain"] },
  { id: "apps", label: "Apps", kinds: ["toast"] },
];

const ALL_KINDS = CATEGORIES.flatMap((c) => c.kinds);

export type Values = Record<string, boolean>;

export interface MessageSwitches {
  closedMsgs: Values;
  closedMsgsWas: Record<string, Values>;
}

function values_of(value: unknown): Values {
  const out: Values = {};
  if (!value || typeof value !== "object" || Array.isArray(value)) return out;
  for (const [k, v] of Object.entries(value as Record<string, unknown>)) {
    if (typeof v === "boolean") out[k] = v;
  }
  return out;
}

/** Both keys read from the configuration with a type check (anything else counts as empty). */
export function read_switches(config: Readonly<Record<string, unknown>>): MessageSwitches {
  const was: Record<string, Values> = {};
  const raw = config.closedMsgsWas;
  if (raw && typeof raw === "object" && !Array.isArray(raw)) {
    for (const [k, v] of Object.entries(raw as Record<string, unknown>)) {
      if (v && typeof v === "object" && !Array.isArray(v)) was[k] = values_of(v);
    }
  }
  return { closedMsgs: values_of(config.closedMsgs), closedMsgsWas: was };
}

export function default_on(kind: string): boolean {
  return KINDS[kind]?.on ?? true;
}

export function kind_is_on(s: MessageSwitches, kind: string): boolean {
  return s.closedMsgs[kind] ?? default_on(kind);
}

function category(id: string): Category {
  const c = CATEGORIES.find((x) => x.id === id);
  if (!c) throw new Error(`no message category ${id}`);
  return c;
}

export function category_on(s: MessageSwitches, id: string): boolean {
  return category(id).kinds.some((k) => kind_is_on(s, k));
}

/** How many of a category's kinds are on. */
export function kinds_on(s: MessageSwitches, id: string): number {
  return category(id).kinds.filter((k) => kind_is_on(s, k)).length;
}

export function master_on(s: MessageSwitches): boolean {
  return ALL_KINDS.some((k) => kind_is_on(s, k));
}

function current(s: MessageSwitches, kinds: readonly string[]): Values {
  return Object.fromEntries(kinds.map((k) => [k, kind_is_on(s, k)]));
}

function any_on(v: Values | undefined): boolean {
  return !!v && Object.values(v).some((x) => x);
}

function clone(s: MessageSwitches): MessageSwitches {
  return { closedMsgs: { ...s.closedMsgs }, closedMsgsWas: { ...s.closedMsgsWas } };
}

// Category off, remembering its values when any was on.
function turn_category_off(out: MessageSwitches, c: Category): void {
  const now = current(out, c.kinds);
  if (any_on(now)) out.closedMsgsWas[c.id] = now;
  for (const k of c.kinds) out.closedMsgs[k] = false;
}

// Category on: what it remembered, or its defaults when nothing remembered would be on.
function turn_category_on(out: MessageSwitches, c: Category): void {
  const was = out.closedMsgsWas[c.id];
  const back = any_on(was) ? was! : {};
  for (const k of c.kinds) out.closedMsgs[k] = any_on(was) ? back[k] === true : default_on(k);
  delete out.closedMsgsWas[c.id];
}

export function set_category(s: MessageSwitches, id: string, on: boolean): MessageSwitches {
  const out = clone(s);
  delete out.closedMsgsWas.all;
  if (on) turn_category_on(out, category(id));
  else turn_category_off(out, category(id));
  return out;
}

export function set_master(s: MessageSwitches, on: boolean): MessageSwitches {
  const out = clone(s);
  if (!on) {
    const all = current(out, ALL_KINDS);
    for (const c of CATEGORIES) turn_category_off(out, c);
    if (any_on(all)) out.closedMsgsWas.all = all;
    return out;
  }
  const all = out.closedMsgsWas.all;
  delete out.closedMsgsWas.all;
  if (any_on(all)) {
    for (const k of ALL_KINDS) out.closedMsgs[k] = all![k] ?? default_on(k);
    // A category that was off before keeps what it remembered from then.
    for (const c of CATEGORIES) if (category_on(out, c.id)) delete out.closedMsgsWas[c.id];
    return out;
  }
  for (const c of CATEGORIES) turn_category_on(out, c);
  return out;
}

/** One kind's switch. Turning off the last kind left on in its category turns the category off. */
export function set_kind(s: MessageSwitches, kind: string, on: boolean): MessageSwitches {
  const c = CATEGORIES.find((x) => x.kinds.includes(kind));
  if (c && !on && kinds_on(s, c.id) === 1 && kind_is_on(s, kind)) return set_category(s, c.id, false);
  const out = clone(s);
  delete out.closedMsgsWas.all;
  out.closedMsgs[kind] = on;
  return out;
}

/** One app's notifications (stored under "app|" and the app's id); on unless switched off. */
export function app_on(s: MessageSwitches, app_id: string): boolean {
  return s.closedMsgs[`app|${app_id}`] !== false;
}

export function set_app(s: MessageSwitches, app_id: string, on: boolean): MessageSwitches {
  const out = clone(s);
  delete out.closedMsgsWas.all;
  out.closedMsgs[`app|${app_id}`] = on;
  return out;
}
