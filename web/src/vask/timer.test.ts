import { describe, expect, it } from "vitest";
import { time_left_text, timer_minutes } from "./timer";

describe("the quick timer", () => {
  it.each([
    ["1", 1],
    [" 25 ", 25],
    ["180", 180],
    ["0", null],
    ["181", null],
    ["2.5", null],
    ["-5", null],
    ["", null],
    ["ten", null],
    ["1e2", null],
  ] as const)("typed %j", (text, minutes) => {
    expect(timer_minutes(text)).toBe(minutes);
  });

  it.each([
    [299_001, "5:00"],
    [299_000, "4:59"],
    [60_000 * 59, "59:00"],
    [3_600_000 * 2 + 5 * 60_000, "2:05:00"],
    [0, "0:00"],
    [-500, "0:00"],
  ] as const)("%i ms left", (ms, text) => {
    expect(time_left_text(ms)).toBe(text);
  });
});
