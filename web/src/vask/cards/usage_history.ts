// What the vask remembers of the plan readings: the last hour of readings per limit
// (`usagehist.json`, which gives the pace at which a limit fills and when it would run out) and
// each service's weekly limit at the day's first reading (`usageday.json`, which gives how much
// of the week today took). Pure functions over the stores' texts and the usage cards.
import { record } from "../dom";
import { reset_time, type UsageCard } from "./ai_usage_model";

export interface Reading {
  t: number;
  p: number;
}
/** Readings per limit, keyed by the service and the limit's label joined by "|". */
export type History = Record<string, Reading[]>;

export const HISTORY_SPAN_MS = 3_600_000;
export const HISTORY_KEEP = 60;
/** A pace needs readings this far apart; closer ones tell more about rounding than about use. */
export const PACE_SPAN_MS = 600_000;

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function parse(text: unknown): Record<string, unknown> {
  if (typeof text !== "string") return record(text) ?? {};
  try {
    return record(JSON.parse(text)) ?? {};
  } catch {
    return {};
  }
}

/** A `usage_hist_load` text as readings: only elements whose `t` and `p` are finite numbers. */
export function read_history(text: unknown): History {
  const out: History = {};
  for (const [key, list] of Object.entries(parse(text))) {
    if (!Array.isArray(list)) continue;
    out[key] = list.flatMap((x) => {
      const r = record(x);
      return r && finite(r.t) && finite(r.p) ? [{ t: r.t, p: r.p }] : [];
    });
  }
  return out;
}

/** The text saved: each list cut to its last readings. */
export function history_text(h: History): string {
  const out: History = {};
  for (const [key, list] of Object.entries(h)) out[key] = list.slice(-HISTORY_KEEP);
  return JSON.stringify(out);
}

/** Cards that carry a plan reading: spend sources and older readings shown again do not. */
const plan_cards = (cards: readonly UsageCard[]): UsageCard[] => cards.filter((c) => !c.spend && !c.stale);

/**
 * Adds one reading of the sources to the history (in place). A percent more than 1 below the
 * last one, or a time before it, starts the limit's list afresh (the window started anew, or the
 * source changed); otherwise readings older than an hour go. True when any limit's percent
 * differs from its last reading, which is when the store is worth saving.
 */
export function add_readings(h: History, cards: readonly UsageCard[], now: number): boolean {
  let changed = false;
  for (const c of plan_cards(cards)) {
    const t = c.as_of ?? now;
    for (const l of c.limits) {
      if (l.percent === null) continue;
      const key = `${c.service}|${l.label}`;
      const list = h[key] ?? [];
      const last = list[list.length - 1];
      if (!last || last.p !== l.percent) changed = true;
      const next = { t, p: l.percent };
      if (last && (l.percent < last.p - 1 || t < last.t)) h[key] = [next];
      else h[key] = [...list.filter((r) => r.t >= t - HISTORY_SPAN_MS), next].slice(-HISTORY_KEEP);
    }
  }
  return changed;
}

/**
 * When the limit would reach 100 % at the pace of its readings (first to last, at least ten
 * minutes apart), or null: no pace, a pace that does not rise, a limit already full, or a
 * run-out that the reset comes before.
 */
export function run_out(list: readonly Reading[] | undefined, reset: number): number | null {
  if (!list || list.length < 2) return null;
  const a = list[0]!;
  const b = list[list.length - 1]!;
  if (b.t - a.t < PACE_SPAN_MS || b.p <= a.p || b.p >= 100) return null;
  const at = b.t + ((100 - b.p) * (b.t - a.t)) / (b.p - a.p);
  return reset > 0 && at >= reset ? null : Math.round(at);
}

export interface DayRecord {
  day: string;
  p: number;
  reset: number;
}
export type Days = Record<string, unknown>;

/** The local date as "2026-12-5" (no leading zeros). */
export function local_day(now: number): string {
  const d = new Date(now);
  return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
}

export const read_days = (text: unknown): Days => parse(text);

/** The weekly limit: "Week", else the first whose label begins with "week" in any case. */
export function weekly(card: UsageCard) {
  return card.limits.find((l) => l.label === "Week") ?? card.limits.find((l) => /^week/i.test(l.label));
}

/**
 * Notes one reading in the day records (in place): a service's record starts afresh on a new
 * day, when the percent fell below the day's first, or when the week's reset moved more than an
 * hour later (a new week). Answers each service's use of its week today (percent points) and
 * whether a record was replaced, which is when the store is worth saving.
 */
export function note_day(
  days: Days,
  cards: readonly UsageCard[],
  now: number,
): { changed: boolean; today: Record<string, number> } {
  const day = local_day(now);
  const today: Record<string, number> = {};
  let changed = false;
  for (const c of plan_cards(cards)) {
    const week = weekly(c);
    if (!week || week.percent === null) continue;
    const p = Math.min(100, Math.max(0, week.percent));
    const reset = reset_time(week.resets)?.getTime() ?? 0;
    const kept = record(days[c.service]);
    const kept_reset = finite(kept?.reset) ? kept.reset : 0;
    const fresh =
      !kept ||
      !finite(kept.p) ||
      kept.day !== day ||
      p < kept.p ||
      (reset > 0 && kept_reset > 0 && reset > kept_reset + HISTORY_SPAN_MS);
    if (fresh) {
      days[c.service] = { day, p, reset } satisfies DayRecord;
      changed = true;
      today[c.service] = 0;
    } else today[c.service] = Math.max(0, p - (kept.p as number));
  }
  return { changed, today };
}
