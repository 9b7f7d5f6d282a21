import { describe, expect, it } from "vitest";
import { clock_text, day_text, next_redraw_ms, week_strip } from "./clock";

describe("the vask clock", () => {
  it.each([
    [new Date(2026, 11, 14, 0, 5), false, "12:05 AM"],
    [new Date(2026, 11, 14, 12, 0), false, "12:00 PM"],
    [new Date(2026, 11, 14, 14, 5), false, "2:05 PM"],
    [new Date(2026, 11, 14, 9, 7), true, "09:07"],
    [new Date(2026, 11, 14, 23, 59), true, "23:59"],
  ] as const)("%s with clock24 %s", (at, h24, text) => {
    expect(clock_text(at, h24)).toBe(text);
  });

  it("names the day, and the week from Monday with today marked", () => {
    const sunday = new Date(2026, 11, 20, 10, 0);
    expect(day_text(sunday)).toBe("Sun 20 Dec");
    const week = week_strip(sunday);
    expect(week.map((d) => d.date)).toEqual([14, 15, 16, 17, 18, 19, 20]);
    expect(week.map((d) => d.day)).toEqual(["Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"]);
    expect(week.filter((d) => d.today).map((d) => d.date)).toEqual([20]);
    expect(week_strip(new Date(2026, 11, 31)).map((d) => d.date)).toEqual([28, 29, 30, 31, 1, 2, 3]);
  });

  it("redraws just after the next minute boundary", () => {
    expect(next_redraw_ms(new Date(2026, 11, 14, 9, 7, 0, 0))).toBe(60_020);
    expect(next_redraw_ms(new Date(2026, 11, 14, 9, 7, 59, 990))).toBe(30);
  });
});
