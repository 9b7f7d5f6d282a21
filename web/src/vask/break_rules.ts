// Break reminders: after a long stretch at the screen the vask suggests a look into the
// distance ("eyes") or a short walk ("move", then a follow-up "move2"). This file holds the
// kept state and one evaluation of it; break_reminders.ts runs it on the page's clock.
//
// One stretch is recognised across evaluations by its start: the page derives the start from
// whole seconds of the stretch, so two evaluations of one stretch give starts that differ by a
// little. Starts within STRETCH_SLACK_MS of the kept one are the same stretch (the kept start
// stays), so what was done stays done and a shown reminder stays valid until the stretch ends.

export const STRETCH_SLACK_MS = 5_000;
const MIN = 60_000;
const DAY_MAX = 5;
const FOLLOW_WINDOW = 10 * MIN;
const OVERDUE = 10 * MIN;
const MEETING_SOON = 5 * MIN;
const AFTER_RESUME = 10 * MIN;
const SLOW = 1.5;

export const PRESETS: Readonly<Record<string, { eyes: number; move: number; follow: number; gap: number }>> = {
  gentle: { eyes: 30, move: 70, follow: 60, gap: 40 },
  standard: { eyes: 20, move: 60, follow: 45, gap: 40 },
  often: { eyes: 20, move: 50, follow: 35, gap: 30 },
};

export const TEXTS: Readonly<Record<"move" | "eyes", readonly string[]>> = {
  move: [
    "{m} minutes in. A short walk?",
    "Time to stand and stretch.",
    "Stand up for a moment?",
    "A short walk could help.",
    "Stretch your legs for a bit.",
  ],
  eyes: ["Look at something far away.", "Let your eyes rest a moment.", "Look away from the screen for a bit."],
};

export type DoneKind = "eyes" | "move" | "move2";

export interface BreakState {
  day: string;
  count: number;
  lastAt: number;
  stretch: number;
  done: Partial<Record<DoneKind, { at: number; skipped: boolean }>>;
  pending: number[];
  streak: number;
  slow: boolean;
  paused: string;
  rot: { move: number; eyes: number };
  lastText: string;
}

export function fresh_state(): BreakState {
  return {
    day: "",
    count: 0,
    lastAt: 0,
    stretch: 0,
    done: {},
    pending: [],
    streak: 0,
    slow: false,
    paused: "",
    rot: { move: -1, eyes: -1 },
    lastText: "",
  };
}

const num = (v: unknown, d: number): number => (typeof v === "number" && Number.isFinite(v) ? v : d);
const str = (v: unknown, d: string): string => (typeof v === "string" ? v : d);

/** The kept state (JSON text from local storage) merged over the defaults; unreadable parts are dropped. */
export function read_state(text: string | null): BreakState {
  const s = fresh_state();
  let v: unknown;
  try {
    v = JSON.parse(text ?? "null");
  } catch {
    return s;
  }
  if (!v || typeof v !== "object" || Array.isArray(v)) return s;
  const r = v as Record<string, unknown>;
  s.day = str(r.day, s.day);
  s.count = num(r.count, 0);
  s.lastAt = num(r.lastAt, 0);
  s.stretch = num(r.stretch, 0);
  s.streak = num(r.streak, 0);
  s.slow = r.slow === true;
  s.paused = str(r.paused, "");
  s.lastText = str(r.lastText, "");
  if (Array.isArray(r.pending)) s.pending = r.pending.filter((p): p is number => typeof p === "number");
  if (r.done && typeof r.done === "object")
    for (const k of ["eyes", "move", "move2"] as const) {
      const d = (r.done as Record<string, unknown>)[k] as Record<string, unknown> | undefined;
      if (d && typeof d === "object" && typeof d.at === "number") s.done[k] = { at: d.at, skipped: d.skipped === true };
    }
  if (r.rot && typeof r.rot === "object") {
    const rot = r.rot as Record<string, unknown>;
    s.rot = { move: num(rot.move, -1), eyes: num(rot.eyes, -1) };
  }
  return s;
}

/** A day as the kept state writes it: year, month and day without leading zeros. */
export function day_text(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
}

export function same_stretch(a: number, b: number): boolean {
  return Math.abs(a - b) <= STRETCH_SLACK_MS;
}

export interface BreakPrefs {
  every: unknown;
  eyes: boolean;
  move: boolean;
}

