import { describe, expect, it } from "vitest";
import { mount_alarm_ring } from "./alarm_ring";
import { mount_alarm_widget } from "./alarm_widget";
import { mount_live_items } from "./live_items";
import { fake_vask } from "./test_context";

const at = (h: number, m = 0) => new Date(2026, 11, 14, h, m).getTime();
const alarm = (id: string, h: number, m = 0, more: Record<string, unknown> = {}) => ({
  id,
  h,
  m,
  label: "",
  on: true,
  rep: "once",
  days: [],
  done: at(6),
  snz: 0,
  ...more,
});
const views = (...v: string[]) => ({
  topWidgets: v.map((view) => ({ id: "alarm", size: "large", view })),
  clock24: true,
});

function alarms(
  stored: unknown,
  opts: { start?: number; config?: Record<string, unknown>; main?: boolean; unreadable?: boolean } = {},
) {
  let file = typeof stored === "string" ? stored : JSON.stringify(stored);
  const v = fake_vask({ config: opts.config ?? views("chip", "tile", "list"), main: opts.main });
  v.answer("alarms_load", () => (opts.unreadable ? new Error("io") : file));
  v.answer("alarms_save", (a: Record<string, unknown>) => void (file = a.text as string));
  const jump = (opts.start ?? at(6, 30)) - v.ctx.now();
  const wall = () => v.ctx.now() + jump;
  const sent: Array<[string, unknown]> = [];
  const status = {
    items: [] as string[],
    set: (_s: string, l: Array<{ text: string }>) => void (status.items = l.map((x) => x.text)),
  };
  const live = mount_live_items(v.ctx, status, undefined, wall);
  const ring = mount_alarm_ring(v.ctx, wall, { live, broadcast: (n, p) => void sent.push([n, p]) });
  const parts = {
    cards: document.createElement("div"),
    chips: document.createElement("div"),
    tiles: document.createElement("div"),
  };
  document.body.replaceChildren(parts.cards);
  let card_open = 0;
  const w = mount_alarm_widget(v.ctx, parts, ring, { open: () => void card_open++, close: () => {} }, wall);
  const vm: number[] = [];
  document.addEventListener("vm-alarms", (e) => vm.push((e as CustomEvent<number>).detail));
  ring.on_config?.({});
  w.on_config?.({});
  const q = <T extends HTMLElement>(s: string) => w.widget.querySelector<T>(s)!;
  return {
    v,
    w,
    ring,
    q,
    sent,
    vm,
    status,
    card_open: () => card_open,
    to: (t: number) => v.advance(t - wall()),
    file: () => JSON.parse(file) as { alarms: Array<Record<string, unknown>>; seen?: boolean },
  };
}

