import { describe, expect, it } from "vitest";
import {
  type Alarm,
  alarm_label,
  alarms_seen,
  check_alarms,
  clean_alarm,
  clean_alarms,
  edit_alarm,
  format_time,
  last_ring,
  new_alarm,
  next_alarm,
  next_ring,
  parse_time,
  read_alarms,
  repeat_text,
  snooze_alarm,
  step_time,
  switch_alarm,
  time_until,
  timer_delay,
  write_alarms,
} from "./alarms";

// Local time matters here: London has summer time, so the tests cross both changes. Set before
// the case tables below are built.
process.env.TZ = "Europe/London";

const local = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();
const alarm = (f: Partial<Alarm> = {}): Alarm => ({
  id: "a",
  h: 7,
  m: 0,
  label: "",
  on: true,
  rep: "once",
  days: [],
  done: 0,
  snz: 0,
  ...f,
});

describe("cleaning", () => {
  it.each<[string, unknown, Partial<Alarm> | undefined]>([
    ["no id", { h: 7, m: 0 }, undefined],
    ["hour out of range", { id: "x", h: 24, m: 0 }, undefined],
    ["minute out of range", { id: "x", h: 7, m: 60 }, undefined],
    ["hour as text counts", { id: "x", h: "7", m: "05" }, { h: 7, m: 5 }],
    ["hour as other text", { id: "x", h: "seven", m: 0 }, undefined],
    ["fractions cut down", { id: "x", h: 7.9, m: 59.99 }, { h: 7, m: 59 }],
    ["on only when true", { id: "x", h: 7, m: 0, on: "yes" }, { on: false }],
    ["unknown repeat is once", { id: "x", h: 7, m: 0, rep: "hourly" }, { rep: "once", days: [] }],
    [
      "weekday set is weekdays",
      { id: "x", h: 7, m: 0, rep: "days", days: [5, 1, 2, 3, 4, 4] },
      { rep: "weekdays", days: [] },
    ],
    [
      "all days is daily",
      { id: "x", h: 7, m: 0, rep: "days", days: [0, 1, 2, 3, 4, 5, 6] },
      { rep: "daily", days: [] },
    ],
    ["no days is once", { id: "x", h: 7, m: 0, rep: "days", days: [9, "1"] }, { rep: "once", days: [] }],
    [
      "days kept unique and sorted",
      { id: "x", h: 7, m: 0, rep: "days", days: [6, 0, 6] },
      { rep: "days", days: [0, 6] },
    ],
    ["days dropped for daily", { id: "x", h: 7, m: 0, rep: "daily", days: [1] }, { rep: "daily", days: [] }],
    [
      "label blanks and length",
      { id: "x", h: 7, m: 0, label: "  wake \n\t up " + "z".repeat(40) },
      { label: "wake up " + "z".repeat(31) + "…" },
    ],
    ["bad times read as 0", { id: "x", h: 7, m: 0, done: -5, snz: "1" }, { done: 0, snz: 0 }],
  ])("%s", (_label, input, out) => {
    const a = clean_alarm(input);
    if (out === undefined) expect(a).toBeUndefined();
    else expect(a).toMatchObject(out);
  });

  it("keeps the first of each id, sorts by time, at most 20", () => {
    const list = [alarm({ id: "b", h: 9 }), alarm({ id: "a", h: 6 }), alarm({ id: "b", h: 1 })];
    expect(clean_alarms(list).map((a) => a.id)).toEqual(["a", "b"]);
    const many = Array.from({ length: 25 }, (_, i) => alarm({ id: `i${i}`, h: 23 - (i % 24) }));
    expect(clean_alarms(many)).toHaveLength(20);
  });

  it("reads and writes the file text", () => {
    const text = write_alarms([alarm({ id: "z", h: 8 }), alarm({ id: "y", h: 6 })], true);
    expect(read_alarms(text).map((a) => a.id)).toEqual(["y", "z"]);
    expect(alarms_seen(text)).toBe(true);
    expect(read_alarms("{broken")).toEqual([]);
    expect(read_alarms("null")).toEqual([]);
    expect(alarms_seen("[]")).toBe(false);
  });

  it("new, edit, switch and snooze", () => {
    const a = new_alarm(1000, { label: "Gym" }, () => 0.5);
    expect(a).toEqual({
      id: "a" + (1000).toString(36) + "iiii",
      h: 7,
      m: 0,
      label: "Gym",
      on: true,
      rep: "once",
      days: [],
      done: 1000,
      snz: 0,
    });
    const snoozed = snooze_alarm(a, 5000);
    expect(snoozed.snz).toBe(305_000);
    expect(edit_alarm(snoozed, { label: "Run" }, 9000)).toMatchObject({ label: "Run", done: 1000, snz: 305_000 });
    expect(edit_alarm(snoozed, { m: 30 }, 9000)).toMatchObject({ m: 30, done: 9000, snz: 0 });
    expect(edit_alarm({ ...snoozed, on: false }, { m: 30 }, 9000)).toMatchObject({ on: true });
    expect(edit_alarm({ ...snoozed, on: false }, { label: "Run" }, 9000)).toMatchObject({ on: false });
    expect(edit_alarm(snoozed, { rep: "days", days: [2] }, 9000)).toMatchObject({ rep: "days", done: 9000 });
    expect(edit_alarm(snoozed, { h: 99 }, 9000)).toBe(snoozed);
    expect(switch_alarm(snoozed, false, 9000)).toMatchObject({ on: false, done: 1000, snz: 0 });
    expect(switch_alarm({ ...snoozed, on: false }, true, 9000)).toMatchObject({ on: true, done: 9000, snz: 0 });
  });
});

