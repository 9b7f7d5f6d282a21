// Calendar data for the day widgets' tests: a fixed Monday, events on it, calendar replies and
// a calendar view whose state the test sets.
import type { CalEventRec, CalState } from "./calendar";
import type { CalendarView } from "./calendar_view";

/** Monday 14 December 2026 at h:m, local time. */
export const day_at = (h: number, m = 0) => new Date(2026, 11, 14, h, m);

/** An event from 10:00 to 11:00 on that day, titled "Planning", with `f` over it. */
export const cal_event = (f: Partial<CalEventRec> = {}): CalEventRec => ({
  title: "Planning",
  start: day_at(10).getTime() / 1000,
  end: day_at(11).getTime() / 1000,
  url: "",
  join: "",
  all_day: false,
  place: "",
  people: [],
  others: 0,
  cal: "i0",
  colour: "",
  ...f,
});

export const cal_state = (today: CalEventRec[], f: Partial<CalState> = {}): CalState => ({
  configured: true,
  loaded: true,
  error: null,
  stale: false,
  google_auth: false,
  today,
  day: [],
  next: null,
  tomorrow: null,
  ...f,
});

export function fake_calendar(state: CalState | null) {
  const followers: Array<() => void> = [];
  const view = {
    s: state,
    state: () => view.s,
    follow: (fn: () => void) => void followers.push(fn),
    set(s: CalState) {
      view.s = s;
      for (const fn of followers) fn();
    },
  };
  return view as typeof view & CalendarView;
}
