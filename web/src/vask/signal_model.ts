// What scripts and coding agents posted through the signal channel, as the vask reads it: the
// view of `signal_state` and the "signals" event read with type checks and bounds (a payload
// that does not read changes nothing), and the texts the status items, the request card, the
// queue's messages and the "needs you" chip are made of. No DOM here.

export interface SignalItem {
  id: string;
  title: string;
  value: string;
  state: string;
  link: string | null;
  from: string;
  expires: number;
}

export interface AskFlag {
  at: number; // UTF-16 code units before the spot
  len: number;
  what: string;
}

export interface AskClaude {
  session: string;
  cwd: string;
  tool: string;
  key: string;
  agent: string;
  dir: string;
}

export interface AskItem {
  id: string;
  title: string;
  detail: string;
  from: string;
  allow: string;
  deny: string;
  deadline: number;
  cut: boolean;
  long: boolean;
  quiet: boolean;
  always: boolean;
  flags: AskFlag[];
  claude: AskClaude | null;
}

export interface SignalView {
  signals: SignalItem[];
  asks: AskItem[];
}

const MAX_ITEMS = 500;
const MAX_TEXT = 40_000;
const MAX_FLAGS = 1000;

function text(v: unknown, max = 2048): string | null {
  return typeof v === "string" && v.length <= max ? v : null;
}
function num(v: unknown): number | null {
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}
function obj(v: unknown): Record<string, unknown> | null {
  return v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

function read_signal(v: unknown): SignalItem | null {
  const o = obj(v);
  if (!o) return null;
  const [id, title, value, state, from, expires] = [
    text(o.id),
    text(o.title),
    text(o.value),
    text(o.state),
    text(o.from),
    num(o.expires),
  ];
  if (id === null || title === null || value === null || state === null || from === null || expires === null)
    return null;
  const link = o.link === null || o.link === undefined ? null : text(o.link);
  if (link === null && o.link !== null && o.link !== undefined) return null;
  return { id, title, value, state, link, from, expires };
}

function read_claude(v: unknown): AskClaude | null {
  const o = obj(v);
  if (!o) return null;
  const out: Record<string, string> = {};
  for (const k of ["session", "cwd", "tool", "key", "agent", "dir"]) {
    const t = text(o[k]);
    if (t === null) return null;
    out[k] = t;
  }
  return out as unknown as AskClaude;
}

function read_ask(v: unknown): AskItem | null {
  const o = obj(v);
  if (!o) return null;
  const id = text(o.id);
  const title = text(o.title);
  const detail = text(o.detail, MAX_TEXT);
  const from = text(o.from);
  const allow = text(o.allow);
  const deny = text(o.deny);
  const deadline = num(o.deadline);
  if (id === null || title === null || detail === null || from === null || allow === null || deny === null) return null;
  if (deadline === null || !Array.isArray(o.flags)) return null;
  const flags: AskFlag[] = [];
  for (const f of o.flags.slice(0, MAX_FLAGS)) {
    const r = obj(f);
    const at = num(r?.at);
    const len = num(r?.len);
    const what = text(r?.what);
    if (at !== null && len !== null && what !== null && at >= 0 && len >= 0) flags.push({ at, len, what });
  }
  const claude = o.claude === null || o.claude === undefined ? null : read_claude(o.claude);
  return {
    id,
    title,
    detail,
    from,
    allow,
    deny,
    deadline,
    cut: o.cut === true,
    long: o.long === true,
    quiet: o.quiet === true,
    always: o.always === true,
    flags,
    claude,
  };
}

/** The {signals, asks} of a payload; null when it is not one (and nothing changes). */
export function read_signal_view(payload: unknown): SignalView | null {
  const o = obj(payload);
  if (!o || !Array.isArray(o.signals) || !Array.isArray(o.asks)) return null;
  const signals = o.signals
    .slice(0, MAX_ITEMS)
    .map(read_signal)
    .filter((s): s is SignalItem => s !== null);
  const asks = o.asks
    .slice(0, MAX_ITEMS)
    .map(read_ask)
    .filter((a): a is AskItem => a !== null);
  return { signals, asks };
}

/** The view without what ran out by `now` (ms since 1970). */
export function live_view(view: SignalView, now: number): SignalView {
  return { signals: view.signals.filter((s) => s.expires > now), asks: view.asks.filter((a) => a.deadline > now) };
}

/** When the view must be looked at again: 50 ms after its earliest end, at most an hour ahead. */
export function next_check_ms(view: SignalView, now: number): number | null {
  const ends = [...view.signals.map((s) => s.expires), ...view.asks.map((a) => a.deadline)];
  if (ends.length === 0) return null;
  return Math.min(3_600_000, Math.max(0, Math.min(...ends) - now + 50));
}

function last_component(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, "");
  const parts = trimmed.split(/[\\/]/);
  const last = parts[parts.length - 1];
  return last ? last : path;
}

