import { describe, expect, it } from "vitest";
import { ClosedItems } from "./closed_items";
import { mount_task_reminders } from "./task_reminders";
import { mount_tasks_widget, rows_that_fit } from "./tasks_widget";
import { fake_vask } from "./test_context";

const at = (h: number, m = 0) => new Date(2026, 11, 14, h, m).getTime();
const layout = { topWidgets: [{ id: "tasks", size: "large" }] };

function widget(stored: unknown[], height = 80) {
  let file = JSON.stringify(stored);
  const v = fake_vask({ config: layout, main: false });
  v.answer("tasks_load", () => file);
  v.answer("tasks_save", (a: Record<string, unknown>) => void (file = a.text as string));
  const r = mount_task_reminders(v.ctx, new ClosedItems(document.createElement("div")), () => at(9));
  const parts = { cards: document.createElement("div"), chips: document.createElement("div") };
  let opened = 0;
  const w = mount_tasks_widget(
    v.ctx,
    parts,
    r,
    () => void opened++,
    () => at(9),
    () => height,
  );
  r.on_config?.({});
  w.on_config?.({});
  return { v, w, opened: () => opened, file: () => JSON.parse(file) as Array<Record<string, unknown>> };
}

describe("the tasks widget and chip", () => {
  it.each([
    [0, 1],
    [40, 1],
    [66, 2],
    [92, 3],
  ])("a widget %i px high holds %i rows", (h, n) => expect(rows_that_fit(h)).toBe(n));

  it("shows the open tasks that fit, the rest as +N, and the chip with the open count", async () => {
    const c = widget([
      { id: "a", title: "later", at: 1, due: at(18) },
      { id: "b", title: "late", at: 2, due: at(8) },
      { id: "c", title: "done", at: 3, done: at(8) },
      { id: "d", title: "no time", at: 4 },
    ]);
    await c.v.settle();
    const rows = [...c.w.card.querySelectorAll(".tkwrow")];
    expect(rows.map((r) => r.querySelector(".tkwtitle")!.textContent)).toEqual(["late", "later"]);
    expect(rows[0]!.querySelector(".tkwhen")!.className).toContain("late");
    const more = c.w.card.querySelector<HTMLButtonElement>(".tkwmore")!;
    expect([more.textContent, more.getAttribute("aria-label")]).toEqual(["+1", "Open the Tasks card, 1 more"]);
    expect([c.w.chip.hidden, c.w.chip.textContent, c.w.chip.title]).toEqual([false, "3", "3 open tasks"]);
    more.click();
    c.w.card.querySelector<HTMLButtonElement>(".tkwadd")!.click();
    expect(c.opened()).toBe(2);
  });

  it("with nothing open says so and hides the chip", async () => {
    const c = widget([{ id: "c", title: "done", at: 3, done: at(8) }]);
    await c.v.settle();
    expect(c.w.card.textContent).toContain("Nothing to do");
    expect(c.w.chip.hidden).toBe(true);
  });

  it("a tick marks the row at once, ignores ticks for 650 ms, and saves the fresh list with it done", async () => {
    const c = widget([
      { id: "a", title: "one", at: 1 },
      { id: "b", title: "two", at: 2 },
    ]);
    await c.v.settle();
    const tick = c.w.card.querySelector<HTMLInputElement>(".tktick")!;
    expect(tick.getAttribute("aria-label")).toBe("Mark done: one");
    tick.click();
    expect(tick.closest("li")!.className).toContain("done");
    c.w.card.querySelectorAll<HTMLInputElement>(".tktick")[1]!.click();
    await c.v.settle();
    expect(c.file().map((t) => t.done)).toEqual([at(9), undefined]);
    await c.v.advance(650);
    expect([...c.w.card.querySelectorAll(".tkwtitle")].map((t) => t.textContent)).toEqual(["two"]);
  });
});
