import { describe, expect, it } from "vitest";
import {
  HOUR_MS,
  KINDS,
  type Message,
  type SavedQueue,
  ai_limit_messages,
  allowed,
  display_time,
  make_message,
  meeting_message,
  message_queue,
  recent_add,
  short_title,
  spend_messages,
  toast_muted,
} from "./messages";

describe("kinds and messages", () => {
  it("has the 27 kinds", () => {
    expect(Object.keys(KINDS)).toHaveLength(27);
  });

  it("make_message fills the kind's defaults", () => {
    const m = make_message("alarm", { text: "Wake" });
    expect(m).toMatchObject({
      id: "alarm",
      glyph: "alarm",
      pri: 100,
      ttl: 0,
      urgent: true,
      persistent: false,
      count: true,
      until: Infinity,
    });
    expect(make_message("timer").persistent).toBe(true);
    expect(make_message("download", { ttl: 2000, urgent: true, id: "d1" })).toMatchObject({
      ttl: 2000,
      urgent: true,
      id: "d1",
    });
  });

  it.each([
    ["", "", 3000],
    ["one two three four five six", "", 3000],
    ["one two three four five six seven eight", "Open", 3750],
    ["Don't stop: 10:30 v1.2.3 e.g.", "", 3000],
    [Array(40).fill("w").join(" "), "", 8000],
  ])("display_time(%j, %j) = %i", (text, action, ms) => expect(display_time(text, action)).toBe(ms));

  it("counts words joined across apostrophes, colons and dots as one", () => {
    expect(display_time("a b c d e f g", "")).toBe(3250);
    expect(display_time("it's 10:30 e.g. x y z w", "")).toBe(3250);
  });

  const msg = (kind: string, f: Record<string, unknown> = {}) => make_message(kind, f);
  it.each<[string, Message, boolean, Record<string, unknown>, boolean]>([
    ["default on", msg("download"), false, {}, true],
    ["switched off", msg("download"), false, { download: false }, false],
    ["default off", msg("track"), false, {}, false],
    ["default off switched on", msg("track"), false, { track: true }, true],
    ["launch always on", msg("launch"), false, { launch: false }, true],
    ["rec always on and allowed while quiet", msg("rec"), true, { rec: false }, true],
    ["toast while quiet", msg("toast"), true, {}, false],
    ["alarm while quiet", msg("alarm"), true, {}, true],
    ["silenced app", msg("toast", { app: "Mail" }), false, { "app|Mail": false }, false],
    ["other app", msg("toast", { app: "Chat" }), false, { "app|Mail": false }, true],
    ["own message ignores switches", msg("break", { own: true }), true, { break: false }, true],
    ["own shelf obeys its switch", msg("shelf", { own: true }), false, { shelf: false }, false],
    ["own shelf shows while quiet", msg("shelf", { own: true }), true, {}, true],
  ])("allowed: %s", (_label, m, quiet, sw, out) => expect(allowed(m, quiet, sw)).toBe(out));

  it.each([
    [{ title: "  Short   title " }, 30, "Short title"],
    [{ name: "A very long title that goes past the limit" }, 30, "A very long title that goes…"],
    [{ title: "Supercalifragilisticexpialidocious word" }, 20, "Supercalifragilisti…"],
    [{ title: "Hello, world; again and again" }, 16, "Hello, world…"],
    [{}, 30, ""],
  ])("short_title %j", (item, limit, out) => expect(short_title(item, limit)).toBe(out));

  it("toast_muted and recent_add", () => {
    expect(toast_muted({ title: "x" }, [], "priority")).toBe(true);
    expect(toast_muted({ title: " Hello " }, [{ title: "hello" }], "all")).toBe(true);
    expect(toast_muted({ title: "new" }, [{ title: "hello" }], "all")).toBe(false);
    const list = Array.from({ length: 10 }, (_, i) => ({ app: "a", id: i }));
    const out = recent_add(list, { app: "a", id: 5 });
    expect(out.map((x) => x.id)).toEqual([5, 0, 1, 2, 3, 4, 6, 7, 8, 9]);
    expect(recent_add(list, { app: "b", id: 1 })).toHaveLength(10);
  });
});

