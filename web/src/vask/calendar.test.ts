import { describe, expect, it } from "vitest";
import { ClosedItems } from "./closed_items";
import { mount_calendar } from "./calendar_view";
import { mount_dock_widgets } from "./dock_widgets";
import { mount_status_items } from "./status_items";
import { fake_vask } from "./test_context";

const T0 = Date.UTC(2026, 11, 14, 9, 0) / 1000; // the meeting's start
const ev = (f: Record<string, unknown> = {}) => ({
  start: T0,
  end: T0 + 1800,
  title: "Design review",
  join: "https://meet.test/abc",
  all_day: false,
  cal: "i0",
  ...f,
});

function calendar(
  reply: unknown,
  at_s: number,
  main = true,
  opts: { config?: Record<string, unknown>; media?: () => { playing: boolean } | null } = {},
) {
  const v = fake_vask({ config: { clock24: true, ...opts.config }, main });
  let wall = at_s * 1000;
  v.answer("cal_state", () => reply);
  const hd = document.createElement("div");
  document.body.replaceChildren(hd);
  const strip = document.createElement("div");
  const items = new ClosedItems(strip);
  items.apply({ topWidgets: [{ id: "meet", size: "compact" }] });
  const status = mount_status_items(hd, () => {});
  const cal = mount_calendar(v.ctx, status, items, mount_dock_widgets(v.ctx), opts.media, () => wall);
  cal.on_config?.({});
  const item = (sel: string) =>
    status.root.querySelector<HTMLElement>(sel) ?? Object.assign(document.createElement("i"), { hidden: true });
  return {
    v,
    cal,
    strip,
    status: () => item('.sbtn[data-key^="cal|"]'),
    fix: () => item('.sbtn[data-key="calfix"]'),
    at: async (s: number) => {
      wall = s * 1000;
      v.emit("cal", null);
      await v.settle();
    },
  };
}

const state = (today: unknown[], f: Record<string, unknown> = {}) => ({
  configured: true,
  loaded: true,
  error: null,
  stale: false,
  google_auth: false,
  link_errors: [],
  today,
  next: null,
  day: today,
  tomorrow: null,
  ...f,
});

