// The calendar in the vask: reads `cal_state` on load, on "cal" and at every minute, and shows
// the calendar's fault (with Retry, or Connect when Google wants a new sign-in), the meeting
// that runs now or starts within ten minutes, the meeting messages, and the closed vask's
// meeting chip. It tells the other modules the meeting of today for the break reminders and
// the dock's widgets data.
import type { ClosedItems } from "./closed_items";
import { clock_text } from "./clock";
import type { VaskContext, VaskModule } from "./context";
import type { DockWidgets } from "./dock_widgets";
import { button, el } from "./dom";
import {
  chip_text,
  current_or_next,
  dock_cal,
  faulty,
  meeting_messages,
  read_cal_state,
  status_text,
  type CalState,
} from "./calendar";

const MIN = 60_000;

export interface CalendarView extends VaskModule {
  state(): CalState | null;
  /** Today's running or next timed meeting, in milliseconds. */
  meeting(): { start: number; end: number } | null;
  dock(): ReturnType<typeof dock_cal>;
}

export function mount_calendar(
  ctx: VaskContext,
  chips: HTMLElement,
  items: ClosedItems,
  dock: DockWidgets,
  wall: () => number = () => Date.now(),
): CalendarView {
  const fix = el("span", "chip calfix");
  fix.hidden = true;
  const fix_text = el("span", "ctext");
  const fix_act = button("cact", "Retry");
  fix.append(fix_text, fix_act);
  const meet = el("button", "chip calmeet");
  meet.type = "button";
  meet.hidden = true;
  chips.append(fix, meet);

  let state: CalState | null = null;
  let started = false;
  const secs = () => Math.floor(wall() / 1000);
  const time = (s: number) => clock_text(new Date(s * 1000), ctx.config().clock24 === true);

  fix_act.addEventListener("click", () => {
    if (state?.google_auth) void ctx.call("open_settings", { tab: "connections" }).catch(() => {});
    else void ctx.call("cal_retry").catch(() => {});
  });
  meet.addEventListener("click", () => {
    const url = state ? current_or_next(state, secs())?.ev.url : "";
    if (url) void ctx.call("open_url", { url }).catch(() => {});
  });
  items.register("meet", (span) => {
    const c = state ? chip_text(state, secs(), time) : null;
    span.textContent = c?.text ?? "";
    span.title = c?.tip ?? "";
  });

  function draw(): void {
    const s = state;
    const now = secs();
    fix.hidden = !s || !faulty(s);
    if (s && faulty(s)) {
      fix_text.textContent = s.error ?? "Could not read calendar.";
      fix.title = s.error ?? "";
      const label = s.google_auth ? "Connect" : "Retry";
      fix_act.textContent = label;
      fix_act.setAttribute("aria-label", label);
      fix_act.title = label;
    }
    const text = s ? status_text(s, now) : "";
    meet.hidden = text === "";
    meet.textContent = text;
    const url = s ? current_or_next(s, now)?.ev.url : "";
    meet.title = url ? "Open the meeting" : "";
    meet.disabled = !url;
    items.redraw("meet");
    if (s) dock.set("cal", dock_cal(s, now));
    if (s && ctx.is_main) {
      const shift = ctx.now() - wall();
      for (const m of meeting_messages(s, now, (ms) => ms + shift)) {
        // Valid while the same event is still in the same part of its window.
        const valid = () => !!state && meeting_messages(state, secs(), (x) => x).some((x) => x.id === m.id);
        const url = (m.data as { url?: string }).url;
        ctx.messages.post({ ...m, valid }, url ? () => void ctx.call("open_url", { url }).catch(() => {}) : undefined);
      }
    }
    ctx.lay_out();
  }

  async function read(): Promise<void> {
    try {
      const s = read_cal_state(await ctx.call("cal_state"));
      if (s) state = s;
    } catch (e) {
      void ctx.call("log", { msg: `calendar: ${String(e)}` }).catch(() => {});
    }
    draw();
  }

  function every_minute(): void {
    ctx.later(
      () => {
        every_minute();
        void read();
      },
      MIN - (wall() % MIN),
    );
  }
  ctx.listen("cal", () => void read());

  return {
    state: () => state,
    meeting() {
      const c = state ? current_or_next(state, secs()) : null;
      return c ? { start: c.ev.start * 1000, end: c.ev.end * 1000 } : null;
    },
    dock: () => dock_cal(state, secs()),
    on_config() {
      if (started) return draw();
      started = true;
      void read();
      every_minute();
    },
  };
}
