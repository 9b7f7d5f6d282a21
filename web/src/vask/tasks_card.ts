// The tasks card: the day's list in its order, adding (a time at the end of the title, or the
// time field, sets the reminder), ticking, deleting and editing in place. Every change saves
// the whole list through the shared saver (one save at a time, retried); while saves fail the
// card shows the notice's line with "Open folder". Tasks ticked off on an earlier day are
// dropped when the list loads.
import { clock_text } from "./clock";
import type { VaskContext } from "./context";
import { button, el } from "./dom";
import type { TaskReminders } from "./task_reminders";
import { TITLE_MAX, at_minutes, is_late, new_task, read_tasks, split_time, task_order, type Task } from "./tasks";

export interface TasksCard {
  /** The card was opened: draws into `body` and loads the list. */
  open_card(body: HTMLElement): void;
}

const same_day = (a: number, b: number) => new Date(a).toDateString() === new Date(b).toDateString();

/** A due as the vask's clock shows it, with the short weekday when it is not today. */
export function due_text(due: number, now: number, clock24: boolean): string {
  const d = new Date(due);
  const time = clock_text(d, clock24);
  return same_day(due, now) ? time : `${d.toLocaleDateString("en-GB", { weekday: "short" })} ${time}`;
}

export function mount_tasks_card(
  ctx: VaskContext,
  reminders: TaskReminders,
  wall: () => number = () => Date.now(),
): TasksCard {
  const date = el("p", "tkdate");
  const state = el("div", "tkstate");
  state.setAttribute("role", "status");
  const state_text = el("span", "tkstext");
  const open_folder = el("button", "tkfolder", "Open folder");
  open_folder.type = "button";
  state.append(state_text, open_folder);
  state.hidden = true;
  const empty = el(
    "p",
    "empty tkempty",
    "A short list for today, with ticks. Give a task a time and Larkspan tells you when it is due.",
  );
  const rows = el("ul", "tklist");
  rows.setAttribute("aria-label", "Tasks");
  const adder = el("div", "tkadd");
  const field = el("input", "tknew");
  field.type = "text";
  field.maxLength = TITLE_MAX;
  field.placeholder = "Add task";
  field.setAttribute("aria-label", "New task. A time at the end, such as 18:00, sets a reminder.");
  const time_field = el("input", "tktime");
  time_field.type = "text";
  time_field.maxLength = 8;
  time_field.placeholder = "Time";
  time_field.setAttribute("aria-label", "Reminder time, optional");
  const add = button("tkaddb", "Add task");
  add.textContent = "+";
  adder.append(field, time_field, add);

  /** The list as last read or changed; null until a load succeeded (nothing is written before). */
  let list: Task[] | null = null;
  let editing: string | null = null;

  const clock24 = () => ctx.config().clock24 === true;

  async function load(): Promise<void> {
    if (reminders.saver.pending()) return;
    let read: Task[];
    try {
      read = read_tasks(await ctx.call("tasks_load"));
    } catch (e) {
      void ctx.call("log", { msg: `tasks: ${String(e)}` }).catch(() => {});
      return draw();
    }
    if (reminders.saver.pending() || editing !== null) return;
    const now = wall();
    const kept = read.filter((t) => t.done === undefined || same_day(t.done, now));
    list = kept;
    if (kept.length !== read.length) change(kept);
    else draw();
  }

  function change(next: Task[]): void {
    list = next;
    draw();
    void reminders.saver.save(next);
  }

  function draw_state(): void {
    const failed = reminders.saver.failed();
    state.hidden = !failed;
    const line = reminders.saver.notice()?.line;
    state_text.textContent =
      typeof line === "string" && line !== ""
        ? line
        : "Tasks could not be saved. The disk may be full, or the folder is read-only.";
  }

  function row(t: Task, now: number): HTMLLIElement {
    const li = el("li", t.done !== undefined ? "tkrow done" : "tkrow");
    li.dataset.id = t.id;
    const time = t.due !== undefined ? due_text(t.due, now, clock24()) : "";
    const tick = el("input", "tktick");
    tick.type = "checkbox";
    tick.checked = t.done !== undefined;
    tick.setAttribute("aria-label", time ? `${t.title}, ${time}` : t.title);
    tick.title = t.done !== undefined ? "Mark as not done" : "Mark as done";
    tick.addEventListener("change", () => {
      if (!list) return;
      const at = wall();
      change(
        list.map((x) => {
          if (x.id !== t.id) return x;
          const y = { ...x };
          if (tick.checked) y.done = at;
          else delete y.done;
          return y;
        }),
      );
      rows.querySelector<HTMLElement>(`[data-id="${CSS.escape(t.id)}"] .tktick`)?.focus();
    });
    li.append(tick);
    if (editing === t.id) li.append(editor(t));
    else {
      const title = el("button", "tktitle", t.title);
      title.type = "button";
      title.title = "Click to edit";
      title.addEventListener("click", () => {
        editing = t.id;
        draw();
        rows.querySelector<HTMLInputElement>(".tkedit")?.focus();
      });
      li.append(title);
    }
    if (time) {
      const late = is_late(t, now);
      const when = el("span", late ? "tkwhen late" : "tkwhen", time);
      if (late) when.title = "Overdue";
      li.append(when);
    }
    const del = button("tkdel", `Delete ${t.title}`);
    del.title = "Delete";
    del.textContent = "×";
    del.addEventListener("click", () => remove(t.id));
    li.append(del);
    li.addEventListener("keydown", (e) => {
      if (e.key === "Delete" && !(e.target instanceof HTMLInputElement && e.target.type === "text")) {
        e.preventDefault();
        remove(t.id);
      }
    });
    return li;
  }

  function editor(t: Task): HTMLInputElement {
    const f = el("input", "tkedit");
    f.type = "text";
    f.maxLength = TITLE_MAX;
    f.setAttribute("aria-label", "Edit task. A time at the end, such as 18:00, sets the reminder.");
    f.value = t.due !== undefined ? `${t.title} ${clock_text(new Date(t.due), true)}` : t.title;
    let over = false;
    const finish = (commit: boolean) => {
      if (over) return;
      over = true;
      editing = null;
      if (commit) commit_edit(t.id, f.value);
      else draw();
      rows.querySelector<HTMLElement>(`[data-id="${CSS.escape(t.id)}"] .tktitle`)?.focus();
    };
    f.addEventListener("keydown", (e) => {
      if (e.key === "Enter") finish(true);
      else if (e.key === "Escape") {
        e.stopPropagation();
        finish(false);
      }
    });
    f.addEventListener("blur", () => finish(true));
    return f;
  }

  function commit_edit(id: string, text: string): void {
    if (!list) return draw();
    const typed = split_time(text);
    const title = Array.from((typed?.title ?? text).trim().replace(/\s+/g, " "))
      .slice(0, TITLE_MAX)
      .join("");
    const old = list.find((x) => x.id === id);
    if (!old || title === "") return draw();
    const now = wall();
    const next: Task = { ...old, title };
    if (typed) {
      next.due = at_minutes(old.due ?? now, typed.minutes);
      if (next.due !== old.due) {
        if (next.due <= now) next.fired = true;
        else delete next.fired;
      }
    } else {
      delete next.due;
      delete next.fired;
    }
    change(list.map((x) => (x.id === id ? next : x)));
  }

  function remove(id: string): void {
    if (!list) return;
    const order = task_order(list);
    const at = order.findIndex((x) => x.id === id);
    const neighbour = order[at + 1] ?? order[at - 1];
    change(list.filter((x) => x.id !== id));
    const to = neighbour ? rows.querySelector<HTMLElement>(`[data-id="${CSS.escape(neighbour.id)}"] .tktick`) : null;
    (to ?? field).focus();
  }

  function add_task(): void {
    if (!list) return;
    const t = new_task(field.value, wall(), time_field.value);
    if (!t) return;
    field.value = "";
    time_field.value = "";
    change([...list, t]);
    ctx.say(`Task added: ${t.title}`);
    rows.lastElementChild?.scrollIntoView?.({ block: "nearest" });
  }

  function draw(): void {
    // Drawn only while the card is in the page.
    if (!date.isConnected) return;
    const now = wall();
    date.textContent = new Date(now).toLocaleDateString("en-GB", { weekday: "long", day: "numeric", month: "long" });
    draw_state();
    const order = list ? task_order(list) : [];
    empty.hidden = order.length > 0;
    empty.textContent = list
      ? "A short list for today, with ticks. Give a task a time and Larkspan tells you when it is due."
      : "Tasks could not be read.";
    rows.replaceChildren(...order.map((t) => row(t, now)));
    field.disabled = time_field.disabled = add.disabled = list === null;
    ctx.lay_out();
  }

  field.addEventListener("keydown", (e) => {
    if (e.key === "Enter") add_task();
  });
  time_field.addEventListener("keydown", (e) => {
    if (e.key === "Enter") add_task();
  });
  adder.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && (field.value !== "" || time_field.value !== "")) {
      e.stopPropagation();
      field.value = "";
      time_field.value = "";
    }
  });
  add.addEventListener("click", add_task);
  open_folder.addEventListener("click", () => void ctx.call("open_data_folder").catch(() => {}));
  reminders.saver.follow(() => draw_state());
  ctx.listen("tasks", () => {
    if (date.isConnected) void load();
  });

  return {
    open_card(body) {
      editing = null;
      body.replaceChildren(date, state, empty, rows, adder);
      draw();
      void load();
    },
  };
}
