import { describe, expect, it } from "vitest";
import { ClosedItems } from "./closed_items";
import { mount_task_reminders } from "./task_reminders";
import { mount_tasks_card } from "./tasks_card";
import { fake_vask } from "./test_context";

const at = (h: number, m = 0, day = 14) => new Date(2026, 11, day, h, m).getTime();

function tasks_card(stored: unknown, opts: { wall?: number; main?: boolean; unreadable?: boolean } = {}) {
  let file = typeof stored === "string" ? stored : JSON.stringify(stored);
  const v = fake_vask({ main: opts.main ?? false });
  v.answer("tasks_load", () => (opts.unreadable ? new Error("io") : file));
  v.answer("tasks_save", (a: Record<string, unknown>) => void (file = a.text as string));
  const wall = () => opts.wall ?? at(9);
  const reminders = mount_task_reminders(v.ctx, new ClosedItems(document.createElement("div")), wall);
  const card = mount_tasks_card(v.ctx, reminders, wall);
  const body = document.createElement("div");
  document.body.replaceChildren(body);
  card.open_card(body);
  const q = <T extends HTMLElement>(s: string) => body.querySelector<T>(s)!;
  const titles = () => [...body.querySelectorAll(".tkrow .tktitle")].map((b) => b.textContent);
  const add = (text: string, time = "") => {
    q<HTMLInputElement>(".tknew").value = text;
    q<HTMLInputElement>(".tktime").value = time;
    q<HTMLButtonElement>(".tkaddb").click();
  };
  const saves = () => v.calls.filter(([c]) => c === "tasks_save").length;
  return { v, body, q, titles, add, saves, file: () => JSON.parse(file) as Array<Record<string, unknown>> };
}

describe("the tasks card", () => {
  it("adds tasks with a time at the end or in the time field, in the list's order, and announces them", async () => {
    const c = tasks_card([]);
    await c.v.settle();
    expect(c.body.textContent).toContain("A short list for today");
    c.add("Room 101");
    c.add("Call Ana 14:30");
    c.add("pay rent", "7pm");
    expect(c.q<HTMLInputElement>(".tknew").value).toBe("");
    c.add("   ");
    await c.v.settle();
    expect(c.titles()).toEqual(["Call Ana", "pay rent", "Room 101"]);
    expect(c.file().map((t) => [t.title, t.due])).toEqual([
      ["Room 101", undefined],
      ["Call Ana", at(14, 30)],
      ["pay rent", at(19)],
    ]);
    expect(c.v.said).toEqual(["Task added: Room 101", "Task added: Call Ana", "Task added: pay rent"]);
    expect(c.q(".tkrow .tkwhen").textContent).toBe("2:30 PM");
  });

  it("drops tasks ticked off on an earlier day and saves the list without them; a damaged store is not written", async () => {
    const c = tasks_card([
      { id: "a", title: "old", at: 1, done: at(18, 0, 13) },
      { id: "b", title: "today", at: 2, done: at(8) },
      { id: "c", title: "open", at: 3 },
    ]);
    await c.v.settle();
    expect(c.titles()).toEqual(["open", "today"]);
    expect(c.file().map((t) => t.id)).toEqual(["b", "c"]);

    const d = tasks_card("{not json");
    await d.v.settle();
    expect(d.titles()).toEqual([]);
    expect(d.saves()).toBe(0);

    // A load that fails leaves nothing to add to: what could not be read is not overwritten.
    const e = tasks_card([], { unreadable: true });
    await e.v.settle();
    e.add("milk");
    expect(e.body.textContent).toContain("Tasks could not be read.");
    expect(e.saves()).toBe(0);
  });

  it("edits in place: a title without a time removes the reminder, Escape cancels, an empty title changes nothing", async () => {
    const c = tasks_card([{ id: "a", title: "Call Ana", at: 1, due: at(8), fired: true }]);
    await c.v.settle();
    const edit = (text: string, key: string) => {
      c.q<HTMLButtonElement>(".tktitle").click();
      const f = c.q<HTMLInputElement>(".tkedit");
      expect(f.getAttribute("aria-label")).toBe("Edit task. A time at the end, such as 18:00, sets the reminder.");
      f.value = text;
      f.dispatchEvent(new KeyboardEvent("keydown", { key }));
    };
    c.q<HTMLButtonElement>(".tktitle").click();
    expect(c.q<HTMLInputElement>(".tkedit").value).toBe("Call Ana 08:00");
    c.q<HTMLInputElement>(".tkedit").dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    edit("Call Bo 18:00", "Escape");
    edit("   ", "Enter");
    await c.v.settle();
    expect(c.saves()).toBe(0);
    edit("Call Ana 18:00", "Enter");
    await c.v.settle();
    expect(c.file()[0]).toMatchObject({ title: "Call Ana", due: at(18) });
    expect(c.file()[0]!.fired).toBeUndefined();
    edit("Call Ana soon", "Enter");
    await c.v.settle();
    expect(c.file()[0]).toEqual({ id: "a", title: "Call Ana soon", at: 1 });
  });

  it("ticks and deletes; a deleted row hands the focus to its neighbour", async () => {
    const c = tasks_card([
      { id: "a", title: "one", at: 1 },
      { id: "b", title: "two", at: 2 },
    ]);
    await c.v.settle();
    const tick = c.q<HTMLInputElement>('[data-id="a"] .tktick');
    expect(tick.title).toBe("Mark as done");
    tick.checked = true;
    tick.dispatchEvent(new Event("change"));
    await c.v.settle();
    expect(c.file()[0]).toMatchObject({ id: "a", done: at(9) });
    expect(c.titles()).toEqual(["two", "one"]);
    const del = c.q<HTMLButtonElement>('[data-id="b"] .tkdel');
    expect(del.getAttribute("aria-label")).toBe("Delete two");
    del.click();
    await c.v.settle();
    expect(document.activeElement).toBe(c.q('[data-id="a"] .tktick'));
    expect(c.file().map((t) => t.id)).toEqual(["a"]);
  });

  it("a failed save keeps the change, shows the notice's line with Open folder, and retries until it is saved", async () => {
    const c = tasks_card([]);
    await c.v.settle();
    c.v.answer("tasks_save", new Error("disk full"));
    c.v.answer("status_flag", { line: "Tasks were not saved: the disk is full." });
    c.add("milk");
    await c.v.settle();
    expect(c.titles()).toEqual(["milk"]);
    expect(c.q(".tkstate").hidden).toBe(false);
    expect(c.q(".tkstext").textContent).toBe("Tasks were not saved: the disk is full.");
    c.q<HTMLButtonElement>(".tkfolder").click();
    expect(c.v.names()).toContain("open_data_folder");
    expect(c.v.calls).toContainEqual(["log", { msg: "tasks save: disk full" }]);
    let file = "";
    c.v.answer("tasks_save", (a: Record<string, unknown>) => void (file = a.text as string));
    await c.v.advance(30_000);
    expect(JSON.parse(file)[0]).toMatchObject({ title: "milk" });
    expect(c.q(".tkstate").hidden).toBe(true);
  });
});
