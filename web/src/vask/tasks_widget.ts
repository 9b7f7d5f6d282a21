// The tasks widget and chip of the open vask. The widget (the list view, in the cards row)
// shows the open tasks in order, as many rows as its height holds, with a tick each; the rest
// as "+N". The chip shows the number of open tasks. Both open the tasks card and redraw each
// time the list is read. A tick marks the row at once, ignores further ticks for 650 ms, and
// saves the list read afresh with that task done.
import { view_shown, widgets_of } from "../shared/models/widgets";
import type { VaskContext, VaskModule } from "./context";
import { button, el } from "./dom";
import type { TaskReminders } from "./task_reminders";
import { due_text } from "./tasks_card";
import { is_late, read_tasks, task_order, type Task } from "./tasks";

const ROW_HEIGHT = 26;
const TICK_HOLD_MS = 650;

/** The rows a widget of `height` pixels holds (inner margin `margin`). */
export function rows_that_fit(height: number, margin = 8): number {
  return Math.max(1, Math.floor((height - 2 * margin + 2) / ROW_HEIGHT));
}

export interface TasksWidget extends VaskModule {
  card: HTMLElement;
  chip: HTMLButtonElement;
}

export function mount_tasks_widget(
  ctx: VaskContext,
  parts: { cards: HTMLElement; chips: HTMLElement },
  reminders: TaskReminders,
  open_card: () => void,
  wall: () => number = () => Date.now(),
  height?: () => number,
): TasksWidget {
  const card = el("section", "card tkw");
  card.dataset.region = "tasksw";
  card.dataset.view = "tasks/large/list";
  card.hidden = true;
  card.setAttribute("aria-label", "Tasks");
  const rows = el("ul", "tkwlist");
  const foot = el("div", "tkwfoot");
  const head = el("div", "tkwhead");
  head.append(el("h2", "ctitle", "Tasks"), foot);
  card.append(head, rows);
  parts.cards.append(card);

  const chip = el("button", "chip tkchip");
  chip.dataset.view = "tasks/large/chip";
  chip.type = "button";
  chip.hidden = true;
  parts.chips.append(chip);
  chip.addEventListener("click", open_card);

  let list: Task[] = [];
  let held = false;

  const layout = () => widgets_of({ ...ctx.config() });
  /** How many rows the widget holds now (its title and foot take their own room). */
  const room = () => {
    const margin = parseFloat(getComputedStyle(card).paddingTop) || 8;
    const h = height ? height() : card.clientHeight - head.offsetHeight;
    return rows_that_fit(h, margin);
  };

  function draw(): void {
    if (held) return;
    const open = task_order(list).filter((t) => t.done === undefined);
    const n = open.length;
    chip.hidden = !view_shown(layout(), "tasks", "large", "chip") || n === 0;
    chip.textContent = String(n);
    const label = `${n} open task${n === 1 ? "" : "s"}`;
    chip.setAttribute("aria-label", label);
    chip.title = label;

    const was_hidden = card.hidden;
    card.hidden = !view_shown(layout(), "tasks", "large", "list");
    const now = wall();
    const shown = open.slice(0, room());
    rows.replaceChildren(...shown.map((t) => row(t, now)));
    if (n === 0) rows.append(el("li", "empty", "Nothing to do"));
    const more = n - shown.length;
    const parts_of_foot: HTMLElement[] = [];
    if (more > 0) {
      const b = button("tkwmore", `Open the Tasks card, ${more} more`);
      b.title = "Open the Tasks card";
      b.textContent = `+${more}`;
      b.addEventListener("click", open_card);
      parts_of_foot.push(b);
    }
    const add = button("tkwadd", "Add a task");
    add.textContent = "+";
    add.addEventListener("click", open_card);
    parts_of_foot.push(add);
    foot.replaceChildren(...parts_of_foot);
    if (was_hidden !== card.hidden) ctx.lay_out();
  }

  function row(t: Task, now: number): HTMLLIElement {
    const li = el("li", "tkwrow");
    const tick = el("input", "tktick");
    tick.type = "checkbox";
    tick.title = "Mark as done";
    tick.setAttribute("aria-label", `Mark done: ${t.title}`);
    tick.addEventListener("click", (e) => {
      if (held) {
        e.preventDefault();
        return;
      }
      li.classList.add("done");
      held = true;
      ctx.later(() => {
        held = false;
        draw();
      }, TICK_HOLD_MS);
      void tick_off(t.id);
    });
    const title = el("span", "tkwtitle", t.title);
    title.title = t.title;
    li.append(tick, title);
    if (t.due !== undefined)
      li.append(
        el("span", is_late(t, now) ? "tkwhen late" : "tkwhen", due_text(t.due, now, ctx.config().clock24 === true)),
      );
    return li;
  }

  async function tick_off(id: string): Promise<void> {
    let fresh: Task[];
    try {
      fresh = read_tasks(await ctx.call("tasks_load"));
    } catch (e) {
      void ctx.call("log", { msg: `tasks tick: ${String(e)}` }).catch(() => {});
      return;
    }
    const at = wall();
    list = fresh.map((x) => (x.id === id ? { ...x, done: at } : x));
    if (!(await reminders.saver.save(list))) void ctx.call("log", { msg: "tasks tick: not saved" }).catch(() => {});
  }

  reminders.follow((l) => {
    list = l;
    draw();
  });
  if (typeof ResizeObserver === "function") new ResizeObserver(() => draw()).observe(card);

  return { card, chip, on_config: () => draw() };
}
