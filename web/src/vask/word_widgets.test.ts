// The three word widgets as the user sees them: what each draws and says for a reading, a
// meeting or a day, and where a press goes.
import { describe, expect, it } from "vitest";
import type { CalEventRec, CalState } from "./calendar";
import { cal_event as ev, cal_state, day_at as at, fake_calendar } from "./day_fixtures";
import type { TaskReminders } from "./task_reminders";
import type { Task } from "./tasks";
import { fake_vask } from "./test_context";
import { mount_today_widget } from "./today_widget";
import { read_weather } from "./weather";
import { mount_weather_words } from "./weather_words_widget";
import { mount_who_joins } from "./who_joins";

const large = (id: string, view: string) => ({ topWidgets: [{ id, size: "large", view }], clock24: true });
const text = (e: Element | null | undefined) => e?.textContent ?? "";

describe("weather in words", () => {
  function widget(reply: unknown, imperial = false) {
    const v = fake_vask({ config: large("weather", "words") });
    v.open = true;
    const cards = document.createElement("div");
    let opened = 0;
    let r = read_weather(reply);
    const w = mount_weather_words(
      v.ctx,
      cards,
      { reading: () => r, imperial: () => imperial, follow: () => {}, open_card: () => opened++ },
      () => at(9),
      () => ({ w: 200, h: 96, font: 19 }),
      // A fixed measure: 9 pixels a character at size 19.
      (t, size) => (t.length * 9 * size) / 19,
    );
    w.on_config?.(v.config);
    const body = cards.querySelector<HTMLButtonElement>(".wwbody")!;
    return {
      body,
      lines: () =>
        [...cards.querySelectorAll(".wwline")].map((l) =>
          l.children.length ? [...l.children].map(text).join(" ") : text(l),
        ),
      opened: () => opened,
      set: (x: unknown) => {
        r = read_weather(x);
        w.on_open?.();
      },
    };
  }

  it("a temperature and a city only are laid out in two lines, without a comma, and a press opens the forecast", () => {
    const c = widget({ temp: 12.2, city: "Porto" });
    expect(c.lines()).toEqual(["12° now", "in Porto"]);
    expect(c.body.getAttribute("aria-label")).toBe("12° now, in Porto. Open the forecast.");
    c.body.click();
    expect(c.opened()).toBe(1);
  });

  it("in a box under 280 px the strip keeps only the width the words leave", () => {
    const c = widget({ temp: 12.2, city: "Porto", words: "Partly cloudy", feels: 9 });
    const size = parseFloat(c.body.querySelector<HTMLElement>(".wwlines")!.style.fontSize);
    const width = (l: string) => (l.replace(/ /g, "").length * 9 * size) / 19 + (l.split(" ").length - 1) * 0.26 * size;
    const widest = Math.max(...c.lines().map(width));
    // Words wider than the 0.64 w a wide box leaves them.
    expect(widest).toBeGreaterThan(200 * 0.64 - 14);
    const strip = parseFloat(c.body.querySelector<HTMLElement>(".wwstrip")!.style.width);
    expect(strip).toBeLessThanOrEqual(200 - 14 - widest);
  });

  it("waits for a reading without taking presses, and shows imperial degrees once one came", () => {
    const c = widget(null, true);
    expect(c.lines()).toEqual(["Waiting for the weather"]);
    expect(c.body.disabled).toBe(true);
    expect(c.body.getAttribute("aria-label")).toBe("Weather: waiting for a reading");
    c.set({ temp: 20.4, city: "" });
    // One group alone: the wider option fills the box better.
    expect(c.lines()).toEqual(["it is 69° now"]);
    expect(c.body.disabled).toBe(false);
  });
});