describe("ring times", () => {
  it.each<[string, Partial<Alarm>, number, number | undefined]>([
    ["later today", {}, local(2026, 6, 10, 6), local(2026, 6, 10, 7)],
    ["strictly after", {}, local(2026, 6, 10, 7), local(2026, 6, 11, 7)],
    ["weekdays skip the weekend", { rep: "weekdays" }, local(2026, 6, 12, 8), local(2026, 6, 15, 7)],
    ["chosen days", { rep: "days", days: [3] }, local(2026, 6, 11, 8), local(2026, 6, 17, 7)],
    ["across the spring change", {}, local(2026, 3, 28, 22), Date.UTC(2026, 2, 29, 6)],
    ["across the autumn change", {}, local(2026, 10, 24, 22), Date.UTC(2026, 9, 25, 7)],
    ["a time in the spring gap moves forward", { h: 1, m: 30 }, local(2026, 3, 28, 22), Date.UTC(2026, 2, 29, 1, 30)],
  ])("next_ring: %s", (_label, f, t, at) => expect(next_ring(alarm(f), t)).toBe(at));

  it.each<[string, Partial<Alarm>, number, number | undefined]>([
    ["earlier today", {}, local(2026, 6, 10, 8), local(2026, 6, 10, 7)],
    ["at the time itself", {}, local(2026, 6, 10, 7), local(2026, 6, 10, 7)],
    ["yesterday, across midnight", { h: 23, m: 55 }, local(2026, 6, 11, 0, 3), local(2026, 6, 10, 23, 55)],
    ["last weekday from Sunday", { rep: "weekdays" }, local(2026, 6, 14, 12), local(2026, 6, 12, 7)],
    ["before the autumn change", {}, Date.UTC(2026, 9, 25, 6, 30), Date.UTC(2026, 9, 24, 6)],
  ])("last_ring: %s", (_label, f, t, at) => expect(last_ring(alarm(f), t)).toBe(at));
});

describe("check_alarms", () => {
  const at7 = local(2026, 6, 10, 7);
  it.each<[string, Partial<Alarm>, number, { ring?: number; missed?: number; after: Partial<Alarm> }]>([
    [
      "a once alarm rings and turns off",
      { done: at7 - 10 * 3600_000 },
      at7 + 5 * 60_000,
      { ring: at7, after: { on: false, done: at7 } },
    ],
    [
      "found 11 minutes late it is missed",
      { done: at7 - 10 * 3600_000, rep: "daily" },
      at7 + 11 * 60_000,
      { missed: at7, after: { on: true, done: at7 } },
    ],
    [
      "exactly 10 minutes late still rings",
      { done: 1, rep: "daily" },
      at7 + 600_000,
      { ring: at7, after: { done: at7 } },
    ],
    ["a first check only records the time", { done: 0 }, at7 + 60_000, { after: { done: at7 + 60_000, on: true } }],
    ["off alarms stay quiet", { on: false, done: 1 }, at7 + 60_000, { after: { done: 1 } }],
    [
      "a due snooze rings and is cleared",
      { on: false, snz: at7 - 120_000 },
      at7,
      { ring: at7 - 120_000, after: { snz: 0 } },
    ],
    [
      "a stale snooze is missed",
      { on: false, snz: at7 - 20 * 60_000 },
      at7,
      { missed: at7 - 20 * 60_000, after: { snz: 0 } },
    ],
    ["a pending snooze waits", { on: false, snz: at7 + 1 }, at7, { after: { snz: at7 + 1 } }],
    [
      "snooze and ring: the later counts",
      { done: 1, rep: "daily", snz: at7 - 30 * 60_000 },
      at7 + 60_000,
      { ring: at7, after: { snz: 0, done: at7 } },
    ],
  ])("%s", (_label, f, now, want) => {
    const r = check_alarms([alarm(f)], now);
    expect(r.ring).toEqual(want.ring === undefined ? [] : [{ id: "a", at: want.ring }]);
    expect(r.missed).toEqual(want.missed === undefined ? [] : [{ id: "a", at: want.missed }]);
    expect(r.list[0]).toMatchObject(want.after);
  });

  it("rings once across midnight, not again on the next check", () => {
    const a = alarm({ h: 23, m: 55, rep: "daily", done: local(2026, 6, 10, 12) });
    const first = check_alarms([a], local(2026, 6, 11, 0, 3));
    expect(first.ring).toEqual([{ id: "a", at: local(2026, 6, 10, 23, 55) }]);
    expect(check_alarms(first.list, local(2026, 6, 11, 0, 4)).ring).toEqual([]);
  });

  it("next_alarm takes the earliest snooze or ring after done", () => {
    const now = local(2026, 6, 10, 6);
    expect(next_alarm([alarm({ id: "x", h: 9, done: now }), alarm({ id: "y", h: 8, done: now })], now)).toEqual({
      id: "y",
      at: local(2026, 6, 10, 8),
    });
    expect(
      next_alarm([alarm({ id: "x", h: 9, done: now }), alarm({ id: "s", on: false, snz: now + 60_000 })], now),
    ).toEqual({ id: "s", at: now + 60_000 });
    expect(next_alarm([alarm({ on: false })], now)).toBeUndefined();
    // Done after today's time: the next ring is tomorrow.
    expect(next_alarm([alarm({ done: local(2026, 6, 10, 7) })], now)?.at).toBe(local(2026, 6, 11, 7));
  });

  it.each([
    [1000, 0, 1020],
    [0, 1000, 20],
    [2 ** 40, 0, 2 ** 31 - 1],
  ])("timer_delay(%i, %i) = %i", (at, now, out) => expect(timer_delay(at, now)).toBe(out));
});

