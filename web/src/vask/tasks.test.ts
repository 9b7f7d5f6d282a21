import { describe, expect, it } from "vitest";
import { ClosedItems } from "./closed_items";
import { mount_live_items } from "./live_items";
import { mount_task_reminders } from "./task_reminders";
import { new_task, read_tasks, split_time, task_order } from "./tasks";
import { fake_vask } from "./test_context";

const at = (h: number, m = 0) => new Date(2026, 11, 14, h, m).getTime();

describe("tasks", () => {
  it.each([
    ["Call Ana 14:30", { title: "Call Ana", minutes: 14 * 60 + 30 }],
    ["Room 101", null],
    ["pay 7pm", { title: "pay", minutes: 19 * 60 }],
    ["pay  7 PM", { title: "pay", minutes: 19 * 60 }],
    ["lunch 12 am", { title: "lunch", minutes: 0 }],
    ["post 9.05", { title: "post", minutes: 9 * 60 + 5 }],
    ["meet 25:00", null],
    ["meet 10:60", null],
    ["meet 13pm", null],
    ["14:30", null],
  ])("%j", (text, out) => expect(split_time(text)).toEqual(out));

  it("a new task takes the time at its title's end as today's due; a past one is fired already", () => {
    expect(new_task("Call Ana 14:30", at(9))).toMatchObject({ title: "Call Ana", due: at(14, 30) });
    expect(new_task("Call Ana 14:30", at(9))!.fired).toBeUndefined();
    expect(new_task("Room 101", at(9))).toMatchObject({ title: "Room 101" });
    expect(new_task("Call Ana 08:00", at(9))).toMatchObject({ fired: true });
    expect(new_task("   ", at(9))).toBeNull();
  });

  it("reads what it can of a damaged list, in its order", () => {
    const list = read_tasks(
      JSON.stringify([
        { id: "a", title: "done", at: 1, done: 5 },
        { id: "b", title: "later", at: 2, due: 20 },
        { id: "b", title: "again" },
        { id: 3, title: "bad id" },
        { id: "c", title: "  " },
        "x",
        { id: "d", title: "soon", at: "x", due: 10, fired: "yes" },
        { id: "e", title: "no due", at: 0 },
      ]),
    );
    expect(task_order(list).map((t) => t.id)).toEqual(["d", "b", "e", "a"]);
    expect(list.find((t) => t.id === "d")).toEqual({ id: "d", title: "soon", at: 0, due: 10 });
    expect(read_tasks("{not json")).toEqual([]);
    expect(read_tasks('{"id":"a"}')).toEqual([]);
  });

  it("reminds at the due once (message, chime, saved as fired), then shows the overdue form", async () => {
    let wall = at(14, 29);
    let file = JSON.stringify([{ id: "t1", title: "Call Ana", at: at(9), due: at(14, 30) }]);
    const v = fake_vask();
    v.answer("tasks_load", () => file);
    v.answer("tasks_save", (a: Record<string, unknown>) => void (file = a.text as string));
    const items = new ClosedItems(document.createElement("div"));
    const status = {
      texts: [] as string[],
      set: (_s: string, l: Array<{ text: string }>) => void (status.texts = l.map((x) => x.text)),
    };
    const live = mount_live_items(v.ctx, status, undefined, () => wall);
    v.open = true;
    const r = mount_task_reminders(v.ctx, items, () => wall, live);
    r.on_config?.({});
    await v.settle();
    expect(v.posted).toEqual([]);
    wall = at(14, 30);
    await v.advance(60_000);
    expect(v.posted.map((m) => m.text)).toEqual(["Due: Call Ana"]);
    expect(v.said).toEqual(["Reminder: Call Ana"]);
    expect(status.texts).toEqual(["Reminder: Call Ana"]);
    expect(v.names().filter((n) => n === "chime")).toHaveLength(1);
    expect(JSON.parse(file)[0]).toMatchObject({ fired: true });
    for (let m = 31; m <= 35; m++) {
      wall = at(14, m);
      await v.advance(60_000);
    }
    expect(v.names().filter((n) => n === "chime")).toHaveLength(1);
    expect(v.posted.at(-1)).toMatchObject({ id: "tk|t1|due", text: "Overdue: Call Ana" });
  });

  it("a failed save is tried again after 30 s, then 120 s", async () => {
    const v = fake_vask();
    let fail = true;
    v.answer("tasks_save", () => (fail ? new Error("disk full") : null));
    const r = mount_task_reminders(v.ctx, new ClosedItems(document.createElement("div")));
    void r.saver.save([{ id: "a", title: "x", at: 0 }]);
    await v.advance(29_000);
    expect(v.names().filter((n) => n === "tasks_save")).toHaveLength(1);
    await v.advance(1000);
    expect(v.names().filter((n) => n === "tasks_save")).toHaveLength(2);
    fail = false;
    await v.advance(120_000);
    expect(v.names().filter((n) => n === "tasks_save")).toHaveLength(3);
    expect(v.calls).toContainEqual(["status_clear", { code: "save_failed" }]);
    expect(r.saver.failed()).toBe(false);
  });
});