export interface BreakInputs {
  now: number;
  /** Start of the stretch at the screen (ms), null while on a break. */
  stretchStart: number | null;
  /** The day's last break (ms), if any. */
  lastBreak: { start: number; end: number } | null;
  quiet: boolean;
  fullscreen: boolean;
  recording: boolean;
  capture: boolean;
  /** Today's running or next timed meeting. */
  meeting: { start: number; end: number } | null;
  /** When the system last resumed from sleep (ms), 0 when not known. */
  wakeAt: number;
}

export interface Fired {
  kind: "eyes" | "move";
  glyph: string;
  text: string;
}

export interface Decision {
  state: BreakState;
  fire?: Fired;
  /** Evaluate again at this time (ms). */
  at?: number;
}

interface Candidate {
  kind: "eyes" | "move";
  follow: boolean;
  at: number;
}

function next_candidate(s: BreakState, prefs: BreakPrefs): Candidate | null {
  const p = PRESETS[typeof prefs.every === "string" ? prefs.every : ""] ?? PRESETS.standard!;
  const f = s.slow ? SLOW : 1;
  const raise = (t: number) => (s.lastAt !== 0 ? Math.max(t, s.lastAt + p.gap * MIN) : t);
  const c: Candidate[] = [];
  if (prefs.eyes && !s.done.eyes && !s.done.move)
    c.push({ kind: "eyes", follow: false, at: raise(s.stretch + p.eyes * f * MIN) });
  if (prefs.move) {
    if (!s.done.move) c.push({ kind: "move", follow: false, at: raise(s.stretch + p.move * f * MIN) });
    else if (!s.done.move2) c.push({ kind: "move", follow: true, at: raise(s.done.move.at + p.follow * f * MIN) });
  }
  c.sort((a, b) => a.at - b.at);
  return c[0] ?? null;
}

function blocked(i: BreakInputs): boolean {
  if (i.quiet || i.fullscreen || i.recording || i.capture) return true;
  if (i.meeting && (i.meeting.start <= i.now ? i.now < i.meeting.end : i.meeting.start - i.now <= MEETING_SOON))
    return true;
  return i.wakeAt > 0 && i.now - i.wakeAt < AFTER_RESUME;
}

function choose_text(s: BreakState, kind: "eyes" | "move", minutes: number): string {
  const list = TEXTS[kind];
  const fill = (k: number) => list[k]!.replace("{m}", String(minutes));
  let k = (s.rot[kind] + 1) % list.length;
  if (fill(k) === s.lastText) k = (k + 1) % list.length;
  s.rot[kind] = k;
  return fill(k);
}

/** One evaluation: what the reminders do now, on a copy of the kept state. */
export function break_step(prev: BreakState, i: BreakInputs, prefs: BreakPrefs): Decision {
  const s: BreakState = structuredClone(prev);
  if (!prefs.eyes && !prefs.move) return { state: s };
  const today = day_text(i.now);
  if (s.day !== today) {
    s.day = today;
    s.count = 0;
    s.slow = false;
    s.streak = 0;
    s.pending = [];
  }
  s.pending = s.pending.filter((p) => {
    if (i.lastBreak && i.lastBreak.start >= p && i.lastBreak.start <= p + FOLLOW_WINDOW) {
      s.streak = 0;
      s.slow = false;
      return false;
    }
    if (i.now >= p + FOLLOW_WINDOW) {
      s.streak += 1;
      if (s.streak >= 2) s.slow = true;
      return false;
    }
    return true;
  });
  if (i.stretchStart === null) return { state: s };
  if (!same_stretch(i.stretchStart, s.stretch)) {
    s.stretch = i.stretchStart;
    s.done = {};
  }
  if (s.paused === today || s.count >= DAY_MAX) return { state: s };
  for (let n = 0; n < 3; n++) {
    const c = next_candidate(s, prefs);
    if (!c) return { state: s };
    const key: DoneKind = c.follow ? "move2" : c.kind;
    if (i.now < c.at) return { state: s, at: c.at };
    if (i.now > c.at + OVERDUE) {
      s.done[key] = { at: i.now, skipped: true };
      continue;
    }
    if (blocked(i)) return { state: s, at: i.now + MIN };
    const text = choose_text(s, c.kind, Math.round((i.now - s.stretch) / MIN));
    s.done[key] = { at: i.now, skipped: false };
    s.count += 1;
    s.lastAt = i.now;
    s.lastText = text;
    s.pending.push(i.now);
    return { state: s, fire: { kind: c.kind, glyph: c.kind === "move" ? "walk" : "eye", text } };
  }
  return { state: s };
}