describe("the alarm widget", () => {
  it("shows the notice until acknowledged, then the first two alarms with switches and +N more", async () => {
    const c = alarms({ alarms: [alarm("a", 7, 30, { label: "Gym", rep: "weekdays" }), alarm("b", 8), alarm("c", 9)] });
    await c.v.settle();
    expect(c.w.widget.textContent).toContain("Alarms ring only while this PC is on and Larkspan is running.");
    c.q<HTMLButtonElement>(".algot").click();
    await c.v.settle();
    expect(c.file().seen).toBe(true);
    const edits = [...c.w.widget.querySelectorAll(".aledit")].map((b) => b.getAttribute("aria-label"));
    expect(edits).toEqual(["Edit alarm 07:30, Gym, Weekdays", "Edit alarm 08:00, Once"]);
    const sw = c.q<HTMLButtonElement>(".alswitch");
    expect([sw.getAttribute("aria-label"), sw.title]).toEqual(["Alarm 07:30, Gym, on", "Turn this alarm off"]);
    expect(c.q(".almore").getAttribute("aria-label")).toBe("Show all 3 alarms");
    sw.click();
    await c.v.settle();
    expect(c.file().alarms[0]).toMatchObject({ id: "a", on: false });
    expect(c.w.chip.textContent).toBe("08:00");
    expect(c.w.chip.title).toBe("Next alarm 08:00. Open alarms");
    expect(c.w.tile.textContent).toBe("Alarm08:00in 1 h 30 min");
    // What the clock is told: today's first ring.
    expect(c.vm.at(-1)).toBe(at(8));
  });

  it("an empty list says how to add one; the editor adds a 07:00 once alarm, marks a bad time, and steps with Up", async () => {
    const c = alarms({ alarms: [], seen: true });
    await c.v.settle();
    expect(c.w.widget.textContent).toContain("No alarms yet. Press + to add one.");
    expect(c.w.chip.textContent).toBe("No alarm");
    c.q<HTMLButtonElement>(".aladd").click();
    expect(c.q("h2").textContent).toBe("New alarm");
    const time = c.q<HTMLInputElement>(".altimef");
    expect(time.value).toBe("07:00");
    time.value = "7:75";
    time.dispatchEvent(new Event("input"));
    c.q<HTMLButtonElement>(".alsave").click();
    expect(c.q(".altimef").getAttribute("aria-invalid")).toBe("true");
    const t2 = c.q<HTMLInputElement>(".altimef");
    t2.value = "6:45";
    t2.dispatchEvent(new Event("input"));
    t2.setSelectionRange(0, 0);
    t2.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowUp" }));
    expect(t2.value).toBe("07:45");
    c.q<HTMLButtonElement>('[data-rep="days"]').click();
    // Days with no day picks today (a Monday).
    expect(c.q('.alday[aria-label="Monday"]').getAttribute("aria-pressed")).toBe("true");
    c.q<HTMLInputElement>(".allabelf").dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
    await c.v.settle();
    expect(c.file().alarms).toEqual([
      expect.objectContaining({ h: 7, m: 45, on: true, rep: "days", days: [1], done: at(6, 30) }),
    ]);
    expect(c.w.widget.dataset.face).toBe("list");
  });

  it("rings whatever the layout holds: sound, live item, top-alarm to the other windows; Stop ends it", async () => {
    const c = alarms({ alarms: [alarm("a", 7, 0, { label: "Wake" })], seen: true }, { start: at(6, 59), config: {} });
    await c.v.settle();
    await c.to(at(7, 0) + 100);
    expect(c.sent).toEqual([["top-alarm", { ids: ["a"], at: at(7) }]]);
    expect(c.status.items).toEqual(["Alarm: Wake, 07:00"]);
    expect(c.w.widget.dataset.face).toBe("ringing");
    expect(c.q(".alsnooze").getAttribute("aria-label")).toBe("Snooze for 5 minutes");
    c.q<HTMLButtonElement>(".alstop").click();
    expect(c.sent.at(-1)).toEqual(["top-alarm", null]);
    expect(c.v.calls.filter(([n]) => n === "alarm_sound").map(([, a]) => a.on)).toEqual([false, true, false]);
    expect(c.file().alarms[0]).toMatchObject({ on: false });
  });

  it("another window shows the ring it is told of, without sound", async () => {
    const c = alarms({ alarms: [alarm("a", 7, 0, { label: "Wake" })], seen: true }, { main: false });
    await c.v.settle();
    c.v.emit("top-alarm", { ids: ["a"], at: at(7) });
    expect(c.q(".alringing").textContent).toBe("Wake");
    c.v.emit("top-alarm", "nonsense");
    expect(c.w.widget.dataset.face).toBe("list");
    expect(c.v.names()).not.toContain("alarm_sound");
  });

  it("a failed save announces once, shows Alarms not saved with Retry, and a damaged file is never written back", async () => {
    const c = alarms({ alarms: [alarm("a", 7)], seen: true });
    await c.v.settle();
    c.v.answer("alarms_save", new Error("read-only"));
    c.q<HTMLButtonElement>(".alswitch").click();
    await c.v.settle();
    expect(c.v.said.filter((s) => s === "Alarms not saved. Retry in Alarms.")).toHaveLength(1);
    expect(c.q(".alfail").textContent).toBe("Alarms not saved.Retry");
    let saved = "";
    c.v.answer("alarms_save", (a: Record<string, unknown>) => void (saved = a.text as string));
    c.q<HTMLButtonElement>(".alretry").click();
    await c.v.settle();
    expect(JSON.parse(saved).alarms[0]).toMatchObject({ on: false });
    expect(c.w.widget.querySelector(".alfail")).toBeNull();

    // A damaged file reads as no alarms and is not rewritten by reading it; one that cannot
    // be read takes no change at all.
    const d = alarms("{broken", { config: views("list") });
    await d.v.settle();
    expect(d.ring.list()).toEqual([]);
    const e = alarms({ alarms: [] }, { unreadable: true });
    await e.v.settle();
    e.ring.change([alarm("x", 9) as never]);
    await e.v.settle();
    expect([...d.v.names(), ...e.v.names()]).not.toContain("alarms_save");
    expect(e.v.calls).toContainEqual(["log", { msg: "alarms: io" }]);
  });
});
