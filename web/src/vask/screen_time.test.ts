import { describe, expect, it } from "vitest";
import {
  type ScreenDay,
  type ScreenSummary,
  duration_text,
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
});
