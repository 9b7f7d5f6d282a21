import { describe, expect, it } from "vitest";
import { read_cal_state } from "./calendar";
import type { CalendarView } from "./calendar_view";
import { mount_meet_card } from "./meet_card";
import { mount_today_list } from "./today_list";
import { fake_vask } from "./test_context";

const at = (h: number, m = 0, d = 14) => new Date(2027, 0, d, h, m);
const sec = (h: number, m = 0, d = 14) => at(h, m, d).getTime() / 1000;
const ev = (h: number, m: number, mins: number, f: Record<string, unknown> = {}) => ({
  start: sec(h, m),
  end: sec(h, m) + mins * 60,
  title: "Stand-up",
  all_day: false,
  ...f,
});
const reply = (day: unknown[], f: Record<string, unknown> = {}) => ({
  configured: true,
  loaded: true,
  error: null,
  stale: false,
  google_auth: false,
  today: day,
  day,
  next: null,
  tomorrow: null,
  ...f,
});
const LAYOUT = {
  topWidgets: [
    { id: "meet", size: "large", view: "chip" },
    { id: "meet", size: "large", view: "list" },
  ],
};

/** The panel's meeting card and today list over one `cal_state` reply, at `now`. */
function panel(answer: unknown, now: Date, config: Record<string, unknown> = {}) {
  const v = fake_vask({ config: { clock24: true, ...LAYOUT, ...config } });
  const followers: Array<() => void> = [];
  const cal = {
    state: () => read_cal_state(answer),
    follow: (fn: () => void) => void followers.push(fn),
    fix: () => void v.calls.push(["fix", {}]),
  } as unknown as CalendarView;
  const cards = document.createElement("div");
  const meet = mount_meet_card(v.ctx, cards, cal, () => now.getTime());
  const today = mount_today_list(v.ctx, cards, cal, () => now);
  for (const fn of followers) fn();
  const rows = () => [...today.card.querySelectorAll("li")].map((li) => li.textContent);
  return { v, meet: meet.card, today: today.card, rows, list: today.card.querySelector("ul")! };
}

describe("the today list", () => {
  it.each<[string, unknown, Date, string, string[], string]>([
    [
      "the next two timed events, the running one first",
      reply([
        ev(0, 0, 1440, { all_day: true, title: "Holiday" }),
        ev(9, 0, 20),
        ev(9, 30, 60),
        ev(11, 0, 30),
        ev(15, 0, 30),
      ]),
      at(9, 45),
      "Thursday 14 Jan",
      ["Stand-upNow - 10:30", "Stand-up11:00 - 11:30"],
      "Thursday 14 Jan, 5 events",
    ],
    [
      "tomorrow's first meeting when today has none left",
      reply([ev(8, 0, 30)], { tomorrow: { start: sec(9, 0, 15), end: sec(10, 0, 15), title: "Planning" } }),
      at(18),
      "Tomorrow, Fri 15 Jan",
      ["Planning09:00 - 10:00"],
      "Tomorrow, Fri 15 Jan, 1 event",
    ],
    ["nothing left", reply([]), at(18), "Thursday 14 Jan", ["Nothing else today"], "Thursday 14 Jan, No events"],
    [
      "no calendar",
      reply([], { configured: false }),
      at(9),
      "Thursday 14 Jan",
      ["No calendar linked yet.Connect"],
      "Thursday 14 Jan, No calendar",
    ],
    [
      "a stale calendar, whose lists are not trusted",
      reply([ev(11, 0, 30)], { stale: true }),
      at(9),
      "Thursday 14 Jan",
      ["Could not read calendar.Retry"],
      "Thursday 14 Jan, No events",
    ],
    [
      "loading",
      reply([], { loaded: false }),
      at(9),
      "Thursday 14 Jan",
      ["Loading events."],
      "Thursday 14 Jan, No events",
    ],
    [
      "an error while events show",
      reply([ev(11, 0, 30)], { error: "Calendar link not found (404)." }),
      at(9),
      "Calendar unavailable",
      ["Stand-up11:00 - 11:30"],
      "Thursday 14 Jan, 1 event",
    ],
  ])("%s", (_, answer, now, heading, rows, label) => {
    const p = panel(answer, now);
    expect(p.today.hidden).toBe(false);
    expect(p.today.querySelector("h2")!.textContent).toBe(heading);
    expect(p.rows()).toEqual(rows);
    expect(p.list.getAttribute("aria-label")).toBe(label);
  });

  it("gives meetings Join and pages Open, marked live while they run; the state rows act", () => {
    const p = panel(
      reply([
        ev(9, 0, 60, { join: "https://meet.test/a", title: "" }),
        ev(11, 0, 30, { url: "https://cal.test/e", title: "Lunch" }),
      ]),
      at(9, 30),
    );
    const b = [...p.today.querySelectorAll<HTMLElement>(".tlopen")];
    expect(b.map((x) => [x.textContent, x.getAttribute("aria-label"), x.classList.contains("live")])).toEqual([
      ["Join", "Join the meeting", true],
      ["Open", "Open Lunch", false],
    ]);
    b[1]!.click();
    expect(p.v.calls).toContainEqual(["open_url", { url: "https://cal.test/e" }]);
    const none = panel(reply([], { configured: false }), at(9));
    none.today.querySelector<HTMLElement>(".tlnoteact")!.click();
    expect(none.v.calls).toContainEqual(["open_settings", { tab: "connections" }]);
    const fault = panel(reply([], { error: "Sign in again.", google_auth: true }), at(9));
    expect(fault.rows()).toEqual(["Could not read calendar.Connect"]);
    expect(fault.today.querySelector("li")!.title).toBe("Sign in again.");
    fault.today.querySelector<HTMLElement>(".tlnoteact")!.click();
    expect(fault.v.calls).toContainEqual(["fix", {}]);
  });

  it("stays hidden without the list view, and on a reply it cannot read", () => {
    expect(panel(reply([ev(11, 0, 30)]), at(9), { topWidgets: [{ id: "meet", size: "compact" }] }).today.hidden).toBe(
      true,
    );
    expect(panel({ today: 3 }, at(9)).today.hidden).toBe(true);
  });
});

