import { describe, expect, it } from "vitest";
import { break_step, fresh_state, read_state, type BreakInputs, type BreakState, type Fired } from "./break_rules";

const MIN = 60_000;
const at = (h: number, m = 0) => new Date(2026, 11, 14, h, m).getTime();
const prefs = { every: "standard", eyes: true, move: true };

function inputs(now: number, f: Partial<BreakInputs> = {}): BreakInputs {
  return {
    now,
    stretchStart: at(9) + (now % 1000), // whole seconds of the stretch: the start wobbles under a second
    lastBreak: null,
    quiet: false,
    fullscreen: false,
    recording: false,
    capture: false,
    meeting: null,
    wakeAt: 0,
    ...f,
  };
}

/** Evaluates every minute (plus the odd second) from `from` to `to`; what fired, and when. */
function run(
  from: number,
  to: number,
  f: (now: number) => Partial<BreakInputs> = () => ({}),
  start: BreakState = fresh_state(),
) {
  let s = start;
  const fired: Array<[string, Fired]> = [];
  let last_at: number | undefined;
  for (let now = from; now <= to; now += MIN) {
    const d = break_step(s, inputs(now + 317, f(now)), prefs);
    s = d.state;
    last_at = d.at;
    if (d.fire) fired.push([new Date(now).toTimeString().slice(0, 5), d.fire]);
  }
  return { s, fired, last_at };
}

describe("break reminders", () => {
  it("standard preset: the eyes reminder at 09:20 and nothing else before 10:00, then the walk", () => {
    const { fired } = run(at(9), at(10));
    expect(fired.map(([t, f]) => [t, f.kind])).toEqual([
      ["09:20", "eyes"],
      ["10:00", "move"],
    ]);
    expect(fired[0]![1]).toMatchObject({ glyph: "eye", text: "Look at something far away." });
    expect(fired[1]![1]).toMatchObject({ glyph: "walk", text: "60 minutes in. A short walk?" });
  });

  it("a reminder due under a full-screen app is retried each minute and skipped once 10 minutes overdue", () => {
    const asked: number[] = [];
    let s = fresh_state();
    for (let now = at(9, 20); now <= at(9, 32); now += MIN) {
      const d = break_step(s, inputs(now, { fullscreen: true }), prefs);
      expect(d.fire).toBeUndefined();
      s = d.state;
      asked.push((d.at! - now) / MIN);
    }
    // blocked until 09:30 (ten minutes overdue), then skipped: the walk at 10:00 is next
    expect(asked.slice(0, 11)).toEqual(Array(11).fill(1));
    expect(s.done.eyes).toMatchObject({ skipped: true });
    expect(asked[11]).toBe((at(10) - at(9, 31)) / MIN);
  });

  it("two ignored reminders stretch the intervals by 1.5; a break after a reminder ends that", () => {
    const ignored = run(at(9), at(10, 11));
    expect(ignored.s.slow).toBe(true);
    // the follow-up walk: 45 minutes after the walk (10:00 and 317 ms), times 1.5
    expect(ignored.last_at).toBe(at(11, 7) + 30_000 + 317);

    const rested = run(at(10, 1), at(10, 11), () => ({ lastBreak: { start: at(10, 3), end: at(10, 8) } }), {
      ...ignored.s,
      pending: [at(10) + 317],
      slow: true,
    });
    expect(rested.s).toMatchObject({ slow: false, streak: 0, pending: [] });
  });

  it.each([
    ["quiet", { quiet: true }],
    ["a voice note", { recording: true }],
    ["the camera", { capture: true }],
    ["a meeting in 5 minutes", { meeting: { start: at(9, 25), end: at(10) } }],
    ["a live meeting", { meeting: { start: at(9), end: at(10) } }],
    ["a resume 9 minutes ago", { wakeAt: at(9, 11) }],
  ])("%s holds the reminder back", (_, f) => {
    expect(break_step(fresh_state(), inputs(at(9, 20), f), prefs).fire).toBeUndefined();
  });

  it("shows no more than five a day, none while paused, and none on a break", () => {
    const five = { ...fresh_state(), day: "2026-12-14", count: 5, stretch: at(9) };
    expect(break_step(five, inputs(at(9, 20)), prefs).fire).toBeUndefined();
    const paused = { ...fresh_state(), paused: "2026-12-14" };
    expect(break_step(paused, inputs(at(9, 20)), prefs).fire).toBeUndefined();
    expect(break_step(fresh_state(), inputs(at(9, 20), { stretchStart: null }), prefs).fire).toBeUndefined();
    // the next day the count starts again
    const yesterday = { ...five, day: "2026-12-13" };
    expect(break_step(yesterday, inputs(at(9, 20)), prefs).fire?.kind).toBe("eyes");
  });

  it("reads damaged kept state as the defaults", () => {
    expect(read_state("{not json")).toEqual(fresh_state());
    expect(read_state('{"count":"x","pending":[1,"a"],"done":{"eyes":{"at":5}},"rot":7}')).toMatchObject({
      count: 0,
      pending: [1],
      done: { eyes: { at: 5, skipped: false } },
      rot: { move: -1, eyes: -1 },
    });
  });
});