describe("who joins you", () => {
  function widget(state: CalState | null, now = at(9, 30), height = 0) {
    const v = fake_vask({ config: large("meet", "words") });
    const cards = document.createElement("div");
    let months = 0;
    const w = mount_who_joins(
      v.ctx,
      cards,
      fake_calendar(state),
      () => months++,
      () => now.getTime(),
      () => height,
    );
    w.on_config?.(v.config);
    return { v, card: w.card, months: () => months };
  }

  it.each([
    [
      "two people",
      { people: ["Ana Lima", "Ben Cruz"] },
      at(9, 30),
      "Ana and Ben",
      "join you for",
      "Ana and Ben join you for: Planning, Today, 10:00 to 11:00. Open the calendar.",
    ],
    ["one and three others", { people: ["Ana Lima"], others: 3 }, at(9, 30), "Ana and 3 others", "join you for", ""],
    [
      "one, running",
      { people: ["Ana Lima"], place: "Room 4" },
      at(10, 15),
      "Ana Lima",
      "with you now",
      "Ana Lima with you now: Planning, now, until 11:00, Room 4. Open the calendar.",
    ],
    [
      "nobody named",
      { people: [" "] },
      at(9, 30),
      "",
      "Next:",
      "Next: Planning, Today, 10:00 to 11:00. Open the calendar.",
    ],
  ])("%s: %s", (_name, f, now, who, verb, label) => {
    const c = widget(cal_state([ev(f)]), now);
    expect(text(c.card.querySelector(".wjwho"))).toBe(who);
    expect(text(c.card.querySelector(".wjverb"))).toBe(verb);
    if (label) expect(c.card.querySelector(".wjbody")?.getAttribute("aria-label")).toBe(label);
  });

  it("shows the time, the place and Join, and a press opens the month card", () => {
    const c = widget(cal_state([ev({ join: "https://meet.test/p", place: "Room 4", colour: "#3366cc" })]));
    expect(text(c.card.querySelector(".wjtitle"))).toBe("Planning");
    expect(text(c.card.querySelector(".wjwhen"))).toBe("10:00 - 11:00Room 4");
    expect(c.card.querySelector<HTMLElement>(".wjbar")?.style.background).not.toBe("");
    c.card.querySelector<HTMLButtonElement>(".wjjoin")!.click();
    expect(c.v.calls).toContainEqual(["open_url", { url: "https://meet.test/p" }]);
    c.card.querySelector<HTMLButtonElement>(".wjbody")!.click();
    expect(c.months()).toBe(1);
  });

  it.each([
    // name, meeting, now, box height, the lines drawn
    [
      "tall box",
      { people: ["Ana Lima"], place: "Room 4" },
      at(9, 30),
      76,
      ["Ana Lima", "joins you for", "Planning", "10:00 - 11:00Room 4"],
    ],
    [
      "short box, today",
      { people: ["Ana Lima"], place: "Room 4" },
      at(9, 30),
      60,
      ["Ana Lima joins you for", "Planning", "10:00 - 11:00Room 4"],
    ],
    [
      "short box, running",
      { people: ["Ana Lima"] },
      at(10, 15),
      60,
      ["Ana Lima with you now", "Planning", "Now until 11:00"],
    ],
    [
      "short box, tomorrow",
      { start: at(33).getTime() / 1000, end: at(34).getTime() / 1000 },
      at(9, 30),
      50,
      ["Next:", "Planning", "Tomorrow, 09:00 - 10:00"],
    ],
    [
      "tall box, tomorrow",
      { start: at(33).getTime() / 1000, end: at(34).getTime() / 1000, place: "Hall" },
      at(9, 30),
      76,
      ["Next:", "Planning", "09:00 - 10:00TomorrowHall"],
    ],
  ])("%s: one line a row, the day in the time line when short", (_name, f, now, height, rows) => {
    const c = widget(cal_state([ev(f)]), now, height);
    expect([...c.card.querySelector(".wjwords")!.children].map(text)).toEqual(rows);
  });

  it("without a calendar offers Connect; with no meeting left says so", () => {
    const none = widget(cal_state([], { configured: false }));
    expect(text(none.card)).toBe("No calendar linked yet.Connect");
    none.card.querySelector<HTMLButtonElement>("button")!.click();
    expect(none.v.calls).toContainEqual(["open_settings", { tab: "connections" }]);
    const done = widget(cal_state([ev()]), at(12));
    expect(text(done.card)).toBe("Nothing else today");
    expect(done.card.querySelector(".wjbody")?.getAttribute("aria-label")).toBe(
      "Nothing else today. Open the calendar.",
    );
  });
});