describe("builders", () => {
  const ev = { start: 10_000, end: 13_600, title: "Standup", cal: "work", join: "https://meet/x" };
  it.each([
    [
      "8 minutes before",
      ev,
      10_000 - 480,
      {
        id: "meet|work|Standup|10000|soon",
        text: "Standup in 8 min.",
        action: "Join",
        urgent: false,
        until: 10_000_000,
      },
    ],
    ["30 s before", ev, 10_000 - 30, { text: "Standup in 1 min." }],
    [
      "at the start",
      ev,
      10_000,
      { id: "meet|work|Standup|10000|now", text: "Standup now.", urgent: true, until: 10_600_000 },
    ],
    ["no link before the start", { ...ev, join: null }, 9_800, { action: "", urgent: false }],
  ])("meeting message %s", (_label, e, now, fields) => {
    const m = meeting_message(e, now)!;
    expect(m).toMatchObject({ kind: "meet", ...fields });
    expect(m.data).toMatchObject({ cause: "meet|work|Standup|10000" });
  });

  it.each([
    ["all day", { ...ev, all_day: true }, 10_000],
    ["11 minutes before", ev, 10_000 - 660],
    ["after 600 s", ev, 10_601],
    ["started without link", { ...ev, join: null }, 10_001],
  ])("no meeting message: %s", (_label, e, now) => expect(meeting_message(e, now)).toBeUndefined());

  it("AI limit messages: reached, pace and back once", () => {
    const saves: unknown[] = [];
    const make = ai_limit_messages({}, (r) => saves.push(r));
    const fmt = (ms: number) => `T${ms}`;
    const reset = 5 * HOUR_MS;
    let out = make([{ service: "Claude", label: "5 hours", pct: 100, reset }], 1000, fmt);
    expect(out.map((m) => [m.kind, m.text])).toEqual([["aireached", `Claude limit reached. Back at T${reset}.`]]);
    expect(saves).toHaveLength(1);
    // Void when the limit drops below 100 before its reset.
    const reached = out[0]!;
    make([{ service: "Claude", label: "5 hours", pct: 40, reset }], 2000, fmt);
    expect(reached.valid(2000)).toBe(false);
    make([{ service: "Claude", label: "5 hours", pct: 100, reset }], 2000, fmt);
    expect(reached.valid(2000)).toBe(true);

    out = make([{ service: "Codex", label: "Week", pct: 90, reset, hit: 1000 + 30 * 60_000 }], 1000, fmt);
    expect(out.map((m) => [m.kind, m.text])).toEqual([
      ["ailimit", `Codex will run out at about T${1000 + 30 * 60_000}.`],
    ]);
    expect(make([{ service: "Codex", label: "Week", pct: 90, reset, hit: 1000 + 2 * HOUR_MS }], 1000, fmt)).toEqual([]);

    // Reset passed but another Claude window is at 100: not back yet.
    out = make(
      [
        { service: "Claude", label: "5 hours", pct: 0, reset: reset + HOUR_MS },
        { service: "Claude", label: "Week", pct: 100, reset: reset + 2 * HOUR_MS },
      ],
      reset + 1,
      fmt,
    );
    expect(out.map((m) => m.kind)).toEqual(["aireached"]);
    out = make([{ service: "Claude", label: "5 hours", pct: 3, reset: reset + HOUR_MS }], reset + 2 * HOUR_MS + 5, fmt);
    expect(out.map((m) => [m.kind, m.text])).toEqual([["aiback", "Claude is back."]]);
    expect(out[0]!.until).toBe(reset + 3 * HOUR_MS + 5);
    expect(make([], reset + 2 * HOUR_MS + 10, fmt)).toEqual([]);
    expect(saves.at(-1)).toEqual({});
  });

  it("remembered reached limits survive a restart", () => {
    const make = ai_limit_messages({ "Claude|5 hours|100": { service: "Claude", reset: 100 } }, () => {});
    expect(make([], 200, String).map((m) => m.text)).toEqual(["Claude is back."]);
  });

  it("spend messages are said once per level", () => {
    const now = new Date(2026, 11, 13, 12).getTime();
    const card = (amount: number, budget: number | null, month = "2026-12") => ({
      service: "OpenAI",
      spend: { amount, budget, month },
    });
    let r = spend_messages([card(85, 100), card(200, null), card(200, 100, "2026-11")], [], now);
    expect(r.messages.map((m) => m.text)).toEqual(["OpenAI at 80% of budget."]);
    expect(spend_messages([card(90, 100)], r.said, now).messages).toEqual([]);
    r = spend_messages([card(100, 100)], r.said, now);
    expect(r.messages.map((m) => [m.kind, m.text])).toEqual([["aispend", "OpenAI budget reached."]]);
    // Saying 100 first also counts 80.
    const fresh = spend_messages([card(120, 100)], [], now);
    expect(spend_messages([card(85, 100)], fresh.said, now).messages).toEqual([]);
    // A new budget is a new level to say.
    expect(spend_messages([card(170, 200)], fresh.said, now).messages.map((m) => m.text)).toEqual([
      "OpenAI at 80% of budget.",
    ]);
  });
});