describe("the meeting card", () => {
  it.each<[string, unknown, Date, string | null, string | null]>([
    [
      "8 minutes ahead",
      reply([ev(10, 0, 30, { join: "https://meet.test/a" })]),
      at(9, 52),
      "Stand-upin 8 min",
      "Join Stand-up in 8 min",
    ],
    [
      "at its start",
      reply([ev(10, 0, 30, { join: "https://meet.test/a" })]),
      at(10),
      "Stand-upnow",
      "Join Stand-up now",
    ],
    ["without a link", reply([ev(10, 0, 30)]), at(9, 30), "Stand-upin 30 min", null],
    ["more than an hour ahead", reply([ev(11, 0, 30)]), at(9, 59), null, null],
    ["all-day events only", reply([ev(0, 0, 1440, { all_day: true })]), at(9), null, null],
    ["no calendar", reply([], { configured: false }), at(9), "No calendarConnect", null],
    ["an unreadable reply", "x", at(9), null, null],
  ])("%s", (_, answer, now, text, join) => {
    const p = panel(answer, now);
    expect(p.meet.hidden).toBe(text === null);
    if (text === null) return;
    const shown = [...p.meet.children].filter((c) => !(c as HTMLElement).hidden).map((c) => c.textContent);
    expect(shown.join("").replace("Join", "")).toBe(text);
    const b = p.meet.querySelector<HTMLElement>(".mcjoin")!;
    expect(b.hidden).toBe(join === null);
    if (join) {
      expect(b.getAttribute("aria-label")).toBe(join);
      expect(b.classList.contains("live")).toBe(join.endsWith("now"));
      b.click();
      expect(p.v.calls).toContainEqual(["open_url", { url: "https://meet.test/a" }]);
    }
  });

  it("Connect opens the settings at the connections", () => {
    const p = panel(reply([], { configured: false }), at(9));
    expect(p.meet.title).toBe("No calendar linked yet");
    expect(p.meet.querySelector(".mcconnect")!.getAttribute("aria-label")).toBe("Connect a calendar in Settings");
    p.meet.querySelector<HTMLElement>(".mcconnect")!.click();
    expect(p.v.calls).toContainEqual(["open_settings", { tab: "connections" }]);
  });
});
