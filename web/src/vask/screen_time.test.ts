import { describe, expect, it } from "vitest";
import {
  type ScreenDay,
  type ScreenSummary,
  balance,
  duration_text,
  read_screen_day,
  screen_chip,
  screen_chart,
  screen_compare,
  screen_line,
  screen_summary,
} from "./screen_time";

const H = 3600;
const day = (f: Partial<ScreenDay> = {}): ScreenDay => ({
  total: 0,
  date: "2026-12-13",
  now: 12 * H,
  first: 8 * H,
  idle: false,
  breaks: [],
  days: [],
  ...f,
});
const summary = (f: Partial<ScreenSummary> = {}): ScreenSummary => ({
  total: 0,
  stretch: 0,
  longest: 0,
  breaks: 0,
  days: [],
  ...f,
});

describe("screen time", () => {
  it.each([
    [0, "<1 min"],
    [0.9, "<1 min"],
    [1, "1 min"],
    [59.9, "59 min"],
    [60, "1 h"],
    [135, "2 h 15 min"],
  ])("duration_text(%f) = %s", (m, out) => expect(duration_text(m)).toBe(out));

  it.each<[string, Partial<ScreenDay>, Partial<ScreenSummary>]>([
    ["no breaks", {}, { stretch: 4 * H, longest: 4 * H, breaks: 0 }],
    ["one break", { breaks: [[9 * H, 9.5 * H]] }, { stretch: 2.5 * H, longest: 2.5 * H, breaks: 1 }],
    [
      "overlapping and empty breaks",
      {
        breaks: [
          [9 * H, 10 * H],
          [9.5 * H, 10.5 * H],
          [11 * H, 11 * H],
        ],
      },
      { stretch: 1.5 * H, longest: 1.5 * H, breaks: 2 },
    ],
    ["longest earlier", { breaks: [[11 * H, 11.75 * H]] }, { stretch: 0.25 * H, longest: 3 * H }],
    ["idle now", { idle: true, breaks: [[11 * H, 12 * H]] }, { stretch: 0, longest: 3 * H }],
    ["on an open break", { breaks: [[11.5 * H, 12 * H]] }, { stretch: 0, longest: 3.5 * H }],
    ["no use yet today", { first: null, breaks: [[1 * H, 2 * H]] }, { stretch: 0, longest: 0 }],
  ])("screen_summary: %s", (_label, f, out) => expect(screen_summary(day({ total: 100, ...f }))).toMatchObject(out));

  const days = [
    { date: "2026-12-12", total: 5 * H, sofar: 3 * H },
    { date: "2026-12-11", total: 0, sofar: 0 },
    { date: "2026-12-10", total: 4 * H, sofar: 2 * H },
    { date: "2026-12-06", total: 6 * H, sofar: 4 * H },
  ];
  it.each<[string, number, typeof days, string | undefined]>([
    ["same weekday last week", 4 * H - 200, days, "About the same as last Sunday"],
    ["less than last week", 3 * H, days, "1 h less than last Sunday"],
    ["more than last week", 5 * H + 30 * 60, days, "1 h 30 min more than last Sunday"],
    ["usual when last week is empty", 3 * H, days.slice(0, 3), "30 min more than your usual"],
    [
      "usual over the first 7 days above 0",
      0,
      Array.from({ length: 9 }, (_, i) => ({ date: `2026-11-0${i + 1}`, total: 1, sofar: i < 7 ? 600 : 60_000 })),
      "10 min less than your usual",
    ],
    ["no earlier day", 3 * H, [{ date: "2026-12-12", total: 0, sofar: 0 }], undefined],
  ])("screen_compare: %s", (_label, total, list, out) =>
    expect(screen_compare(summary({ total, days: list }), "2026-12-13")).toBe(out),
  );

  it.each<[Partial<ScreenSummary>, string]>([
    [{ total: 59 }, "Nothing at the screen yet today."],
    [{ total: 2 * H, stretch: 30, longest: 45 * 60 }, "You are on a break. Your longest stretch today was 45 min."],
    [
      { total: 2 * H, stretch: 20 * 60, longest: 50 * 60 },
      "You've been at the screen for 20 min. Your longest stretch today was 50 min.",
    ],
    [
      { total: 2 * H, stretch: 20 * 60, longest: 21 * 60 },
      "You've been at the screen for 20 min. That is your longest stretch today.",
    ],
  ])("screen_line %o", (s, out) => expect(screen_line(summary(s))).toBe(out));

  it("screen_chart: 14 days ending today, across a month end", () => {
    const chart = screen_chart(
      day({
        total: 2 * H,
        date: "2026-03-05",
        days: [
          { date: "2026-02-28", total: 8 * H },
          { date: "2026-03-01", total: 0 },
        ],
      }),
      "2026-03-05",
    );
    expect(chart).toHaveLength(14);
    expect(chart[0]!.date).toBe("2026-02-20");
    expect(chart[13]).toEqual({ date: "2026-03-05", total: 2 * H, today: true, y: 0.25 });
    expect(chart.find((d) => d.date === "2026-02-28")).toMatchObject({ total: 8 * H, y: 1, today: false });
    expect(chart.find((d) => d.date === "2026-03-01")).toMatchObject({ total: 0, y: 0 });
    expect(chart.find((d) => d.date === "2026-03-02")).toMatchObject({ total: undefined, y: 0 });
    expect(screen_chart(day({ total: 0, days: [] }), "2026-12-13").every((d) => d.y === 0)).toBe(true);
  });

  it.each<[string, Partial<ScreenDay> | null, boolean, [string, string, string]]>([
    [
      "a stretch from 09:00 at 10:30",
      { total: 2 * H, first: 9 * H, now: 10.5 * H, apps: [{ name: "Editor", secs: 60 }] },
      true,
      ["2 h", "1 h 30 min at a stretch", "Screen time today: 2 h, 1 h 30 min at the screen without a break"],
    ],
    [
      "on a break: the first app",
      {
        total: 2 * H,
        idle: true,
        apps: [
          { name: "Editor", secs: 90 },
          { name: "Mail", secs: 30 },
        ],
      },
      true,
      ["2 h", "Editor", "Screen time today: 2 h, most in Editor"],
    ],
    ["nothing yet", { total: 0, first: null }, true, ["", "", "Screen time today: "]],
    [
      "off",
      { total: 2 * H },
      false,
      ["Off", "Turn on in Settings", "Screen time is off. Click to turn its log on in Settings"],
    ],
  ])("chip and tile: %s", (_label, f, on, [text, line, label]) => {
    const c = screen_chip(f ? day(f) : null, on);
    expect([c.text, c.line, c.label]).toEqual([text, line, label]);
    expect(c.pressable).toBe(!on);
  });

  it("the balance card's texts, and with no reply the hint to turn the log on", () => {
    const b = balance(
      day({
        total: 2 * H,
        first: 9 * H,
        now: 10 * H + 20 * 60,
        breaks: [[10 * H, 10 * H + 5 * 60]],
        days: [{ date: "2026-12-06", total: 3 * H, sofar: 2 * H }],
      }),
      "en-GB",
    );
    expect(b).toMatchObject({
      big: "2 h",
      compare: "About the same as last Sunday",
      status: "You've been at the screen for 15 min. Your longest stretch today was 1 h.",
      labels: ["30 Nov", "6 Dec", "Today"],
    });
    expect(b.label).toBe(`Screen time today 2 h. About the same as last Sunday. ${b.status}`);
    expect(balance(null)).toMatchObject({
      big: "0 min",
      compare: "",
      status: "Turn on the Screen time log in Settings.",
    });
  });

  it("reads a damaged reply as none, and damaged entries as absent", () => {
    expect(read_screen_day({ total: "x", now: 1, date: "2026-12-13" })).toBeNull();
    expect(read_screen_day([1, 2])).toBeNull();
    const r = read_screen_day({
      total: 60,
      now: 120,
      date: "2026-12-13",
      first: "9",
      breaks: [[1, 2], "x"],
      days: [{ date: 3 }],
    });
    expect(r).toMatchObject({ first: null, breaks: [[1, 2]], days: [], idle: false, wake: 0 });
  });
});
