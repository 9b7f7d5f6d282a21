// The Trading 212 portfolio as the vask shows it: `trading_state`'s answer read from outside
// input, the chip's text and tool tip, the card's lines, and how often the page asks.
import { record } from "./dom";

export interface Holding {
  ticker: string;
  name: string;
  value: number;
  day: number | null;
  pct: number | null;
}

export interface Portfolio {
  status: string;
  total: number;
  currency: string;
  change: number;
  pct: number;
  bars: number[];
  positions: Holding[];
  updated: number;
  retry_s: number;
  demo: boolean;
}

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const opt = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const str = (v: unknown): string => (typeof v === "string" ? v : "");

export function read_portfolio(v: unknown): Portfolio | null {
  const r = record(v);
  if (!r || typeof r.status !== "string") return null;
  return {
    status: r.status,
    total: num(r.total),
    currency: str(r.currency),
    change: num(r.change),
    pct: num(r.pct),
    bars: Array.isArray(r.bars) ? r.bars.map(num) : [],
    positions: (Array.isArray(r.positions) ? r.positions : []).flatMap((h) => {
      const x = record(h);
      return x
        ? [{ ticker: str(x.ticker), name: str(x.name), value: num(x.value), day: opt(x.day), pct: opt(x.pct) }]
        : [];
    }),
    updated: num(r.updated),
    retry_s: Math.max(0, Math.floor(num(r.retry_s))),
    demo: r.demo === true,
  };
}

const LABELS: Record<string, string> = {
  nokey: "Connect",
  auth: "Key error",
  denied: "No access",
  nosecret: "Needs secret",
  empty: "No holdings",
  net: "Offline",
  bad: "Unavailable",
  rate: "Waiting",
};

const UNREADABLE = "Trading 212 sent an answer Larkspan cannot read. Try again in a moment.";
const NOTICE_LINES: Record<string, string> = {
  net: "Cannot reach Trading 212. Check your connection.",
  bad: UNREADABLE,
  auth: "Trading 212 did not accept the key or the secret. Check that both were pasted whole, the key first and the secret second.",
  denied:
    "Trading 212 accepted the key but may not let it read this. Tick the permissions for account data and portfolio on the key, or check that it is not limited to other IP addresses.",
  nosecret: "Trading 212 did not accept the key without its secret. Paste the secret in the API secret field.",
};

export function money(value: number, currency: string): string {
  try {
    if (currency) return new Intl.NumberFormat("en-GB", { style: "currency", currency }).format(value);
  } catch {
    // A code the formatter does not know: the plain figure and the code.
  }
  const figure = value.toFixed(2);
  return currency ? `${figure} ${currency}` : figure;
}

const signed = (v: number): string => (v > 0 ? "+" : v < 0 ? "−" : "") + Math.abs(v).toFixed(2);

/** The answer has figures worth showing. */
export function has_figures(p: Portfolio): boolean {
  return p.total > 0 && ["ok", "net", "rate", "bad"].includes(p.status);
}

export interface ChipView {
  text: string;
  arrow: "" | "up" | "down";
  stale: boolean;
  tip: string;
}

export function chip_view(p: Portfolio | null): ChipView {
  if (!p) return { text: "", arrow: "", stale: false, tip: "Portfolio, checking" };
  if (!has_figures(p)) {
    const label = LABELS[p.status] ?? "Unavailable";
    return { text: label, arrow: "", stale: false, tip: `Portfolio, ${label}` };
  }
  const stale = p.status !== "ok";
  return {
    text: `${money(p.total, p.currency)} ${Math.abs(p.pct).toFixed(2)}%`,
    arrow: p.change < 0 ? "down" : "up",
    stale,
    tip:
      `Portfolio ${money(p.total, p.currency)}, ${signed(p.change)} today` +
      (stale ? ", last reading, Trading 212 not reached" : ""),
  };
}

function clock_time(ms: number): string {
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
}

export interface CardView {
  /** With figures: the lines and the rows; else the status message and its button. */
  figures: boolean;
  line: string;
  total: string;
  change: string;
  /** Bar heights as fractions of the strip, 0.2 to 1.0. */
  bars: number[];
  holdings: Holding[];
  more: number;
  message: string;
  action: "" | "Try again" | "Open Settings";
}

export function bar_heights(values: number[]): number[] {
  const last = values.slice(-40);
  const lo = Math.min(...last);
  const hi = Math.max(...last);
  return last.map((v) => (hi > lo ? 0.2 + (0.8 * (v - lo)) / (hi - lo) : 1));
}

export function card_view(p: Portfolio | null, all_holdings: boolean): CardView {
  const none: CardView = {
    figures: false,
    line: "",
    total: "",
    change: "",
    bars: [],
    holdings: [],
    more: 0,
    message: "Checking Trading 212.",
    action: "",
  };
  if (!p) return none;
  if (!has_figures(p)) {
    let message = NOTICE_LINES[p.status] ?? UNREADABLE;
    if (p.status === "nokey") message = "Add a read-only Trading 212 key to see your portfolio here.";
    else if (p.status === "empty") message = "No investments in this account yet.";
    else if (p.status === "rate")
      message = `Trading 212 asked for a pause. Larkspan tries again by itself. Next try in ${p.retry_s} s.`;
    const action = p.status === "rate" ? "" : p.status === "net" || p.status === "bad" ? "Try again" : "Open Settings";
    return { ...none, message, action };
  }
  const when =
    p.status === "ok"
      ? `Updated ${clock_time(p.updated)}`
      : `${p.status === "net" ? "Offline" : p.status === "rate" ? "Paused" : "Unreadable reply"}, last read ${clock_time(p.updated)}`;
  const folded = !all_holdings && p.positions.length > 5;
  return {
    ...none,
    figures: true,
    line: (p.demo ? "Practice account, " : "") + when,
    total: money(p.total, p.currency),
    change: p.change === 0 ? "Unchanged today" : `${signed(p.change)} (${signed(p.pct)}%) today`,
    bars: bar_heights(p.bars),
    holdings: folded ? p.positions.slice(0, 4) : p.positions,
    more: folded ? p.positions.length - 4 : 0,
    message: "",
  };
}

/** Monday to Friday, 08:00 to 21:00 local time. */
export function market_hours(d: Date): boolean {
  const day = d.getDay();
  const h = d.getHours();
  return day >= 1 && day <= 5 && h >= 8 && h < 21;
}

export function read_every_ms(open: boolean, at: Date, retry_s: number): number {
  const base = market_hours(at) ? (open ? 30 : 60) : 600;
  return Math.max(base, 15, retry_s) * 1000;
}