/** The folder an ask works in: `dir`, else `cwd`. */
export function ask_folder(a: AskItem): string {
  return a.claude ? a.claude.dir || a.claude.cwd : "";
}

/** "<tool> in <folder name>" for a coding agent's ask, else its title. */
export function ask_summary(a: AskItem): string {
  if (!a.claude) return a.title;
  return `${a.claude.tool} in ${last_component(ask_folder(a))}`;
}

export function is_codex(a: AskItem): boolean {
  return a.claude?.agent === "codex";
}

/** "m:ss" until the deadline. */
export function time_left(deadline: number, now: number): string {
  const s = Math.max(0, Math.round((deadline - now) / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export const FOLD_CHARS = 600;
export const FOLD_LINES = 12;

/** Where the visible part of a folded detail ends: the 600th character or the 12th line feed. */
export function fold_end(detail: string): number {
  let feeds = 0;
  let i = 0;
  // Characters, not UTF-16 units: one outside the Basic Multilingual Plane is one, never split.
  for (let chars = 0; i < detail.length && chars < FOLD_CHARS; chars++) {
    if (detail[i] === "\n" && ++feeds === FOLD_LINES) return i;
    i += detail.codePointAt(i)! > 0xffff ? 2 : 1;
  }
  return i;
}

/** The flags that get a highlight: by position, a flag beginning inside the previous one is skipped. */
export function shown_flags(flags: AskFlag[]): AskFlag[] {
  const out: AskFlag[] = [];
  let end = 0;
  for (const f of [...flags].sort((a, b) => a.at - b.at)) {
    if (f.at < end) continue;
    out.push(f);
    end = f.at + f.len;
  }
  return out;
}

/** The "what" of the flags ending past the visible part, each once. */
export function further_down(flags: AskFlag[], visible_end: number): string[] {
  return [...new Set(flags.filter((f) => f.at + f.len > visible_end).map((f) => f.what))];
}

/** "Always allowed: " and the subject, cut to 24 characters. */
export function always_text(subject: string): string {
  const chars = [...subject];
  const cut = chars.length > 24 ? `${chars.slice(0, 23).join("").trimEnd()}…` : subject;
  return `Always allowed: ${cut}`;
}

/** The status item of a signal. */
export function status_item(s: SignalItem): { key: string; text: string; alert: boolean; label: string; tip: string } {
  const words: Record<string, string> = { working: "Working", "needs-you": "Needs you", done: "Done" };
  return {
    key: `sig|${s.id}`,
    text: s.value ? `${s.title}: ${s.value}` : s.title,
    alert: s.state === "needs-you",
    label: s.link ? "Open" : (words[s.state] ?? ""),
    tip: `From ${s.from}${s.link ? `. Opens ${s.link}` : ". Click to clear"}`,
  };
}

export interface NeedingSession {
  id: string;
  agent: string;
  title: string;
  project: string;
}

export interface ChipText {
  count: number;
  label: string;
  description: string;
  tip: string;
  marks: string[];
}

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}
function verb(n: number): string {
  return n === 1 ? " needs you" : " need you";
}

/** The "needs you" chip: count, label, description, tooltip and provider marks. */
export function chip_text(asks: AskItem[], needs_signals: number, sessions: NeedingSession[]): ChipText {
  const count = asks.length + needs_signals + sessions.length;
  const n = sessions.length;
  let label: string;
  if (asks.length > 0) {
    label = `${plural(asks.length, "request")} waiting for you`;
    if (n > 0) label += `, ${plural(n, "AI session")}${verb(n)}`;
  } else if (needs_signals > 0) {
    label = `${plural(count, "item")}${verb(count)}`;
  } else {
    label = `${plural(n, "AI session")}${verb(n)}`;
  }
  const description =
    asks.length > 0
      ? "Shows the request"
      : count === 1 && needs_signals === 0
        ? "Opens its terminal"
        : "Shows the list";
  const one = sessions[0];
  const tip =
    asks.length > 0
      ? `${label}. Click to read it`
      : count === 1 && one && needs_signals === 0
        ? `${label}: ${one.title || one.project}. Click to open its terminal`
        : `${label}. Click to show them`;
  const marks = sessions.map((s) => (s.agent.toLowerCase() === "codex" ? "codex" : "claude"));
  if (asks.some((a) => a.claude && !is_codex(a))) marks.push("claude");
  if (asks.some(is_codex)) marks.push("codex");
  return { count, label, description, tip, marks };
}
