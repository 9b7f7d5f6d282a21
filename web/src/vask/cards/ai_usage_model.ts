// How the vask reads the usage cards the native side sends: the card shape, its rows, the hover
// text with today's tokens and the session cost, and what the area says with no reading.
import { record } from "../dom";

export interface UsageLimit {
  label: string;
  percent: number | null;
  resets: string;
}
export interface UsageSpend {
  amount: number | null;
  budget: number | null;
  month: string;
}
export interface UsageCard {
  service: string;
  limits: UsageLimit[];
  note: string;
  value: string;
  as_of?: number;
  stale: boolean;
  cost_usd?: number | null;
  source?: string;
  spend?: UsageSpend;
}
export interface ModelUse {
  service: string;
  tokens_today: number;
}

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const text = (v: unknown): string => (typeof v === "string" ? v : "");

export function read_card(v: unknown): UsageCard | null {
  const r = record(v);
  if (!r || typeof r.service !== "string") return null;
  const limits = Array.isArray(r.limits)
    ? r.limits.flatMap((l) => {
        const x = record(l);
        return x ? [{ label: text(x.label), percent: num(x.percent), resets: text(x.resets) }] : [];
      })
    : [];
  const card: UsageCard = {
    service: r.service,
    limits,
    note: text(r.note),
    value: text(r.value),
    stale: r.stale === true,
  };
  if (typeof r.as_of === "number") card.as_of = r.as_of;
  if ("cost_usd" in r) card.cost_usd = num(r.cost_usd);
  if (typeof r.source === "string") card.source = r.source;
  const s = record(r.spend);
  if (s) card.spend = { amount: num(s.amount), budget: num(s.budget), month: text(s.month) };
  return card;
}

export const read_cards = (v: unknown): UsageCard[] => (Array.isArray(v) ? v.flatMap((c) => read_card(c) ?? []) : []);

export function read_models(v: unknown): ModelUse[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((m) => {
    const r = record(m);
    return r && typeof r.service === "string" ? [{ service: r.service, tokens_today: num(r.tokens_today) ?? 0 }] : [];
  });
}

/** A reset time: only digits are Unix seconds, any other text a date. */
export function reset_time(resets: string): Date | null {
  if (!resets) return null;
  const d = /^\d+$/.test(resets) ? new Date(Number(resets) * 1000) : new Date(resets);
  return Number.isNaN(d.getTime()) ? null : d;
}

const pct = (l: UsageLimit | undefined): string => (l && l.percent !== null ? `${Math.round(l.percent)}%` : "–");

/** "in 2 h 5 min", "in 40 min", "in 3 days", or "now" once past. */
export function until(at: Date, now: number): string {
  const min = Math.round((at.getTime() - now) / 60_000);
  if (min <= 0) return "now";
  if (min < 60) return `in ${min} min`;
  if (min < 48 * 60) return `in ${Math.floor(min / 60)} h${min % 60 ? ` ${min % 60} min` : ""}`;
  return `in ${Math.round(min / 1440)} days`;
}

const money = (v: number | null): string => (v === null ? "–" : `$${v.toFixed(2)}`);

/** The rows of one card: [label, value]. */
export function card_rows(card: UsageCard, now: number): Array<[string, string]> {
  if (card.spend) {
    const at = reset_time(card.limits[0]?.resets ?? "");
    return [
      ["Through yesterday", card.value || money(card.spend.amount)],
      ["budget", money(card.spend.budget)],
      ["resets", at ? until(at, now) : "–"],
    ];
  }
  if (card.limits.length > 0) {
    const week = card.limits.find((l) => l.label === "Week");
    const session = card.limits.find((l) => l !== week);
    const next = card.limits
      .map((l) => reset_time(l.resets))
      .filter((d): d is Date => d !== null && d.getTime() > now)
      .sort((a, b) => a.getTime() - b.getTime())[0];
    return [
      ["session", pct(session)],
      ["week", pct(week)],
      ["resets", next ? until(next, now) : "–"],
    ];
  }
  if (card.value) return [[card.note || "Balance", card.value]];
  return [];
}

/** The reading's time, shown only on a stale card that has one. */
export function stale_line(card: UsageCard): string {
  if (!card.stale || card.as_of === undefined) return "";
  const d = new Date(card.as_of);
  return `Reading from ${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
}

/** What the area says when no card has limits or a value. */
export function empty_text(cards: readonly UsageCard[]): string {
  return cards.every((c) => c.note === "" || c.note.toLowerCase().includes("no reading yet"))
    ? "No reading yet."
    : "Could not read usage.";
}

export function tokens_text(n: number): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 1000) return `${Math.round(n / 1000)}k`;
  return String(n);
}

/** The hover text of a card: today's tokens of its service, the last session's cost. */
export function hover_text(card: UsageCard, models: readonly ModelUse[]): string {
  const lines: string[] = [];
  const tokens = models.find((m) => m.service === card.service)?.tokens_today ?? 0;
  if (tokens > 0) lines.push(`Today about ${tokens_text(tokens)} tokens (input and output)`);
  if (typeof card.cost_usd === "number")
    lines.push(`Last Claude Code session about $${card.cost_usd.toFixed(2)} (Claude Code's estimate, not a bill)`);
  return lines.join("\n");
}

/** The context menu's items, "✓ " before a switch that is on. */
export function menu_items(claude: boolean, codex: boolean): Array<{ id: "claude" | "codex" | "more"; label: string }> {
  return [
    { id: "claude", label: `${claude ? "✓ " : ""}Claude usage` },
    { id: "codex", label: `${codex ? "✓ " : ""}Codex usage` },
    { id: "more", label: "More services" },
  ];
}
