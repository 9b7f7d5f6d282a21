// Tasks in the vask outside their card: the closed chip with the number of open tasks, and in
// the main window the reminders: at a task's due an announcement, a "task" message and one
// chime, and the task saved as fired; 5 to 15 minutes after the due the message turns into its
// overdue form. Saves of the list go one at a time; a failed one is tried again after 30, 120
// and then every 300 seconds.
import { make_message } from "../shared/models/messages";
import type { ClosedItems } from "./closed_items";
import type { VaskContext, VaskModule } from "./context";
import type { LiveItems } from "./live_items";
import { record } from "./dom";
import { cut_name } from "./downloads";
import { is_due, read_tasks, type Task } from "./tasks";

const MIN = 60_000;
const TIMER_MAX = 2_147_483_647;
const RETRY_S = [30, 120, 300];

export interface TaskSaver {
  /** Saves the whole list (the last one given wins); resolves once it is on disk or failed. */
  save(list: Task[]): Promise<boolean>;
  pending(): boolean;
  failed(): boolean;
  /** `fn` runs after every save, good or failed. */
  follow(fn: () => void): void;
  /** While saves fail: the notice `status_flag` answered (null until it answers). */
  notice(): Record<string, unknown> | null;
}

export function task_saver(ctx: VaskContext): TaskSaver {
  const followers: Array<() => void> = [];
  const changed = () => followers.forEach((fn) => fn());
  let next: Task[] | null = null;
  let running = false;
  let failures = 0;
  let retry: (() => void) | null = null;
  let ok = true;
  let notice: Record<string, unknown> | null = null;
  async function run(): Promise<boolean> {
    if (running) return ok;
    running = true;
    while (next) {
      const list = next;
      next = null;
      try {
        await ctx.call("tasks_save", { text: JSON.stringify(list) });
        if (failures > 0) void ctx.call("status_clear", { code: "save_failed" }).catch(() => {});
        failures = 0;
        notice = null;
        ok = true;
      } catch (e) {
        void ctx.call("log", { msg: `tasks save: ${String(e)}` }).catch(() => {});
        failures += 1;
        ok = false;
        if (failures === 1)
          notice = record(await ctx.call("status_flag", { code: "save_failed", detail: "Tasks" }).catch(() => null));
        if (!next) next = list;
        retry?.();
        retry = ctx.later(() => void run(), RETRY_S[Math.min(failures, RETRY_S.length) - 1]! * 1000);
        break;
      }
    }
    running = false;
    changed();
    return ok;
  }
  return {
    save(list) {
      next = list;
      return run();
    },
    pending: () => running || next !== null,
    failed: () => failures > 0,
    follow: (fn) => void followers.push(fn),
    notice: () => notice,
  };
}

export interface TaskReminders extends VaskModule {
  open_count(): number;
  saver: TaskSaver;
  check(): Promise<void>;
  /** `fn` gets the list each time it is read. */
  follow(fn: (list: Task[]) => void): void;
}

export function mount_task_reminders(
  ctx: VaskContext,
  items: ClosedItems,
  wall: () => number = () => Date.now(),
  live?: LiveItems,
): TaskReminders {
  const followers: Array<(list: Task[]) => void> = [];
  let open = 0;
  let timer: (() => void) | null = null;
  let timer_at = Infinity;
  let started = false;
  const saver = task_saver(ctx);
  // A save of this window: read the list again (chip, widget, reminders).
  saver.follow(() => {
    if (!saver.failed() && !saver.pending()) void check();
  });

  items.register("tasks", (span) => {
    span.textContent = open > 0 ? String(open) : "";
    const label = `${open} open task${open === 1 ? "" : "s"}`;
    span.title = label;
    span.setAttribute("aria-label", label);
  });

  const page_until = (ms: number) => ctx.now() + (ms - wall());

  async function check(): Promise<void> {
    // A change is on its way to the disk: its save reads the list again afterwards.
    if (saver.pending()) return;
    let list: Task[];
    try {
      list = read_tasks(await ctx.call("tasks_load"));
    } catch (e) {
      void ctx.call("log", { msg: `tasks: ${String(e)}` }).catch(() => {});
      list = [];
    }
    const now = wall();
    open = list.filter((t) => t.done === undefined).length;
    items.redraw("tasks");
    for (const fn of followers) fn(list);
    if (!ctx.is_main) return;
    const due = list.filter((t) => is_due(t, now));
    if (due.length > 0) {
      for (const t of due) {
        if (ctx.is_open() && open > 0) ctx.say(`Reminder: ${t.title}`);
        live?.add(`tk|${t.id}`, `Reminder: ${t.title}`, now);
        ctx.messages.post(
          make_message("task", {
            id: `tk|${t.id}|due`,
            text: `Due: ${cut_name(t.title, 22)}`,
            until: page_until(t.due! + 15 * MIN),
            valid: () => open_ids.has(t.id),
          }),
        );
      }
      void ctx.call("chime", {}).catch(() => {});
      const ids = new Set(due.map((t) => t.id));
      void saver.save(list.map((t) => (ids.has(t.id) ? { ...t, fired: true as const } : t)));
    }
    open_ids = new Set(list.filter((t) => t.done === undefined).map((t) => t.id));
    for (const t of list) {
      if (t.done !== undefined || !t.fired || t.due === undefined) continue;
      const past = now - t.due;
      if (past >= 5 * MIN && past <= 15 * MIN)
        ctx.messages.post(
          make_message("task", {
            id: `tk|${t.id}|due`,
            text: `Overdue: ${cut_name(t.title, 20)}`,
            until: page_until(t.due + 15 * MIN),
            valid: () => open_ids.has(t.id),
          }),
        );
    }
    const next = list
      .filter((t) => t.done === undefined && !t.fired && t.due !== undefined && t.due > now)
      .reduce((m, t) => Math.min(m, t.due!), Infinity);
    timer?.();
    timer = null;
    timer_at = next;
    if (next !== Infinity) timer = ctx.later(() => void check(), Math.min(TIMER_MAX, Math.max(1000, next - now)));
  }
  let open_ids = new Set<string>();

  function every_minute(): void {
    ctx.later(() => {
      every_minute();
      // Overdue forms need a look every minute; the reminder timer covers the rest.
      if (open_ids.size > 0 || wall() >= timer_at) void check();
    }, MIN);
  }
  ctx.listen("tasks", () => void check());

  return {
    open_count: () => open,
    saver,
    check,
    follow: (fn) => void followers.push(fn),
    on_config() {
      if (started) return;
      started = true;
      void check();
      if (ctx.is_main) every_minute();
    },
  };
}
