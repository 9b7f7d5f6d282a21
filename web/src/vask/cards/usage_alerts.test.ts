import { beforeEach, describe, expect, it } from "vitest";
import { fake_vask } from "../test_context";
import { mount_ai_usage } from "./ai_usage";
import { read_card, type UsageCard } from "./ai_usage_model";
import { mount_usage_alerts } from "./usage_alerts";
import { add_readings, history_text, note_day, read_history, run_out, type History } from "./usage_history";

// 15 December 2026, 13:00 local time.
const T0 = new Date(2026, 11, 15, 13, 0).getTime();
const MIN = 60_000;
const secs = (ms: number) => String(Math.floor(ms / 1000));

function plan(service: string, pct: number | null, extra: Partial<UsageCard> = {}, week = 20): UsageCard {
  return read_card({
    service,
    limits: [
      { label: "5 hours", percent: pct, resets: secs(T0 + 120 * MIN) },
      { label: "Week", percent: week, resets: secs(T0 + 3 * 86_400_000) },
    ],
    note: "",
    value: "",
    stale: false,
    ...extra,
  })!;
}

describe("the readings of the last hour", () => {
  it("appends, trims to the hour, starts afresh on a drop or an earlier time, and skips what is no reading", () => {
    const h: History = {};
    expect(add_readings(h, [plan("Claude", 10)], T0)).toBe(true);
    expect(add_readings(h, [plan("Claude", 10)], T0 + 5 * MIN)).toBe(false);
    add_readings(h, [plan("Claude", 9.5)], T0 + 10 * MIN);
    expect(h["Claude|5 hours"]!.map((r) => r.p)).toEqual([10, 10, 9.5]);
    add_readings(h, [plan("Claude", 12)], T0 + 61 * MIN);
    expect(h["Claude|5 hours"]).toEqual([
      { t: T0 + 5 * MIN, p: 10 },
      { t: T0 + 10 * MIN, p: 9.5 },
      { t: T0 + 61 * MIN, p: 12 },
    ]);
    // The window started anew: more than one point lower.
    add_readings(h, [plan("Claude", 3)], T0 + 62 * MIN);
    expect(h["Claude|5 hours"]).toEqual([{ t: T0 + 62 * MIN, p: 3 }]);
    // A reading older than the last one (another source) starts afresh too.
    add_readings(h, [plan("Claude", 4, { as_of: T0 })], T0 + 63 * MIN);
    expect(h["Claude|5 hours"]).toEqual([{ t: T0, p: 4 }]);

    const spend = read_card({ ...plan("OpenAI", 50), spend: { amount: 1, budget: 2, month: "2026-12" } })!;
    expect(add_readings(h, [spend, plan("Codex", 5, { stale: true }), plan("Gemini", null, {}, 1)], T0)).toBe(true);
    expect(Object.keys(h).sort()).toEqual(["Claude|5 hours", "Claude|Week", "Gemini|Week"]);
  });

  it("keeps the last 60 readings and reads back only finite ones", () => {
    const h: History = {};
    for (let i = 0; i < 70; i++) add_readings(h, [plan("Claude", i / 2)], T0 + i * 1000);
    const back = read_history(history_text(h));
    expect(back["Claude|5 hours"]).toHaveLength(60);
    expect(back["Claude|5 hours"]![59]).toEqual({ t: T0 + 69_000, p: 34.5 });
    expect(read_history('{"a|b":[{"t":1,"p":2},{"t":"1","p":2},{"t":1},null],"c":{}}')).toEqual({
      "a|b": [{ t: 1, p: 2 }],
    });
    expect(read_history("not json")).toEqual({});
  });

  it("projects the run-out from the pace of the readings", () => {
    const at = (p0: number, p1: number, span: number) => [
      { t: T0, p: p0 },
      { t: T0 + span, p: p1 },
    ];
    const reset = T0 + 300 * MIN;
    const cases: Array<[Array<{ t: number; p: number }>, number, number | null]> = [
      [at(40, 60, 20 * MIN), reset, T0 + 60 * MIN], // 1 point a minute, 40 left
      [at(40, 60, 20 * MIN), T0 + 50 * MIN, null], // the reset comes first
      [at(40, 60, 20 * MIN), 0, T0 + 60 * MIN], // no reset time known
      [at(40, 60, 9 * MIN), reset, null], // too close together
      [at(60, 60, 20 * MIN), reset, null], // not rising
      [at(90, 100, 20 * MIN), reset, null], // already full
      [at(40, 40, 0).slice(0, 1), reset, null],
    ];
    for (const [list, r, hit] of cases) expect(run_out(list, r)).toBe(hit);
  });
});

describe("the day's first weekly reading", () => {
  it("starts a day afresh and tells how much of the week today took", () => {
    const days: Record<string, unknown> = {};
    expect(note_day(days, [plan("Claude", 1, {}, 30)], T0)).toEqual({ changed: true, today: { Claude: 0 } });
    expect(days.Claude).toEqual({ day: "2026-12-15", p: 30, reset: Math.floor((T0 + 3 * 86_400_000) / 1000) * 1000 });
    expect(note_day(days, [plan("Claude", 1, {}, 37.5)], T0 + 60 * MIN)).toEqual({
      changed: false,
      today: { Claude: 7.5 },
    });
    // A percent below the day's first, the next day, or a week reset an hour later start afresh.
    const cases: Array<[UsageCard, number]> = [
      [plan("Claude", 1, {}, 29), T0],
      [plan("Claude", 1, {}, 40), new Date(2026, 11, 16, 0, 1).getTime()],
      [
        read_card({
          ...plan("Claude", 1, {}, 40),
          limits: [{ label: "weekly", percent: 40, resets: secs(T0 + 4 * 86_400_000) }],
        })!,
        T0,
      ],
    ];
    for (const [card, now] of cases) {
      const d: Record<string, unknown> = { Claude: { day: "2026-12-15", p: 30, reset: T0 + 3 * 86_400_000 } };
      expect(note_day(d, [card], now).changed).toBe(true);
    }
  });
});

