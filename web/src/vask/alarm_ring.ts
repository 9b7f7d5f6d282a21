// Alarms ringing in the main vask: every alarm that is on is evaluated at load, on "alarms",
// at every minute and at its own timer, whatever the layout holds (the widget only shows them).
// A ring plays the looping sound with `alarm_sound`, holds an "alarm" message with Stop and
// is reported missed, and stopped, after a minute without an answer. An alarm whose time
// passed more than 10 minutes ago (the clock jumped, the PC slept) is reported missed.
import { make_message } from "../shared/models/messages";
import {
  alarms_seen,
  check_alarms,
  format_time,
  next_alarm,
  read_alarms,
  snooze_alarm,
  timer_delay,
  write_alarms,
  type Alarm,
} from "./alarms";
import type { VaskContext, VaskModule } from "./context";

const MIN = 60_000;

export interface AlarmRing extends VaskModule {
  ringing(): string[] | null;
  stop(): void;
  snooze(): void;
  /** The next alarm's moment, 0 when none (for the word widgets). */
  next_at(): number;
}

export function mount_alarm_ring(ctx: VaskContext, wall: () => number = () => Date.now()): AlarmRing {
  let list: Alarm[] = [];
  let seen = false;
  let loaded = false;
  let started = false;
  let ring: { ids: string[]; at: number } | null = null;
  let ring_timer: (() => void) | null = null;
  let eval_timer: (() => void) | null = null;
  let saving = Promise.resolve();

  const h12 = () =>
    ctx.config().clock24 !== true && new Intl.DateTimeFormat().resolvedOptions().hourCycle?.startsWith("h1") === true;
  const text_of = (a: Alarm | undefined) => (a ? format_time(a.h, a.m, h12()) : "");
  const label_of = (ids: string[]) => {
    const first = list.find((a) => a.id === ids[0]);
    const name = first?.label || "Alarm";
    return ids.length > 1 ? `${name} and ${ids.length - 1} more` : name;
  };
  const report = (text: string) => ctx.say(text);

  function save(): void {
    const text = write_alarms(list, seen);
    saving = saving.then(() =>
      ctx.call("alarms_save", { text }).then(
        () => {},
        (e) => {
          ctx.say("Alarms not saved. Retry in Alarms.");
          void ctx.call("log", { msg: `alarms save: ${String(e)}` }).catch(() => {});
        },
      ),
    );
  }

  function start_ring(ids: string[], at: number): void {
    if (ring) {
      ring.ids = [...new Set([...ring.ids, ...ids])];
      return hold();
    }
    ring = { ids, at };
    const first = list.find((a) => a.id === ids[0]);
    const text = `${label_of(ids)}, ${text_of(first)}`;
    if (ctx.is_open()) ctx.say(`Alarm: ${text}`);
    void ctx.call("alarm_sound", { on: true }).catch(() => {});
    hold();
    ring_timer = ctx.later(() => {
      if (!ring) return;
      const f = list.find((a) => a.id === ring!.ids[0]);
      report(`Missed alarm: ${label_of(ring.ids)}${f ? `, ${text_of(f)}` : ""}`);
      stop();
    }, MIN);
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

  function stop(): void {
    ring_timer?.();
    ring_timer = null;
    if (!ring) return;
    ring = null;
    void ctx.call("alarm_sound", { on: false }).catch(() => {});
    hold();
  }

  function evaluate(): void {
    if (!loaded || !ctx.is_main || !ctx.native) return;
    const now = wall();
    const before = JSON.stringify(list);
    const r = check_alarms(list, now);
    list = r.list;
    if (JSON.stringify(list) !== before) save();
    for (const m of r.missed) {
      const a = list.find((x) => x.id === m.id);
      report(`Missed alarm: ${a?.label || "Alarm"}, ${text_of(a)}`);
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
  }

  async function load(): Promise<void> {
    try {
      const text = await ctx.call("alarms_load");
      list = read_alarms(text);
      seen = alarms_seen(text);
      loaded = true;
    } catch (e) {
      void ctx.call("log", { msg: `alarms: ${String(e)}` }).catch(() => {});
    }
    evaluate();
  }

  function every_minute(): void {
    ctx.later(
      () => {
        every_minute();
        evaluate();
      },
      MIN - (wall() % MIN),
    );
  }
  ctx.listen("alarms", () => void load());

  return {
    ringing: () => ring?.ids ?? null,
    stop,
    snooze() {
      if (!ring) return;
      const ids = new Set(ring.ids);
      list = list.map((a) => (ids.has(a.id) ? snooze_alarm(a, wall()) : a));
      save();
      stop();
      evaluate();
    },
    next_at: () => next_alarm(list, wall())?.at ?? 0,
    on_config() {
      if (started) return;
      started = true;
      if (ctx.is_main && ctx.native) void ctx.call("alarm_sound", { on: false }).catch(() => {});
      void load();
      every_minute();
    },
  };
}
