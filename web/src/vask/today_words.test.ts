import { describe, expect, it } from "vitest";
import type { CalEventRec } from "./calendar";
import { cal_event, day_at } from "./day_fixtures";
import { greeting, hello_name, line_text, today_lines, type TodayInput } from "./today_words";

const at = (h: number, m = 0) => day_at(h, m).getTime();
const ev = (title: string, h1: number, h2: number): CalEventRec =>
  cal_event({ title, start: at(h1) / 1000, end: at(h2) / 1000 });
const time = (ms: number) => new Date(ms).toTimeString().slice(0, 5);
const input = (f: Partial<TodayInput>): TodayInput => ({
  now: at(10),
  events: [],
  configured: true,
  faulty: false,
  tasks: null,
  alarm: 0,
  time,
  ...f,
});

describe("today in words", () => {
  it.each([
    [11, 59, "Ana", "Good morning, Ana."],
    [17, 59, "", "Good afternoon."],
    [18, 0, "", "Good evening."],
  ])("at %i:%i the greeting", (h, m, name, out) => expect(line_text(greeting(new Date(at(h, m)), name))).toBe(out));

  it.each([
    ["Ana Lima", "Ana"],
    ["O'Neil Smith", "O'Neil"],
    ["42 Ltd", ""],
    [null, ""],
  ])("the name of %j", (d, out) => expect(hello_name(d)).toBe(out));

  const lines = (i: Partial<TodayInput>) => today_lines(input(i)).map(line_text);

  it("a running meeting, then the later one; without it, the open tasks", () => {
    const two = [ev("Stand-up", 9, 11), ev("Review", 14, 15)];
    expect(lines({ events: two, tasks: 2 })).toEqual(["Stand-up until 11:00.", "Then Review at 14:00."]);
    expect(lines({ events: two.slice(0, 1), tasks: 2 })).toEqual(["Stand-up until 11:00.", "2 tasks open."]);
    expect(lines({ events: [ev("Early", 8, 9)], alarm: at(18) })).toEqual([
      "No more meetings today.",
      "Alarm at 18:00.",
    ]);
    expect(lines({ faulty: true })[0]).toBe("Calendar unavailable.");
  });
});
