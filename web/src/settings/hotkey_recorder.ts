// The shortcut recorder's reading of one key press: Ctrl, Alt, Shift and Win in that order, then
// the key, joined with "+"; and the rules that refuse a combination.

export interface KeyPress {
  key: string;
  code?: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

export type Recorded = { kind: "combo"; text: string } | { kind: "cancel" } | { kind: "end" } | { kind: "ignore" };

const NAMED: Readonly<Record<string, string>> = {
  " ": "Space",
  Spacebar: "Space",
  Enter: "Enter",
  PageUp: "PageUp",
  PageDown: "PageDown",
  End: "End",
  Home: "Home",
  ArrowLeft: "Left",
  ArrowUp: "Up",
  ArrowRight: "Right",
  ArrowDown: "Down",
  Left: "Left",
  Up: "Up",
  Right: "Right",
  Down: "Down",
  Insert: "Insert",
  Delete: "Delete",
  Backspace: "Backspace",
};

/** The recorder's name of a key, or null for a key it ignores (modifiers, punctuation, ...). */
export function key_name(key: string, code = ""): string | null {
  // The physical key decides letters and digits, so Shift+1 and Alt+letter combinations read the
  // same on every keyboard layout.
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1]!;
  const digit = /^(?:Digit|Numpad)([0-9])$/.exec(code);
  if (digit) return digit[1]!;
  if (/^[a-z]$/i.test(key)) return key.toUpperCase();
  if (/^[0-9]$/.test(key)) return key;
  const f = /^F([1-9]|1[0-9]|2[0-4])$/.exec(key);
  if (f) return key;
  return NAMED[key] ?? null;
}

export function read_key_press(e: KeyPress): Recorded {
  if (e.key === "Escape") return { kind: "cancel" };
  if (e.key === "Tab") return { kind: "end" };
  const name = key_name(e.key, e.code);
  if (name === null) return { kind: "ignore" };
  const parts: string[] = [];
  if (e.ctrlKey) parts.push("Ctrl");
  if (e.altKey) parts.push("Alt");
  if (e.shiftKey) parts.push("Shift");
  if (e.metaKey) parts.push("Win");
  parts.push(name);
  return { kind: "combo", text: parts.join("+") };
}

const KEPT_BY_WINDOWS = [
  "Win+L",
  "Win+D",
  "Win+Tab",
  "Win+R",
  "Win+E",
  "Win+M",
  "Alt+Tab",
  "Alt+F4",
  "Ctrl+Alt+Delete",
  "Ctrl+Shift+Alt+Delete",
].map(combo_key);

/** A combination compared without letter case or modifier order. */
function combo_key(combo: string): string {
  const parts = combo.toLowerCase().split("+");
  const key = parts.pop() ?? "";
  return [...parts.sort(), key].join("+");
}

/** Why a recorded combination cannot be a shortcut; null when it can. */
export function refusal(combo: string): string | null {
  const parts = combo.split("+");
  if (!parts.slice(0, -1).some((p) => ["ctrl", "alt", "win"].includes(p.toLowerCase()))) {
    return "Use Ctrl, Alt or Win with a key.";
  }
  if (KEPT_BY_WINDOWS.includes(combo_key(combo))) return `${combo} is kept by Windows.`;
  return null;
}

export type HotkeyAction = "bar" | "top" | "search";

export interface HotkeyRow {
  action: string;
  wanted: string;
  got: string | null;
  note: string;
}

/** The `hotkey_state` answer read with a type check; null when it is not a list of rows. */
export function read_hotkey_rows(value: unknown): HotkeyRow[] | null {
  if (!Array.isArray(value)) return null;
  const rows: HotkeyRow[] = [];
  for (const v of value.slice(0, 16)) {
    if (!v || typeof v !== "object") continue;
    const r = v as Record<string, unknown>;
    if (typeof r.action !== "string") continue;
    rows.push({
      action: r.action,
      wanted: typeof r.wanted === "string" ? r.wanted : "",
      got: typeof r.got === "string" ? r.got : null,
      note: typeof r.note === "string" ? r.note : "",
    });
  }
  return rows;
}

/** The `set_hotkeys` argument: every row's wanted key, with one row changed. */
export function hotkeys_with(
  rows: readonly HotkeyRow[],
  action: HotkeyAction,
  text: string,
): Record<HotkeyAction, string> {
  const wanted = (a: HotkeyAction) => rows.find((r) => r.action === a)?.wanted ?? "";
  const out = { bar: wanted("bar"), top: wanted("top"), search: wanted("search") };
  out[action] = text;
  return out;
}