describe("calendar in the vask", () => {
  it("a meeting 8 minutes ahead, and at its start", async () => {
    const c = calendar(state([ev()]), T0 - 8 * 60);
    await c.v.settle();
    expect(c.status().textContent).toBe("Design review in 8 min");
    expect(c.v.posted.at(-1)).toMatchObject({
      kind: "meet",
      text: "Design review in 8 min.",
      action: "Join",
      urgent: false,
    });
    await c.at(T0);
    expect(c.status().textContent).toBe("Design review now");
    expect(c.v.posted.at(-1)).toMatchObject({ text: "Design review now.", action: "Join", urgent: true });
    expect(c.v.posted.at(-1)!.id).toMatch(/\|now$/);
  });

  it("a meeting without a link has no message once started", async () => {
    const c = calendar(state([ev({ join: null })]), T0 - 60);
    await c.v.settle();
    expect(c.v.posted.at(-1)).toMatchObject({ text: "Design review in 1 min.", action: "" });
    const before = c.v.posted.length;
    await c.at(T0 + 60);
    expect(c.v.posted.length).toBe(before);
  });

  it.each<[string, Record<string, unknown>, string, string]>([
    ["an error, with Retry", { error: "Calendar link not found (404)." }, "Calendar link not found (404).", "Retry"],
    [
      "a stale state, with Connect for Google",
      { stale: true, google_auth: true },
      "Could not read calendar.",
      "Connect",
    ],
  ])("shows the fault: %s, and no events", async (_, f, text, act) => {
    const c = calendar(state([ev()], f), T0 - 60);
    await c.v.settle();
    expect(c.fix().hidden).toBe(false);
    expect(c.fix().textContent).toBe(text + act);
    expect(c.status().hidden).toBe(f.stale === true);
    if (f.stale) expect(c.v.posted).toEqual([]);
  });

  it("tells the dock the running or next meeting when it changes, and again when its tiles come up", async () => {
    const c = calendar(state([ev()]), T0 - 8 * 60);
    await c.v.settle();
    const sent = { on: true, ev: { title: "Design review", start: T0, end: T0 + 1800, url: "https://meet.test/abc" } };
    expect(c.v.sent).toEqual([["bar", "widgets", { cal: sent }]]);
    await c.at(T0 - 7 * 60);
    expect(c.v.sent.length).toBe(1);
    c.v.emit("widgets-hello", null);
    expect(c.v.sent.at(-1)).toEqual(["bar", "widgets", { cal: sent }]);
    await c.at(T0 + 1800);
    expect(c.v.sent.at(-1)).toEqual(["bar", "widgets", { cal: { on: true, ev: null } }]);
  });

  it("only the main window tells the dock", async () => {
    const c = calendar(state([ev()]), T0 - 8 * 60, false);
    await c.v.settle();
    c.v.emit("widgets-hello", null);
    expect(c.v.sent).toEqual([]);
  });

  it("keeps what it showed on a failed or malformed read", async () => {
    const c = calendar(state([ev()]), T0 - 5 * 60);
    await c.v.settle();
    c.v.answer("cal_state", new Error("gone"));
    await c.at(T0 - 4 * 60);
    c.v.answer("cal_state", { today: "x", configured: 3 });
    await c.at(T0 - 3 * 60);
    expect(c.v.names()).toContain("log");
    expect(c.cal.meeting()).toEqual({ start: T0 * 1000, end: (T0 + 1800) * 1000 });
  });

  it("a Join pressed on the message opens the link, and the event brings no further message", async () => {
    const c = calendar(state([ev()]), T0 - 2 * 60);
    await c.v.settle();
    const soon = c.v.posted.at(-1)!;
    c.v.actions.get(soon.id)!();
    expect(c.v.calls).toContainEqual(["open_url", { url: "https://meet.test/abc" }]);
    expect(soon.valid(0)).toBe(false);
    const before = c.v.posted.length;
    await c.at(T0 + 30);
    expect(c.v.posted.length).toBe(before);
  });

  it("a message stops being valid when its event's link changes", async () => {
    const c = calendar(state([ev()]), T0 - 2 * 60);
    await c.v.settle();
    const soon = c.v.posted.at(-1)!;
    expect(soon.valid(0)).toBe(true);
    c.v.answer("cal_state", state([ev({ join: "https://meet.test/other" })]));
    await c.at(T0 - 60);
    expect(soon.valid(0)).toBe(false);
  });

  it("the status item opens the meeting's page", async () => {
    const c = calendar(state([ev({ url: "https://cal.test/e/1" })]), T0 - 3 * 60);
    await c.v.settle();
    expect(c.status().title).toBe("Open the meeting");
    c.status().click();
    expect(c.v.calls).toContainEqual(["open_url", { url: "https://cal.test/e/1" }]);
  });

  it.each<[string, number, boolean, boolean | null, number]>([
    ["a meeting that started a minute ago pauses playing media once", 60, true, true, 1],
    ["one that started 3 minutes ago does not", 180, true, true, 0],
    ["nor with the preference off", 60, false, true, 0],
    ["nor without a media session", 60, true, null, 0],
    ["paused media is left alone", 60, true, false, 0],
  ])("%s", async (_, ago, on, playing, pauses) => {
    const c = calendar(state([ev()]), T0 + ago, true, {
      config: { autoMeet: on },
      media: () => (playing === null ? null : { playing }),
    });
    await c.v.settle();
    await c.at(T0 + ago + 30);
    expect(c.v.calls.filter(([n]) => n === "media_control")).toEqual(
      Array(pauses).fill(["media_control", { action: "playPause" }]),
    );
  });
});
