// The vask's alarms: the list kept in alarms.json, its changes and saves, and ringing. Every
// alarm that is on is evaluated in the main vask at load, on "alarms", at every minute and at
// its own timer, whatever the layout holds (the widget only shows them). A ring plays the
// looping sound with `alarm_sound`, holds an "alarm" message with Stop, adds a live item, tells
// the other windows ("top-alarm", which they show without sound) and is reported missed, and
// stopped, after a minute without an answer. An alarm whose time passed more than 10 minutes
// ago (the clock jumped, the PC slept) is reported missed. Nothing is written before the file
// was read, and nothing is saved or rung in the designer's preview.
import { make_message } from "../shared/models/messages";
import {
  alarms_seen,
  check_alarms,
  clean_alarms,
  format_time,
  next_alarm,
  next_ring,
  read_alarms,
  snooze_alarm,
  timer_delay,
  write_alarms,
  type Alarm,
  type DayLabels,
} from "./alarms";
import type { VaskContext, VaskModule } from "./context";
import { record } from "./dom";
import type { LiveItems } from "./live_items";

const MIN = 60_000;

export interface AlarmRing extends VaskModule {
  ringing(): string[] | null;
  stop(): void;
  snooze(): void;
  /** The next alarm's moment, 0 when none (for the word widgets). */
  next_at(): number;
  list(): Alarm[];
  seen(): boolean;
  /** The file was read (changes are taken only then). */
  loaded(): boolean;
  /** The last save failed. */
  failed(): boolean;
  /** Whether times are written in the 12-hour style. */
  h12(): boolean;
  labels(): DayLabels;
  time_text(a: Pick<Alarm, "h" | "m">): string;
  /** The ring's label part: the first alarm's label (or "Alarm"), and how many more. */
  ring_label(): string;
  /** Replaces the list (and the seen flag) and saves it. */
  change(next: Alarm[], seen?: boolean): void;
  /** Saves the list again after a failure. */
  retry(): void;
  /** `fn` runs whenever the list, the ring or the save state changed. */
  follow(fn: () => void): void;
}

export interface AlarmHooks {
  live?: LiveItems;
  /** Sends an event to every window. */
  broadcast?: (name: string, payload: unknown) => void;
  /** A ring started: bring the alarm widget to the front while the panel is open. */
  show?: () => void;
}

/** The locale's day-period words for 8:00 and 20:00, else "AM" and "PM". */
function day_labels(): DayLabels {
  const word = (h: number, fallback: string) => {
    try {
      const parts = new Intl.DateTimeFormat(undefined, { hour: "numeric", hour12: true }).formatToParts(
        new Date(2026, 0, 5, h),
      );
      return parts.find((p) => p.type === "dayPeriod")?.value || fallback;
    } catch {
      return fallback;
    }
  };
  return { am: word(8, "AM"), pm: word(20, "PM") };
}

