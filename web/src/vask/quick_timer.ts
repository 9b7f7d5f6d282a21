// The quick timer: the action group's picker (5, 10 and 25 minutes or a typed length of 1 to
// 180) and the time left on the closed face; at the end "Timer done" and, in the main vask, a
// chime. The dock's Timer widget is told when the running timer ends (`timer`: {end} in ms since
// 1970, or null while none runs).
import type { VaskContext, VaskModule } from "./context";
import type { DockWidgets } from "./dock_widgets";
import { button, el } from "./dom";
import { icon } from "./icons";
import { TIMER_CHOICES, time_left_text, timer_minutes } from "./timer";

export interface QuickTimer extends VaskModule {
  picker: HTMLDivElement;
  toggle(): void;
  /** Starts a timer of `minutes`, replacing a running one. */
  start(minutes: number): void;
  /** When the running timer ends (the page's clock, `ctx.now`), or null while none runs. */
  end(): number | null;
  /** Calls `fn` whenever a timer starts, ticks or ends. */
  follow(fn: () => void): void;
}

export function mount_quick_timer(
  ctx: VaskContext,
  body: HTMLElement,
  face: HTMLElement,
  dock?: DockWidgets,
): QuickTimer {
  const readout = el("span", "ttimer");
  const text = el("span");
  readout.append(icon("timer"), text);
  readout.hidden = true;
  face.append(readout);

  const picker = el("div", "tpick");
  picker.hidden = true;
  const len = el("input", "tlen");
  len.type = "text";
  len.inputMode = "numeric";
  len.maxLength = 3;
  len.placeholder = "min";
  len.setAttribute("aria-label", "Minutes (1 to 180)");
  const go = button("tgo", "Start the timer");
  go.textContent = "Start";
  for (const m of TIMER_CHOICES) {
    const b = button("tchoice", `${m} minutes`);
    b.textContent = `${m} min`;
    b.addEventListener("click", () => start(m));
    picker.append(b);
  }
  picker.append(len, go);
  body.append(picker);

  let end: number | null = null;
  let cancel: (() => void) | null = null;
  const followers: Array<() => void> = [];

  function start(minutes: number): void {
    picker.hidden = true;
    len.value = "";
    end = ctx.now() + minutes * 60_000;
    dock?.set("timer", { end });
    tick();
  }
  function tick(): void {
    cancel?.();
    cancel = null;
    if (end === null) return;
    const left = end - ctx.now();
    if (left <= 0) {
      end = null;
      dock?.set("timer", null);
      text.textContent = "Timer done";
      ctx.say("Timer done");
      if (ctx.is_main) void ctx.call("chime").catch(() => {});
      cancel = ctx.later(() => {
        readout.hidden = true;
        ctx.lay_out();
      }, 6000);
    } else {
      readout.hidden = false;
      text.textContent = time_left_text(left);
      cancel = ctx.later(tick, ((left - 1) % 1000) + 1);
    }
    for (const fn of followers) fn();
    ctx.lay_out();
  }

  len.addEventListener("focus", () => void ctx.call("focus_top").catch(() => {}));
  len.addEventListener("keydown", (e) => {
    if (e.key === "Enter") go.click();
  });
  go.addEventListener("click", () => {
    const minutes = timer_minutes(len.value);
    if (minutes === null) {
      len.setAttribute("aria-invalid", "true");
      return;
    }
    len.removeAttribute("aria-invalid");
    start(minutes);
  });
  return {
    picker,
    toggle: () => {
      picker.hidden = !picker.hidden;
      ctx.lay_out();
    },
    start,
    end: () => end,
    follow: (fn) => void followers.push(fn),
    on_close: () => {
      picker.hidden = true;
    },
  };
}
