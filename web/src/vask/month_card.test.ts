import { afterEach, describe, expect, it } from "vitest";
import { mount_month_card } from "./month_card";
import { fake_vask } from "./test_context";

const s = (y: number, m: number, d: number, h = 0) => new Date(y, m, d, h).getTime() / 1000;
const NIGHT = { start: s(2027, 0, 14, 22), end: s(2027, 0, 15, 2), title: "Night shift", cal: "i1" };

afterEach(() => document.body.replaceChildren());

/** A month card opened on `today`; `reply` answers each `cal_month` request after the week-start probe. */
function month(today: Date, reply: (args: Record<string, unknown>) => unknown, config = { clock24: true }) {
  const v = fake_vask({ config });
  v.answer("cal_month", (a: Record<string, unknown>) => (a.from === 0 && a.to === 0 ? { week_start: 0 } : reply(a)));
  const clock = document.createElement("button");
  const card = document.createElement("div");
  const body = document.createElement("div");
  card.append(body);
  document.body.append(clock, card);
  let closed = 0;
  const m = mount_month_card(v.ctx, { close: () => void closed++, openers: () => [clock] }, () => today);
  return {
    v,
    m,
    body,
    clock,
    closed: () => closed,
    open: async () => {
      await v.settle();
      m.open_card(body);
      await v.settle();
    },
    asks: () => v.calls.filter(([n, a]) => n === "cal_month" && a.to !== 0).map(([, a]) => a),
    day: (key: string) => body.querySelector<HTMLElement>(`.cmday[data-day="${key}"]`)!,
    selected: () => body.querySelector<HTMLElement>('.cmday[aria-selected="true"]')!.dataset.day,
    list: () => [...body.querySelectorAll(".cmevents li")].map((li) => li.textContent),
  };
}

const ready =
  (events: unknown[], f: Record<string, unknown> = {}) =>
  () => ({
    week_start: 0,
    events,
    loaded: true,
    error: null,
    google_auth: false,
    configured: true,
    ...f,
  });