export function mount_alarm_ring(
  ctx: VaskContext,
  wall: () => number = () => Date.now(),
  hooks: AlarmHooks = {},
): AlarmRing {
  let list: Alarm[] = [];
  let seen = false;
  let loaded = false;
  let started = false;
  let counter = 0;
  let dirty = false;
  let saving = false;
  let failed = false;
  let announced_failure = -1;
  let ring: { ids: string[]; at: number } | null = null;
  let ring_timer: (() => void) | null = null;
  let eval_timer: (() => void) | null = null;
  let vm_sent = -1;
  /** Stops the main window sent that have not come back to it yet. */
  let own_stops = 0;
  const followers: Array<() => void> = [];
  const notify = () => {
    send_vm();
    for (const fn of followers) fn();
  };

  const h12 = () =>
    ctx.config().clock24 !== true && new Intl.DateTimeFormat().resolvedOptions().hourCycle?.startsWith("h1") === true;
  const time_text = (a: Pick<Alarm, "h" | "m"> | undefined) => (a ? format_time(a.h, a.m, h12(), day_labels()) : "");
  const label_of = (ids: string[]) => {
    const first = list.find((a) => a.id === ids[0]);
    const name = first?.label || "Alarm";
    return ids.length > 1 ? `${name} and ${ids.length - 1} more` : name;
  };
  const report = (key: string, text: string) => {
    ctx.say(text);
    hooks.live?.add(key, text, wall());
  };

  async function save(): Promise<void> {
    if (!ctx.native || saving) return;
    saving = true;
    for (;;) {
      const c = counter;
      try {
        await ctx.call("alarms_save", { text: write_alarms(list, seen) });
        if (c !== counter) continue;
        dirty = false;
        failed = false;
      } catch (e) {
        failed = true;
        if (announced_failure !== c) ctx.say("Alarms not saved. Retry in Alarms.");
        announced_failure = c;
        void ctx.call("log", { msg: `alarms save: ${String(e)}` }).catch(() => {});
      }
      break;
    }
    saving = false;
    notify();
  }

  function change(next: Alarm[], next_seen = seen): void {
    // What could not be read is never written back.
    if (ctx.native && !loaded) return;
    list = clean_alarms(next);
    seen = next_seen;
    counter += 1;
    dirty = true;
    void save();
    evaluate();
  }

  function hold(): void {
    ctx.messages.hold(
      "alarm",
      ring
        ? make_message("alarm", { id: `alarm|${ring.at}`, text: `${label_of(ring.ids)} now`, action: "Stop" })
        : null,
      () => stop(),
    );
  }

  function start_ring(ids: string[], at: number): void {
    if (ring) {
      ring.ids = [...new Set([...ring.ids, ...ids])];
      hold();
      return notify();
    }
    ring = { ids, at };
    const first = list.find((a) => a.id === ids[0]);
    const text = `${label_of(ids)}, ${time_text(first)}`;
    if (ctx.is_open()) ctx.say(`Alarm: ${text}`);
    hooks.live?.add(`alarm|${at}`, `Alarm: ${text}`, wall());
    hooks.broadcast?.("top-alarm", { ids: [...ids], at });
    void ctx.call("alarm_sound", { on: true }).catch(() => {});
    hold();
    if (ctx.is_open()) hooks.show?.();
    ring_timer = ctx.later(() => {
      if (!ring) return;
      const f = list.find((a) => a.id === ring!.ids[0]);
      report(`missed|${ring.at}`, `Missed alarm: ${label_of(ring.ids)}${f ? `, ${time_text(f)}` : ""}`);
      stop();
    }, MIN);
    notify();
  }

  /** Ends the ring here and in every window: any window's Stop or Snooze silences the main one. */
  function stop(): void {
    ring_timer?.();
    ring_timer = null;
    if (!ring) return;
    ring = null;
    void ctx.call("alarm_sound", { on: false }).catch(() => {});
    if (hooks.broadcast) {
      // Every window gets the event, the sender too: the main window's own echo is not a stop.
      if (ctx.is_main) own_stops += 1;
      hooks.broadcast("top-alarm", null);
    }
    hold();
    notify();
  }

  function evaluate(): void {
    if (!loaded || !ctx.is_main || !ctx.native) return notify();
    const now = wall();
    const before = JSON.stringify(list);
    const r = check_alarms(list, now);
    list = r.list;
    if (JSON.stringify(list) !== before) {
      counter += 1;
      dirty = true;
      void save();
    }
    const ringing = new Set(r.ring.map((x) => x.id));
    for (const m of r.missed) {
      if (ringing.has(m.id)) continue;
      const a = list.find((x) => x.id === m.id);
      report(`missed|${m.id}|${m.at}`, `Missed alarm: ${a?.label || "Alarm"}, ${time_text(a)}`);
    }
    if (r.ring.length > 0)
      start_ring(
        r.ring.map((x) => x.id),
        r.ring[0]!.at,
      );
    eval_timer?.();
    eval_timer = null;
    const next = next_alarm(list, now);
    if (next) eval_timer = ctx.later(evaluate, timer_delay(next.at, now));
    notify();
  }

  async function load(): Promise<void> {
    if (dirty) return;
    const c = counter;
    try {
      const text = await ctx.call("alarms_load");
      if (c !== counter || dirty) return;
      list = read_alarms(text);
      seen = alarms_seen(text) || !ctx.native;
      loaded = true;
    } catch (e) {
      void ctx.call("log", { msg: `alarms: ${String(e)}` }).catch(() => {});
    }
    evaluate();
  }

  /** The earliest moment of today at which an alarm rings or a snooze ends, or 0. */
  function today_next(): number {
    const now = wall();
    const day = new Date(now).toDateString();
    let best = 0;
    for (const a of list) {
      for (const at of [a.snz > now ? a.snz : undefined, a.on ? next_ring(a, now) : undefined]) {
        if (at !== undefined && new Date(at).toDateString() === day && (best === 0 || at < best)) best = at;
      }
    }
    return best;
  }
  function send_vm(): void {
    const at = today_next();
    if (at === vm_sent) return;
    vm_sent = at;
    document.dispatchEvent(new CustomEvent("vm-alarms", { detail: at }));
  }

  function every_minute(): void {
    ctx.later(
      () => {
        every_minute();
        if (!loaded) void load();
        else evaluate();
      },
      MIN - (wall() % MIN) + 20,
    );
  }
  ctx.listen("alarms", () => void load());
  ctx.listen("top-alarm", (p) => {
    // The main window rings; the others show its state, without sound. A stop from another
    // window ends the main window's ring (taken, not sent again).
    const r = record(p);
    const ids = Array.isArray(r?.ids) ? r.ids.filter((x): x is string => typeof x === "string") : [];
    const next = r && ids.length > 0 && typeof r.at === "number" ? { ids, at: r.at } : null;
    if (ctx.is_main) {
      if (next) return;
      if (own_stops > 0) return void (own_stops -= 1);
      if (!ring) return;
      ring_timer?.();
      ring_timer = null;
      ring = null;
      void ctx.call("alarm_sound", { on: false }).catch(() => {});
    } else {
      ring = next;
    }
    hold();
    notify();
  });

  return {
    ringing: () => ring?.ids ?? null,
    stop,
    snooze() {
      if (!ring) return;
      const ids = new Set(ring.ids);
      const now = wall();
      const snoozed = list.map((a) => (ids.has(a.id) ? snooze_alarm(a, now) : a));
      // Alarms that join the ring during this change are snoozed too.
      ring_timer?.();
      const joined = ring;
      change(snoozed);
      const late = joined.ids.filter((id) => !ids.has(id));
      if (late.length > 0) change(list.map((a) => (late.includes(a.id) ? snooze_alarm(a, now) : a)));
      stop();
    },
    next_at: () => next_alarm(list, wall())?.at ?? 0,
    list: () => list,
    seen: () => seen,
    loaded: () => loaded,
    failed: () => failed,
    h12,
    labels: day_labels,
    time_text: (a) => time_text(a),
    ring_label: () => (ring ? label_of(ring.ids) : ""),
    change,
    retry: () => void save(),
    follow: (fn) => void followers.push(fn),
    on_config() {
      if (started) return notify();
      started = true;
      if (ctx.is_main && ctx.native) void ctx.call("alarm_sound", { on: false }).catch(() => {});
      void load();
      every_minute();
    },
  };
}