describe("today in words", () => {
  function widget(
    now: Date,
    opts: { height?: number; width?: number; name?: string; events?: CalEventRec[]; tasks?: Task[] } = {},
  ) {
    const v = fake_vask({
      config: {
        topWidgets: [
          { id: "clock", size: "large", view: "today" },
          { id: "tasks", size: "large", view: "list" },
        ],
        clock24: true,
      },
    });
    v.answer("display_name", opts.name ?? "Ana Lima");
    const cards = document.createElement("div");
    const followers: Array<(l: Task[]) => void> = [];
    const tasks = { follow: (fn: (l: Task[]) => void) => void followers.push(fn) } as unknown as TaskReminders;
    let months = 0;
    const w = mount_today_widget(
      v.ctx,
      cards,
      { calendar: fake_calendar(cal_state(opts.events ?? [])), tasks },
      () => months++,
      () => now.getTime(),
      () => ({ w: opts.width ?? 0, h: opts.height ?? 0 }),
      // A fixed measure: 7 pixels a character.
      (t) => Array.from(t).length * 7,
    );
    w.on_config?.(v.config);
    for (const fn of followers) fn(opts.tasks ?? []);
    const lines = () => [...cards.querySelectorAll<HTMLElement>(".twline")].filter((l) => !l.hidden).map(text);
    const values = () =>
      [...cards.querySelectorAll<HTMLElement>(".twline:not([hidden]) .twvalue")].map((e) => [text(e), e.title]);
    return { v, w, body: cards.querySelector<HTMLButtonElement>(".twbody")!, lines, values, months: () => months };
  }

  it.each([
    ["17:59", at(17, 59), "Good afternoon, Ana."],
    ["18:00", at(18, 0), "Good evening, Ana."],
  ])("greets by the hour at %s", async (_name, now, words) => {
    const c = widget(now);
    await c.v.settle();
    expect(c.lines()[0]).toBe(words);
  });

  it("tells the running meeting and the open tasks, and a press opens the month card", async () => {
    const task = (id: string): Task => ({ id, title: id, at: 0 });
    const c = widget(at(10, 15), { events: [ev()], tasks: [task("a"), task("b")] });
    await c.v.settle();
    expect(c.lines()).toEqual(["Good morning, Ana.", "Planning until 11:00.", "2 tasks open."]);
    expect(c.body.getAttribute("aria-label")).toBe(
      "Monday, 14 December. Good morning, Ana. Planning until 11:00. 2 tasks open. Open the calendar.",
    );
    c.body.click();
    expect(c.months()).toBe(1);
  });

  it("hides the lines that do not fit, and a press grows the card to show them and shrinks it again", async () => {
    const c = widget(at(10, 15), { events: [ev()], height: 45 });
    await c.v.settle();
    expect(c.lines()).toEqual(["Good morning, Ana."]);
    expect(c.body.getAttribute("aria-label")).not.toMatch(/Open the calendar/);
    c.body.click();
    expect(c.lines()).toEqual(["Good morning, Ana.", "Planning until 11:00."]);
    expect(c.months()).toBe(0);
    c.w.shrink();
    expect(c.lines()).toEqual(["Good morning, Ana."]);
    // Grown, then another widget takes its place: it comes back at its own height.
    c.body.click();
    const list = c.v.config.topWidgets;
    c.v.config.topWidgets = [{ id: "weather", size: "large", view: "words" }];
    c.w.on_config?.(c.v.config);
    c.v.config.topWidgets = list;
    c.w.on_config?.(c.v.config);
    expect(c.lines()).toEqual(["Good morning, Ana."]);
  });

  // 210 px of line: " until 11:00." takes 91 px, leaving 119 px (17 characters) for the title.
  it.each([
    ["a title that fits stays whole", "Quarterly review", ["Quarterly review", ""]],
    ["a title one character too long is cut", "Quarterly reviews!", ["Quarterly review…", "Quarterly reviews!"]],
    ["a long title keeps its longest start", "Quarterly planning and budget review", ["Quarterly planni…", ""]],
    ["white space before the cut goes", "Quarterly plans review", ["Quarterly plans…", ""]],
    [
      "a character of two code units is not split",
      "Team 🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉",
      ["Team 🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉…", ""],
    ],
  ])("%s", async (_name, title, [shown, tip]) => {
    const c = widget(at(10, 15), { events: [ev({ title })], width: 210 });
    await c.v.settle();
    const [value, tooltip] = c.values()[1]!;
    expect(value).toBe(shown);
    expect(tooltip).toBe(shown === title ? "" : title);
    expect(c.lines()[1]).toBe(`${shown} until 11:00.`);
    expect(c.body.getAttribute("aria-label")).toContain(`${title} until 11:00.`);
  });

  it("a name cut to fit lets the card grow to show it whole", async () => {
    // "Good morning, " and "." leave 49 px: six characters and "…".
    const c = widget(at(10, 15), { events: [ev()], width: 154, height: 200, name: "Maximiliana Lima" });
    await c.v.settle();
    expect(c.values()[0]).toEqual(["Maximi…", "Maximiliana"]);
    expect(c.body.getAttribute("aria-expanded")).toBe("false");
    c.body.click();
    expect(c.months()).toBe(0);
    expect(c.values()[0]![0]).toBe("Maximiliana");
    c.body.click();
    expect(c.values()[0]![0]).toBe("Maximi…");
  });
});