describe("time texts", () => {
  it.each([
    [0, 5, true, "12:05 AM"],
    [12, 0, true, "12:00 PM"],
    [19, 30, true, "7:30 PM"],
    [7, 5, false, "07:05"],
    [23, 59, false, "23:59"],
  ])("format_time(%i, %i, %s) = %s", (h, m, h12, out) => expect(format_time(h, m, h12)).toBe(out));

  it("format_time takes other day labels", () =>
    expect(format_time(9, 0, true, { am: "vorm.", pm: "nachm." })).toBe("9:00 vorm."));

  it.each<[string, { h12?: boolean; pm?: boolean }, { h: number; m: number } | undefined]>([
    ["7pm", {}, { h: 19, m: 0 }],
    ["19:00", {}, { h: 19, m: 0 }],
    ["7.30p.m.", {}, { h: 19, m: 30 }],
    [" 7 : 30 AM ", {}, { h: 7, m: 30 }],
    ["12am", {}, { h: 0, m: 0 }],
    ["12pm", {}, { h: 12, m: 0 }],
    ["730", {}, { h: 7, m: 30 }],
    ["1930", {}, { h: 19, m: 30 }],
    ["7", { h12: true, pm: true }, { h: 19, m: 0 }],
    ["7", { h12: true, pm: false }, { h: 7, m: 0 }],
    ["19", { h12: true, pm: true }, { h: 19, m: 0 }],
    ["7", {}, { h: 7, m: 0 }],
    ["25:00", {}, undefined],
    ["7:60", {}, undefined],
    ["13pm", {}, undefined],
    ["0am", {}, undefined],
    ["7:3", {}, undefined],
    ["seven", {}, undefined],
    ["", {}, undefined],
  ])("parse_time(%j, %o)", (text, opts, out) => expect(parse_time(text, opts)).toEqual(out));

  it.each<[{ h: number; m: number }, "h" | "m", number, boolean, { h: number; m: number }]>([
    [{ h: 23, m: 0 }, "h", 1, false, { h: 0, m: 0 }],
    [{ h: 0, m: 0 }, "h", -1, false, { h: 23, m: 0 }],
    [{ h: 5, m: 58 }, "m", 3, false, { h: 5, m: 1 }],
    [{ h: 5, m: 0 }, "m", -1, true, { h: 5, m: 55 }],
  ])("step_time(%o, %s, %i, %s)", (t, part, d, five, out) => expect(step_time(t, part, d, five)).toEqual(out));

  it.each<[Partial<Alarm>, object]>([
    [{ rep: "daily" }, { text: "Every day" }],
    [{ rep: "weekdays" }, { text: "Weekdays" }],
    [{ rep: "once" }, { text: "Once" }],
    [{ rep: "days", days: [3] }, { text: "Wed" }],
    [
      { rep: "days", days: [0, 1, 6] },
      { text: "Mon, Sat, Sun", short: "Mo Sa Su", count: "3 days" },
    ],
  ])("repeat_text %o", (f, out) => expect(repeat_text(alarm(f))).toEqual(out));

  it.each([
    [30_000, "in 1 min"],
    [60_000, "in 1 min"],
    [61_000, "in 2 min"],
    [60 * 60_000, "in 1 h"],
    [90 * 60_000, "in 1 h 30 min"],
    [24 * 60 * 60_000, "in 1 d"],
    [26 * 60 * 60_000 + 60_000, "in 1 d 2 h"],
    [-5000, "in 1 min"],
  ])("time_until +%i ms = %s", (d, out) => expect(time_until(1000 + d, 1000)).toBe(out));

  it("alarm_label", () => {
    expect(alarm_label(alarm({ h: 19, m: 5, label: "Call" }), true)).toBe("Alarm 7:05 PM, Call, on");
    expect(alarm_label(alarm({ on: false }), false)).toBe("Alarm 07:00, off");
  });
});
