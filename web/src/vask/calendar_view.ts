// The calendar in the vask: reads `cal_state` on load, on "cal" and at every minute, and shows
// the calendar's fault (with Retry, or Connect when Google wants a new sign-in), the meeting
// that runs now or starts within ten minutes, the meeting messages, and the closed vask's
// meeting chip, and pauses playing media once when a meeting with a link starts (`autoMeet`).
// It tells the other modules the meeting of today for the break reminders and the dock's
// widgets data, and the panel's calendar cards each new state.
import type { ClosedItems } from "./closed_items";
import { clock_text } from "./clock";
import type { VaskContext, VaskModule } from "./context";
import type { DockWidgets } from "./dock_widgets";
import type { StatusItem, StatusItems } from "./status_items";
import {
  chip_text,
  current_or_next,
  dock_cal,
  event_key,
  faulty,
  meeting_messages,
  meetings_started,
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
  /** Runs `fn` after each new state and each minute. */
  follow(fn: () => void): void;
  /** The action of the calendar's fault: Connect (a new Google sign-in) or Retry. */
  fix(): void;
}

export function mount_calendar(
  ctx: VaskContext,
  status: StatusItems,
  items: ClosedItems,
  dock: DockWidgets,
  /** The media session now (null: none), paused through `media_control`. */
  media: () => { playing: boolean } | null = () => null,
  wall: () => number = () => Date.now(),
): CalendarView {
  let state: CalState | null = null;
  let started = false;
  let media_seen = false;
  /** Events whose message was answered with Join, and those that paused media. */
  const joined = new Set<string>();
  const paused = new Set<string>();
  const followers: Array<() => void> = [];
  const secs = () => Math.floor(wall() / 1000);
  const time = (s: number) => clock_text(new Date(s * 1000), ctx.config().clock24 === true);
  const open_url = (url: string) => void ctx.call("open_url", { url }).catch(() => {});

  function fix(): void {
    if (state?.google_auth) void ctx.call("open_settings", { tab: "connections" }).catch(() => {});
    else void ctx.call("cal_retry").catch(() => {});
  }
  items.register("meet", (span) => {
    const c = state ? chip_text(state, secs(), time) : null;
    span.textContent = c?.text ?? "";
    span.title = c?.tip ?? "";
  });

  function status_items(s: CalState, now: number): StatusItem[] {
    const out: StatusItem[] = [];
    if (faulty(s))
      out.push({
        key: "calfix",
        text: s.error ?? "Could not read calendar.",
        alert: false,
        label: s.google_auth ? "Connect" : "Retry",
        tip: s.error ?? "",
        click: fix,
      });
    const text = status_text(s, now);
    const c = current_or_next(s, now);
    if (text && c) {
      const url = c.ev.url;
      out.push({
        key: `cal|${c.ev.title}|${c.ev.start}`,
        text,
        alert: false,
        label: "",
        tip: url ? "Open the meeting" : "",
        click: () => url && open_url(url),
      });
    }
    return out;
  }

  function post_messages(s: CalState, now: number): void {
    const shift = ctx.now() - wall();
    for (const m of meeting_messages(s, now, (ms) => ms + shift)) {
      const { url, cause } = m.data as { url: string; cause: string };
      if (joined.has(cause)) continue;
      // Valid while the same event, with the same link, is still in the same part of its window.
      const valid = () =>
        !!state &&
        !joined.has(cause) &&
        meeting_messages(state, secs(), (x) => x).some((x) => x.id === m.id && (x.data as { url: string }).url === url);
      const act = () => {
        joined.add(cause);
        open_url(url);
      };
      ctx.messages.post({ ...m, valid }, url ? act : undefined);
    }
  }

  function pause_media(s: CalState, now: number): void {
    const playing = media()?.playing ?? null;
    media_seen ||= playing !== null;
    if (ctx.config().autoMeet !== true || !media_seen) return;
    const ev = meetings_started(s, now).find((e) => !paused.has(event_key(e)));
    if (!ev) return;
    paused.add(event_key(ev));
    if (playing === true) void ctx.call("media_control", { action: "playPause" }).catch(() => {});
  }

  function draw(): void {
    const s = state;
    const now = secs();
    status.set("cal", s ? status_items(s, now) : []);
    items.redraw("meet");
    if (s) dock.set("cal", dock_cal(s, now));
    if (s && ctx.is_main) {
      post_messages(s, now);
      pause_media(s, now);
    }
    for (const fn of followers) fn();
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
    follow: (fn) => void followers.push(fn),
    fix,
    on_config() {
      if (started) return draw();
      started = true;
      void read();
      every_minute();
    },
  };
}