describe("message_queue", () => {
  const setup = (saved: unknown = {}) => {
    const saves: SavedQueue[] = [];
    const q = message_queue(saved, (s) => saves.push(s));
    return { q, saves };
  };
  const dl = (id: string, f: Record<string, unknown> = {}) =>
    make_message("download", { id, text: `${id} done`, ...f });

  it("a seventh counted message within the hour waits until the oldest one expires", () => {
    const { q } = setup();
    q.push(dl("d0"), 0);
    expect(q.pick(0).msg?.id).toBe("d0");
    const t0 = 3_300_000;
    for (let i = 1; i < 6; i++) {
      const t = t0 + i * 10_000;
      q.push(dl(`d${i}`), t);
      expect(q.pick(t).msg?.id).toBe(`d${i}`);
    }
    const t7 = 3_400_000;
    expect(q.push(dl("d6"), t7)).toBe(true);
    expect(q.pick(t7)).toEqual({ msg: undefined, left: HOUR_MS - t7 });
    // Exempt messages still show meanwhile.
    q.push(make_message("task", { id: "t1", text: "Due" }), t7 + 1);
    expect(q.pick(t7 + 1).msg?.id).toBe("t1");
    expect(q.pick(HOUR_MS).msg?.id).toBe("d6");
    expect(q.state().counted).toHaveLength(6);
  });

  it("an alarm interrupts a download, which resumes with the time it had left", () => {
    const { q } = setup();
    q.push(dl("d"), 0);
    expect(q.pick(0)).toMatchObject({ msg: { id: "d" }, left: 8000 });
    const alarm = make_message("alarm", { id: "alarm|a1", text: "Alarm 07:00", action: "Stop" });
    q.sync([alarm]);
    expect(q.pick(2000).msg?.id).toBe("alarm|a1");
    // The alarm's display time is over: it folds and the download takes over with 6 s left.
    const back = q.pick(2000 + display_time("Alarm 07:00", "Stop"));
    expect(back.msg?.id).toBe("d");
    expect(back.left).toBe(6000);
    expect(q.state().counted).toHaveLength(1);
    // When the download is done the alarm comes back as a folded reminder.
    const later = 2000 + display_time("Alarm 07:00", "Stop") + 6000;
    expect(q.pick(later).msg).toMatchObject({ id: "alarm|a1", folded: true });
    q.drop("alarm|a1", later + 1);
    q.sync([]);
    expect(q.pick(later + 2).msg).toBeUndefined();
  });

  it("a meeting with a join link stays, folded after its display time, until 600 s after the start", () => {
    const { q } = setup();
    const start = 1_000;
    const m = meeting_message({ start, title: "Sync", cal: "c", join: "https://x" }, start)!;
    q.sync([m]);
    const now = start * 1000;
    expect(q.pick(now).msg).toMatchObject({ id: m.id, folded: false });
    expect(q.pick(now + 60_000).msg).toMatchObject({ id: m.id, folded: true });
    const res = q.pick(now + 599_000);
    expect(res.msg).toMatchObject({ id: m.id, folded: true });
    expect(res.left).toBe(1000);
    expect(q.pick(now + 600_000).msg).toBeUndefined();
  });

  it("while quiet a toast is held but an alarm shows", () => {
    const { q } = setup();
    q.rules(true, {});
    q.push(make_message("toast", { id: "toast|1", text: "Hi" }), 0);
    expect(q.pick(0).msg).toBeUndefined();
    // Held messages do not time out of the queue.
    expect(q.pick(120_000).msg).toBeUndefined();
    q.sync([make_message("alarm", { id: "al", text: "Ring", action: "Stop" })]);
    expect(q.pick(120_001).msg?.id).toBe("al");
    q.drop("al", 120_002);
    q.sync([]);
    q.rules(false, {});
    expect(q.pick(120_003).msg?.id).toBe("toast|1");
  });

  it("a message pushed again with the same id replaces the queued one and keeps its place", () => {
    const { q } = setup();
    q.present(false);
    expect(q.push(dl("a"), 0)).toBe(true);
    expect(q.push(dl("b"), 0)).toBe(true);
    expect(q.push(dl("a", { text: "a again" }), 10)).toBe(false);
    q.present(true);
    expect(q.pick(20).msg).toMatchObject({ id: "a", text: "a again" });
    // A seen id is ignored.
    expect(q.push(dl("a"), 30)).toBe(false);
  });

  it("queued messages that cannot show within their wait are dropped", () => {
    const { q } = setup();
    q.sync([make_message("download", { id: "tm", text: "Long", ttl: 60_000 })]);
    q.push(make_message("build", { id: "b1", text: "Build" }), 0);
    expect(q.pick(0).msg?.id).toBe("tm");
    expect(q.pick(29_999).msg?.id).toBe("tm");
    q.sync([]);
    expect(q.pick(30_000).msg).toBeUndefined();
  });

  it("away: only persistent and urgent actionable messages show; not able: nothing", () => {
    const { q } = setup();
    q.present(false);
    q.sync([make_message("rec", { id: "r", text: "Recording" }), make_message("download", { id: "x" })]);
    expect(q.pick(0).msg?.id).toBe("r");
    q.sync([make_message("ask", { id: "ask1", text: "Allow?", action: "Allow" })]);
    expect(q.pick(1).msg?.id).toBe("ask1");
    q.present(true, false);
    expect(q.pick(2).msg).toBeUndefined();
  });

  it("seen() ends messages that opening the vask ends, only while present", () => {
    const { q } = setup();
    q.sync([make_message("needs", { id: "n1", text: "Needs you", seenEnds: true })]);
    q.rules(false, { needs: true });
    expect(q.pick(0).msg?.id).toBe("n1");
    q.present(false);
    q.seen(10);
    q.present(true);
    expect(q.pick(20).msg?.id).toBe("n1");
    q.seen(30);
    expect(q.pick(40).msg).toBeUndefined();
    expect(q.peek()).toBeUndefined();
  });

  it("show() unfolds the showing message with a new display time", () => {
    const { q } = setup();
    q.sync([make_message("ask", { id: "a", text: "Allow edit?", action: "Allow" })]);
    q.pick(0);
    expect(q.pick(10_000).msg?.folded).toBe(true);
    q.show("a", 10_000);
    expect(q.pick(10_001)).toMatchObject({ msg: { folded: false }, left: display_time("Allow edit?", "Allow") - 1 });
  });

  it("seen ids survive 7 days, at most 300, and bare ids get a time", () => {
    const now = 30 * 24 * HOUR_MS;
    const seen: Record<string, number | null> = {
      bare: null,
      old: now - 7 * 24 * HOUR_MS - 1,
      week: now - 7 * 24 * HOUR_MS,
    };
    for (let i = 0; i < 305; i++) seen[`s${i}`] = now - 1000 + i;
    const { q, saves } = setup({ seen, counted: [now - HOUR_MS, now - 10] });
    q.pick(now);
    const state = saves.at(-1)!;
    expect(Object.keys(state.seen)).toHaveLength(300);
    expect(state.seen.old).toBeUndefined();
    expect(state.seen.week).toBeUndefined();
    expect(state.seen.s0).toBeUndefined();
    expect(state.seen.bare).toBe(now);
    expect(state.counted).toEqual([now - 10]);
    // Bare ids stored as a list are read too.
    const list = setup({ seen: ["x", ["y", 5]] });
    list.q.push(dl("x"), 0);
    expect(list.q.pick(10).msg).toBeUndefined();
  });
});
