// Break reminders in the main vask: evaluates the rules of break_rules.ts with `screen_today`
// on load, on a change of the preferences, every minute, on a resume from sleep, one second
// after a reminder showed and when the rules ask; shows a reminder as a "break" message with
// "Not now"; keeps its state in local storage ("vm.brk"). Runs while both `breakRem` and
// `screenTime` are on.
import { make_message } from "../shared/models/messages";
import { break_step, day_text, read_state, same_stretch, type BreakInputs, type BreakState } from "./break_rules";
import type { VaskContext, VaskModule } from "./context";
import { read_screen_day, screen_summary } from "./screen_time";

const KEY = "vm.brk";
const MIN = 60_000;

export interface BreakHooks {
  quiet(): boolean;
  capture(): boolean;
  recording(): boolean;
  /** Today's running or next timed meeting (ms). */
  meeting(): { start: number; end: number } | null;
  /** Wall-clock milliseconds. */
  wall?(): number;
}

export interface BreakReminders extends VaskModule {
  /** Reminders run now (and the menu may pause them). */
  running(): boolean;
  paused_today(): boolean;
  pause_today(): void;
}

function load(): BreakState {
  try {
    return read_state(localStorage.getItem(KEY));
  } catch {
    return read_state(null);
  }
}
function store(s: BreakState): void {
  try {
    localStorage.setItem(KEY, JSON.stringify(s));
  } catch {
    // storage refused: the reminders work on, they forget at the next start
  }
}

export function mount_break_reminders(ctx: VaskContext, hooks: BreakHooks): BreakReminders {
  const wall = hooks.wall ?? (() => Date.now());
  let state = load();
  let cancel: (() => void) | null = null;
  let tick: (() => void) | null = null;
  let loaded = false;
  const on = () => loaded && ctx.is_main && ctx.config().breakRem === true && ctx.config().screenTime === true;

  async function evaluate(): Promise<void> {
    cancel?.();
    cancel = null;
    if (!on()) return;
    let reply;
    try {
      reply = read_screen_day(await ctx.call("screen_today"));
    } catch {
      reply = null;
    }
    if (!reply || !on()) return;
    const now = wall();
    const midnight = new Date(now).setHours(0, 0, 0, 0);
    const last = reply.breaks[reply.breaks.length - 1];
    const stretch = screen_summary(reply).stretch;
    const inputs: BreakInputs = {
      now,
      stretchStart: reply.idle || reply.first === null ? null : now - stretch * 1000,
      lastBreak: last ? { start: midnight + last[0] * 1000, end: midnight + last[1] * 1000 } : null,
      quiet: hooks.quiet(),
      fullscreen: reply.fullscreen === true,
      recording: hooks.recording(),
      capture: hooks.capture(),
      meeting: hooks.meeting(),
      wakeAt: reply.wake ?? 0,
    };
    const cfg = ctx.config();
    const d = break_step(state, inputs, {
      every: cfg.breakEvery,
      eyes: cfg.breakEyes !== false,
      move: cfg.breakMove !== false,
    });
    state = d.state;
    store(state);
    if (d.fire) {
      const fired_stretch = state.stretch;
      const id = `break-${now}`;
      ctx.messages.post(
        make_message("break", {
          id,
          glyph: d.fire.glyph,
          text: d.fire.text,
          action: "Not now",
          until: ctx.now() + 10 * MIN,
          fold: true,
          valid: () => on() && same_stretch(state.stretch, fired_stretch) && state.paused !== day_text(wall()),
        }),
        () => {},
      );
      cancel = ctx.later(() => void evaluate(), 1000);
    } else if (d.at !== undefined) {
      cancel = ctx.later(() => void evaluate(), Math.min(30 * MIN, Math.max(1000, d.at - now)));
    }
  }

  function every_minute(): void {
    tick?.();
    tick = ctx.later(() => {
      every_minute();
      void evaluate();
    }, MIN);
  }
  if (ctx.is_main) {
    ctx.listen("resumed", () => void evaluate());
    every_minute();
  }

  return {
    running: on,
    paused_today: () => state.paused === day_text(wall()),
    pause_today() {
      state = { ...state, paused: day_text(wall()) };
      store(state);
      cancel?.();
      cancel = null;
    },
    on_config() {
      loaded = true;
      void evaluate();
    },
  };
}