describe("the usage alerts", () => {
  beforeEach(() => localStorage.clear());

  function setup(init: { main?: boolean; hist?: unknown } = {}) {
    const v = fake_vask({ main: init.main ?? true, config: { clock24: true } });
    v.answer("usage_hist_load", init.hist ?? "{}");
    v.answer("usage_day_load", "{}");
    const wall = () => T0 + v.ctx.now() - 1_000_000;
    const alerts = mount_usage_alerts(v.ctx, wall);
    const saved = (name: string) => v.calls.filter((c) => c[0] === name).map((c) => JSON.parse(c[1].text as string));
    return { v, alerts, saved, wall };
  }

  it("says a limit is reached until it resets, then that the service is back, once", async () => {
    const { v, alerts } = setup();
    alerts.changed([plan("Claude", 100, { as_of: T0 })]);
    await v.settle();
    expect(v.posted.map((m) => [m.kind, m.text])).toEqual([["aireached", "Claude limit reached. Back at 15:00."]]);
    // Its end is on the page's clock.
    expect(v.posted[0]!.until).toBe(1_000_000 + 120 * MIN);
    expect(JSON.parse(localStorage.getItem("vm.aireached")!)).toEqual({
      [`Claude|5 hours|${T0 + 120 * MIN}`]: { service: "Claude", reset: T0 + 120 * MIN },
    });
    // Nothing new comes in; at the reset the service is back.
    await v.advance(120 * MIN + 1000);
    expect(v.posted.map((m) => [m.kind, m.text]).slice(1)).toEqual([["aiback", "Claude is back."]]);
    alerts.changed([plan("Claude", 2)]);
    await v.settle();
    expect(v.posted).toHaveLength(2);
    expect(localStorage.getItem("vm.aireached")).toBe("{}");
  });

  it("warns an hour ahead at the pace of the readings, but not from stale or old cards", async () => {
    const { v, alerts } = setup();
    for (const [m, p] of [
      [0, 40],
      [10, 50],
      [20, 60],
    ] as const) {
      await v.advance(m * MIN - (v.ctx.now() - 1_000_000));
      alerts.reading([plan("Claude", p)]);
      alerts.changed([plan("Claude", p, { stale: true })]);
      alerts.changed([plan("Claude", p, { as_of: T0 - 31 * MIN })]);
    }
    await v.settle();
    expect(v.posted).toEqual([]);
    alerts.changed([plan("Claude", 60)]);
    await v.settle();
    expect(v.posted.map((m) => [m.kind, m.text])).toEqual([["ailimit", "Claude will run out at about 14:00."]]);
  });

  it("keeps the stores once loaded, and only in the main vask", async () => {
    const before = (p: number) => `[{"t":${T0 - MIN},"p":${p}}]`;
    const { v, alerts, saved } = setup({ hist: `{"Claude|5 hours":${before(10)},"Claude|Week":${before(20)}}` });
    alerts.reading([plan("Claude", 10)]);
    await v.settle();
    expect(saved("usage_hist_save")).toEqual([]); // no percent changed
    expect(saved("usage_day_save")).toEqual([{ Claude: { day: "2026-12-15", p: 20, reset: expect.any(Number) } }]);
    alerts.reading([plan("Claude", 11)]);
    await v.settle();
    expect(saved("usage_hist_save").at(-1)["Claude|5 hours"]).toEqual([
      { t: T0 - MIN, p: 10 },
      { t: T0, p: 10 },
      { t: T0, p: 11 },
    ]);
    expect(alerts.today("Claude")).toBe(0);

    const other = setup({ main: false });
    other.alerts.reading([plan("Claude", 10)]);
    const failed = setup();
    failed.v.answer("usage_hist_load", new Error("busy"));
    const late = mount_usage_alerts(failed.v.ctx, failed.wall);
    late.reading([plan("Codex", 10)]);
    await Promise.all([other.v.settle(), failed.v.settle()]);
    expect(other.saved("usage_hist_save")).toEqual([]);
    expect(other.saved("usage_day_save")).toEqual([]);
    expect(failed.v.calls.filter((c) => c[0] === "usage_hist_save")).toEqual([]);
  });

  it("hears each source's answer and the pushed Claude card from the AI area", async () => {
    const { v, alerts, saved } = setup();
    v.answer("ai_settings", { claude: true, codex: false });
    v.answer("ai_usage", [plan("Claude", 10, { as_of: T0 })]);
    v.answer("ai_usage_more", [plan("Gemini", 3)]);
    const card = document.createElement("section");
    const ai = mount_ai_usage(v.ctx, card);
    ai.on_reading((c) => alerts.reading(c));
    ai.follow((c) => alerts.changed(c));
    await v.settle();
    v.emit("claude-usage", plan("Claude", 100, { as_of: T0 + MIN }));
    await v.settle();
    const hist = saved("usage_hist_save").at(-1);
    expect(hist["Claude|5 hours"]).toEqual([
      { t: T0, p: 10 },
      { t: T0 + MIN, p: 100 },
    ]);
    expect(hist["Gemini|5 hours"]).toEqual([{ t: T0, p: 3 }]);
    expect(v.posted.map((m) => m.kind)).toEqual(["aireached"]);
  });
});
