import { describe, expect, it } from "vitest";
import { mount_alarm_ring } from "./alarm_ring";
import { fake_vask } from "./test_context";

const at = (h: number, m = 0) => new Date(2026, 11, 14, h, m).getTime();
const seven = { id: "a1", h: 7, m: 0, label: "Wake", on: true, rep: "daily", days: [], done: 0, snz: 0 };

function alarms(start: number, alarm: Record<string, unknown> = seven, layout: unknown[] = []) {
  let file = JSON.stringify({ alarms: [alarm], seen: true });
  // The layout holds no alarm widget: the alarms ring all the same.
  const v = fake_vask({ config: { topWidgets: layout } });
  v.answer("alarms_load", () => file);
  v.answer("alarms_save", (a: Record<string, unknown>) => void (file = a.text as string));
  // The wall clock moves with the page's clock; a jump moves it alone.
  let jump = start - v.ctx.now();
  const wall = () => v.ctx.now() + jump;
  const r = mount_alarm_ring(v.ctx, wall);
  r.on_config?.({});
  return {
    v,
    r,
    file: () => JSON.parse(file),
    sound: () => v.calls.filter(([n]) => n === "alarm_sound").map(([, a]) => a.on),
    to: (t: number) => v.advance(t - wall()),
    jump: (t: number) => void (jump = t - v.ctx.now()),
  };
}

describe("alarms ringing", () => {
  it("a jump from 06:55 to 07:30 reports the 07:00 alarm missed and does not ring", async () => {
    const c = alarms(at(6, 55), { ...seven, done: at(6, 50) });
    await c.v.settle();
    c.jump(at(7, 30));
    c.v.emit("alarms", null);
    await c.v.settle();
    expect(c.v.said).toContain("Missed alarm: Wake, 07:00");
    expect(c.sound()).toEqual([false]);
    expect(c.r.ringing()).toBeNull();
  });

  it("rings at its time with the looping sound, snoozes to 5 minutes later, and an unanswered ring is missed after a minute", async () => {
    const c = alarms(at(6, 59), { ...seven, done: at(6, 50) });
    await c.v.settle();
    await c.to(at(7, 0) + 100);
    expect(c.r.ringing()).toEqual(["a1"]);
    expect(c.sound()).toEqual([false, true]);
    expect(c.v.held.get("alarm")).toMatchObject({ kind: "alarm", text: "Wake now", action: "Stop" });
    c.r.snooze();
    await c.v.settle();
    expect(c.sound()).toEqual([false, true, false]);
    expect(c.file().alarms[0].snz).toBe(at(7, 5) + 100);
    await c.to(at(7, 5) + 200);
    expect(c.sound().at(-1)).toBe(true);
    expect(c.r.ringing()).toEqual(["a1"]);
    await c.to(at(7, 6) + 300);
    expect(c.v.said.at(-1)).toBe("Missed alarm: Wake, 07:00");
    expect(c.r.ringing()).toBeNull();
    expect(c.sound().at(-1)).toBe(false);
    expect(c.v.held.has("alarm")).toBe(false);
  });

  it("reads a damaged file as no alarms", async () => {
    const c = alarms(at(7, 0));
    await c.v.settle();
    c.v.answer("alarms_load", "{broken");
    c.v.emit("alarms", null);
    await c.v.settle();
    expect(c.r.next_at()).toBe(0);
  });
});

describe("alarms in a second vask window", () => {
  /** The main window and a second one, on one event bus that reaches the sender too. */
  function two_windows(start: number) {
    let file = JSON.stringify({ alarms: [{ ...seven, done: at(6, 50) }], seen: true });
    const main = fake_vask({ config: { topWidgets: [] } });
    const other = fake_vask({ config: { topWidgets: [] }, main: false });
    const wall = () => main.ctx.now() + (start - 1_000_000);
    const broadcast = (n: string, p: unknown) =>
      // Delivered after the sender's own work, as events between pages are.
      void queueMicrotask(() => {
        main.emit(n, p);
        other.emit(n, p);
      });
    for (const v of [main, other]) {
      v.answer("alarms_load", () => file);
      v.answer("alarms_save", (a: Record<string, unknown>) => {
        file = a.text as string;
        // The other windows hear that the file changed.
        queueMicrotask(() => (v === main ? other : main).emit("alarms", null));
      });
    }
    const r = mount_alarm_ring(main.ctx, wall, { broadcast });
    const r2 = mount_alarm_ring(other.ctx, wall, { broadcast });
    r.on_config?.({});
    r2.on_config?.({});
    const sound = (v: typeof main) => v.calls.filter(([n]) => n === "alarm_sound").map(([, a]) => a.on);
    return { main, other, r, r2, sound, file: () => JSON.parse(file), to: (t: number) => main.advance(t - wall()) };
  }

  it("Stop in the second window ends the main window's ring and its sound", async () => {
    const c = two_windows(at(6, 59));
    await c.main.settle();
    await c.to(at(7, 0) + 100);
    await c.other.settle();
    expect(c.r2.ringing()).toEqual(["a1"]);
    expect(c.other.held.get("alarm")).toMatchObject({ text: "Wake now", action: "Stop" });
    c.other.actions.get(c.other.held.get("alarm")!.id)!();
    await c.main.settle();
    expect(c.r.ringing()).toBeNull();
    expect(c.main.held.has("alarm")).toBe(false);
    expect(c.sound(c.other)).toEqual([false]);
    // No missed report follows a ring that was answered.
    await c.to(at(7, 2));
    expect(c.main.said).not.toContain("Missed alarm: Wake, 07:00");
  });

  it("Snooze in the second window stops the ring and the main window rings again 5 minutes later", async () => {
    const c = two_windows(at(6, 59));
    await c.main.settle();
    await c.to(at(7, 0) + 100);
    await c.other.settle();
    c.r2.snooze();
    await c.main.settle();
    await c.other.settle();
    expect(c.r.ringing()).toBeNull();
    expect(c.file().alarms[0].snz).toBe(at(7, 5) + 100);
    await c.to(at(7, 5) + 200);
    expect(c.r.ringing()).toEqual(["a1"]);
    expect(c.sound(c.main).at(-1)).toBe(true);
  });
});