describe("the month card", () => {
  it("lays out 42 days from Sunday and shows a night event on both its days", async () => {
    const c = month(new Date(2027, 0, 14, 9), ready([NIGHT]));
    await c.open();
    expect(c.body.querySelector(".cmtitle")!.textContent).toBe("January 2027");
    expect([...c.body.querySelectorAll(".cmwd")].map((h) => h.textContent)).toEqual([
      "Sun",
      "Mon",
      "Tue",
      "Wed",
      "Thu",
      "Fri",
      "Sat",
    ]);
    const days = [...c.body.querySelectorAll<HTMLElement>(".cmday")];
    expect(days.length).toBe(42);
    expect(days[0]!.dataset.day).toBe("2026-12-27");
    expect(c.asks()).toEqual([{ from: s(2026, 11, 27), to: s(2027, 1, 7) }]);
    expect(days[0]!.classList.contains("other")).toBe(true);
    expect(c.day("2027-01-14").getAttribute("aria-current")).toBe("date");
    expect(c.day("2027-01-14").getAttribute("aria-label")).toBe("Thursday 14 January, 1 event, today");
    expect(c.day("2027-01-16").getAttribute("aria-label")).toBe("Saturday 16 January, no events");
    expect(c.list()).toEqual(["from 22:00Night shift"]);
    c.day("2027-01-15").click();
    expect(c.list()).toEqual(["until 02:00Night shift"]);
    expect(c.body.querySelector(".cmdate")!.textContent).toBe("Friday 15 January");
  });

  it.each<[string, number, string, string]>([
    ["Page Down from 31 January", 31, "PageDown", "2027-02-28"],
    ["Page Up from 31 January", 31, "PageUp", "2026-12-31"],
    ["Arrow Right", 31, "ArrowRight", "2027-02-01"],
    ["Arrow Up", 14, "ArrowUp", "2027-01-07"],
    ["Arrow Down", 14, "ArrowDown", "2027-01-21"],
    ["Arrow Left", 1, "ArrowLeft", "2026-12-31"],
  ])("%s", async (_, day, key, want) => {
    const c = month(new Date(2027, 0, day, 9), ready([]));
    await c.open();
    const cell = c.body.querySelector<HTMLElement>('.cmday[tabindex="0"]')!;
    cell.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
    await c.v.settle();
    expect(c.selected()).toBe(want);
    expect(document.activeElement).toBe(c.day(want));
    // Another month loads that month's grid.
    expect(c.asks().length).toBe(want.startsWith("2027-01") ? 1 : 2);
  });

  it("drops replies to older requests and those after closing; a new week start asks again", async () => {
    const pending: Array<(v: unknown) => void> = [];
    const c = month(new Date(2027, 0, 14, 9), () => new Promise((r) => pending.push(r)));
    await c.open();
    c.body.querySelector<HTMLElement>(".cmnext")!.click(); // February, today is not in it: its 1st
    await c.v.settle();
    expect(c.selected()).toBe("2027-02-01");
    pending[0]!(ready([NIGHT])());
    await c.v.settle();
    expect(c.list()).toEqual(["Loading events."]);
    pending[1]!(ready([], { week_start: 1 })());
    await c.v.settle();
    expect(c.asks().length).toBe(3);
    expect(c.body.querySelector(".cmwd")!.textContent).toBe("Sun");
    pending[2]!(ready([], { week_start: 1 })());
    await c.v.settle();
    expect(c.body.querySelector(".cmwd")!.textContent).toBe("Mon");
    expect(c.list()).toEqual(["No events on this day."]);
    // A "cal" event asks again; the card closes before the answer.
    c.v.emit("cal", null);
    c.body.remove();
    pending[3]!(ready([NIGHT], { week_start: 1 })());
    await c.v.settle();
    expect(c.list()).toEqual(["No events on this day."]);
  });

  it.each<[string, unknown, string[]]>([
    ["a failure", new Error("busy"), ["Could not load events.Retry"]],
    ["a reply that is no object", "x", ["Could not load events.Retry"]],
    ["a week start out of range", { week_start: 9 }, ["Could not load events.Retry"]],
    ["events that are no list", { week_start: 0, events: "no", loaded: true, configured: true }, ["Nothing on today."]],
    ["no calendar", ready([], { configured: false })(), ["No calendar linked yet.Connect"]],
    ["still loading", ready([], { loaded: false })(), ["Loading events."]],
    [
      "a calendar error",
      ready([], { error: "Sign in again.", google_auth: true })(),
      ["Could not read calendar.Connect", "Nothing on today."],
    ],
  ])("the day list after %s", async (_, answer, rows) => {
    const c = month(new Date(2027, 0, 14, 9), () => answer);
    await c.open();
    expect(c.list()).toEqual(rows);
    const act = c.body.querySelector<HTMLElement>(".cmstateact");
    if (rows[0]!.endsWith("Retry") && answer instanceof Error) {
      act!.click();
      expect(c.asks().length).toBe(2);
      expect(c.v.calls).toContainEqual(["log", { msg: "calendar month: busy" }]);
    }
    if (rows[0]!.endsWith("Connect")) {
      act!.click();
      expect(c.v.calls).toContainEqual(["open_settings", { tab: "connections" }]);
    }
  });

  it("orders a day's events, opens their links and the system flyout, and closes on a press outside", async () => {
    const day = s(2027, 0, 14);
    const c = month(
      new Date(2027, 0, 14, 9),
      ready([
        { start: day + 15 * 3600, end: day + 16 * 3600, title: "", url: "https://cal.test/e" },
        { start: day, end: day + 86400, title: "Holiday", all_day: true },
        { start: day + 10 * 3600, end: day + 10 * 3600, title: "Call", join: "https://meet.test/x" },
      ]),
      { clock24: false },
    );
    await c.open();
    expect(c.list()).toEqual(["All dayHoliday", "10:00 AMCall", "3:00 PM – 4:00 PMEvent"]);
    const links = [...c.body.querySelectorAll<HTMLElement>(".cmopen")];
    expect(links.map((b) => [b.getAttribute("aria-label"), b.title])).toEqual([
      ["10:00 AM, Call. Join", "Join the meeting"],
      ["3:00 PM – 4:00 PM, Event. Open", "Open the event"],
    ]);
    links[0]!.click();
    c.body.querySelector<HTMLElement>(".cmflyout")!.click();
    expect(c.v.calls).toContainEqual(["open_url", { url: "https://meet.test/x" }]);
    expect(c.v.calls).toContainEqual(["launch", { path: "ms-actioncenter:" }]);
    c.clock.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    c.day("2027-01-15").dispatchEvent(new Event("pointerdown", { bubbles: true }));
    expect(c.closed()).toBe(0);
    document.body.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    expect(c.closed()).toBe(1);
  });
});
