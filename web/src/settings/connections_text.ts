// The Connections tab's rules for what people type and what the page shows: e-mail masking,
// the monthly budget, the pomodoro lengths and the Trading 212 key fields. Pure functions, so
// the tab and its tests share them.

const EMAIL = /([A-Za-z0-9._%+-]+)@([A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,})/g;

/**
 * Masks every e-mail address in a text: the first character of the local part, as many
 * asterisks as the local part has further characters (at least three), the at sign and the
 * domain.
 */
export function mask_emails(text: string): string {
  return text.replace(EMAIL, (_all, local: string, domain: string) => {
    const chars = Array.from(local);
    return `${chars[0] ?? ""}${"*".repeat(Math.max(3, chars.length - 1))}@${domain}`;
  });
}

/** Whether a text holds an e-mail address (the page offers "Show" only then). */
export function has_email(text: string): boolean {
  EMAIL.lastIndex = 0;
  const found = EMAIL.test(text);
  EMAIL.lastIndex = 0;
  return found;
}

export const BUDGET_ERROR = "Type an amount in dollars.";

/**
 * Reads the "Monthly budget" field: blank is no budget (null); otherwise the text without a
 * leading "$" must be a number above 0 and below one billion.
 */
export function parse_budget(text: string): { ok: true; usd: number | null } | { ok: false; error: string } {
  let t = text.trim();
  if (t === "") return { ok: true, usd: null };
  if (t.startsWith("$")) t = t.slice(1).trim();
  if (!/^(\d+(\.\d*)?|\.\d+)$/.test(t)) return { ok: false, error: BUDGET_ERROR };
  const usd = Number(t);
  if (!Number.isFinite(usd) || usd <= 0 || usd >= 1_000_000_000) return { ok: false, error: BUDGET_ERROR };
  return { ok: true, usd };
}

/** The budget as the field shows it ("" for none). */
export function budget_text(usd: unknown): string {
  return typeof usd === "number" && Number.isFinite(usd) && usd > 0 ? String(usd) : "";
}

export const POMO_ERROR = "Use 1 to 180 minutes.";
export const POMO_DEFAULT = { work: 25, brk: 5 } as const;

/** Whole minutes from 1 to 180, or null. */
export function parse_minutes(text: string): number | null {
  const t = text.trim();
  if (!/^\d{1,3}$/.test(t)) return null;
  const n = Number(t);
  return n >= 1 && n <= 180 ? n : null;
}

function stored_minutes(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isInteger(value) && value >= 1 && value <= 180 ? value : fallback;
}

/** The stored `pomo` pair, with the defaults for a missing or damaged one. */
export function read_pomo(value: unknown): { work: number; brk: number } {
  const v = value && typeof value === "object" ? (value as Record<string, unknown>) : {};
  return { work: stored_minutes(v.work, POMO_DEFAULT.work), brk: stored_minutes(v.brk, POMO_DEFAULT.brk) };
}

/** The Trading 212 fields after a paste: a key and secret pasted in one piece ("key:secret") are split. */
export function split_trading_paste(text: string): { key: string; secret: string } | null {
  const t = text.trim();
  const at = t.indexOf(":");
  if (at <= 0 || at === t.length - 1 || /\s/.test(t)) return null;
  return { key: t.slice(0, at), secret: t.slice(at + 1) };
}

/**
 * What the Trading 212 form sends with `connect_key`: the key, ":" and the secret; the key alone
 * without a secret; ":" and the secret when only the secret is new and a key is saved.
 */
export function trading_key_to_send(
  key: string,
  secret: string,
  key_saved: boolean,
): { ok: true; key: string } | { ok: false; error: string } {
  const k = key.trim();
  const s = secret.trim();
  if (k !== "" && s !== "") return { ok: true, key: `${k}:${s}` };
  if (k !== "") return { ok: true, key: k };
  if (s !== "" && key_saved) return { ok: true, key: `:${s}` };
  return { ok: false, error: "Paste the API key." };
}

/** The Trading 212 states after which the key fields are emptied. */
export function trading_saved(status: unknown): boolean {
  return status === "ok" || status === "empty" || status === "rate";
}
