// The AI usage alerts on the closed face and the usage stores behind them. Every reading of the
// plan cards goes into the readings of the last hour (`usagehist.json`) and the day's first
// weekly reading (`usageday.json`); only the main vask writes them, and only once it has loaded
// them. From the fresh cards (not stale, read within 30 minutes) come the messages: a limit at
// 100 % until it resets, a limit that will run out within the hour at its present pace, and the
// service back once its limits reset. Which limits were reached is kept in the page's local
// storage ("vm.aireached") so that "is back" still comes after a restart.
import { ai_limit_messages, type Limit, type Message } from "../../shared/models/messages";
import { clock_text } from "../clock";
import type { VaskContext, VaskModule } from "../context";
import { reset_time, type UsageCard } from "./ai_usage_model";
import {
  add_readings,
  history_text,
  note_day,
  read_days,
  read_history,
  run_out,
  type Days,
  type History,
} from "./usage_history";

export const FRESH_MS = 30 * 60_000;
const STORE_KEY = "vm.aireached";
/** After a reset, the look that may find the service back. */
const AFTER_RESET_MS = 1000;
/** Timers further out than about 24 days would fire at once: a far reset is looked at daily. */
const LOOK_AT_MOST_MS = 86_400_000;

export interface UsageAlerts extends VaskModule {
  /** A source answered: its cards are a new reading. */
  reading(cards: readonly UsageCard[]): void;
  /** The cards shown changed: the alerts are worked out again. */
  changed(cards: readonly UsageCard[]): void;
  /** Percent points of the week that the service used today, when known. */
  today(service: string): number | undefined;
}

/** The limits the alerts look at: those of plan cards read lately, with a percent. */
export function alert_limits(cards: readonly UsageCard[], history: History, now: number): Limit[] {
  return cards.flatMap((c) => {
    if (c.spend || c.stale || (c.as_of !== undefined && now - c.as_of > FRESH_MS)) return [];
    return c.limits.flatMap((l) => {
      if (l.percent === null) return [];
      const reset = reset_time(l.resets)?.getTime() ?? 0;
      const hit = run_out(history[`${c.service}|${l.label}`], reset);
      return [{ service: c.service, label: l.label, pct: l.percent, reset, hit }];
    });
  });
}

function remembered(): unknown {
  try {
    return JSON.parse(localStorage.getItem(STORE_KEY) ?? "null");
  } catch {
    return null;
  }
}

export function mount_usage_alerts(ctx: VaskContext, wall: () => number = () => Date.now()): UsageAlerts {
  const writes = ctx.is_main && ctx.native;
  let history: History = {};
  let days: Days = {};
  let today: Record<string, number> = {};
  let cards: readonly UsageCard[] = [];
  let next_look: (() => void) | null = null;
  const messages = ai_limit_messages(remembered(), (reached) => {
    if (!ctx.is_main) return;
    try {
      localStorage.setItem(STORE_KEY, JSON.stringify(reached));
    } catch {
      // storage refused: a restart forgets which limits were reached
    }
  });

  // The stores are read once; what comes before waits for them. A store that could not be
  // loaded is never written, so that a passing failure cannot wipe it.
  const load = (name: string): Promise<unknown> =>
    ctx.native
      ? ctx.call(name).then(
          (v) => ({ v }),
          () => null,
        )
      : Promise.resolve(null);
  let hist_loaded = false;
  let day_loaded = false;
  const ready = Promise.all([load("usage_hist_load"), load("usage_day_load")]).then(([h, d]) => {
    hist_loaded = h !== null;
    day_loaded = d !== null;
    if (h) history = read_history((h as { v: unknown }).v);
    if (d) days = read_days((d as { v: unknown }).v);
  });

  const save = (name: string, text: string) => void ctx.call(name, { text }).catch(() => null);

  function record_reading(read: readonly UsageCard[], now: number): void {
    if (add_readings(history, read, now) && writes && hist_loaded) save("usage_hist_save", history_text(history));
    const day = note_day(days, read, now);
    today = { ...today, ...day.today };
    if (day.changed && writes && day_loaded) save("usage_day_save", JSON.stringify(days));
  }

  function alert(): void {
    next_look?.();
    next_look = null;
    const now = wall();
    const limits = alert_limits(cards, history, now);
    const time = (ms: number) => clock_text(new Date(ms), ctx.config().clock24 === true);
    // The queue counts on the page's clock; the messages' ends are wall-clock times.
    const shift = ctx.now() - now;
    for (const m of messages(limits, now, time)) ctx.messages.post({ ...m, until: m.until + shift } satisfies Message);
    const resets = limits.filter((l) => l.pct >= 100 && l.reset > now).map((l) => l.reset);
    if (resets.length > 0)
      next_look = ctx.later(alert, Math.min(Math.min(...resets) - now + AFTER_RESET_MS, LOOK_AT_MOST_MS));
  }

  return {
    reading(read) {
      const now = wall();
      void ready.then(() => record_reading(read, now));
    },
    changed(next) {
      cards = next;
      void ready.then(alert);
    },
    today: (service) => today[service],
  };
}
