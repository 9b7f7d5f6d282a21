import { describe, expect, it } from "vitest";
import { ClosedItems } from "./closed_items";
import { mount_calendar } from "./calendar_view";
import { mount_dock_widgets } from "./dock_widgets";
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

function calendar(reply: unknown, at_s: number, main = true) {
  const v = fake_vask({ config: { clock24: true }, main });
  let wall = at_s * 1000;
  v.answer("cal_state", () => reply);
  const chips = document.createElement("div");
  const strip = document.createElement("div");
  const items = new ClosedItems(strip);
  items.apply({ topWidgets: [{ id: "meet", size: "compact" }] });
  const cal = mount_calendar(v.ctx, chips, items, mount_dock_widgets(v.ctx), () => wall);
  cal.on_config?.({});
  return {
    v,
    cal,
    status: () => chips.querySelector<HTMLElement>(".calmeet")!,
    fix: () => chips.querySelector<HTMLElement>(".calfix")!,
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
});
