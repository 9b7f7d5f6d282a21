// "Today in words" (the clock's today view): the short weekday and the date, a greeting (with
// the first word of the user's display name unless `helloName` is off), and the lines that
// tell the day's meetings, the open tasks and the next alarm. A title (or the name) too wide
// for its line is cut to its longest start that fits with "…", its whole text in the tooltip.
// Lines that do not fit are hidden, and a press then grows the card to show them and the whole
// name (Escape, closing the vask or opening a card shrinks it); otherwise a press opens the
// month card.
import { widgets_of, view_shown } from "../shared/models/widgets";
import { MONTH_NAMES as MONTHS, faulty, midnight, weekday_name, weekday_short } from "./calendar";
import type { CalendarView } from "./calendar_view";
import { clock_text } from "./clock";
import type { VaskContext, VaskModule } from "./context";
import { button, el } from "./dom";
import { icon } from "./icons";
import type { TaskReminders } from "./task_reminders";
import type { Task } from "./tasks";
import { cut_to_fit, greeting, hello_name, line_text, today_lines, type TodayLine } from "./today_words";

const LINE_HEIGHT = 19;

/** How many of `n` lines fit under the head in a box of `inner` pixels. */
export function lines_that_fit(n: number, inner: number, head: number, gap: number, line = LINE_HEIGHT): number {
  return Math.min(n, Math.max(1, Math.floor((inner - head - gap - line + 0.5) / line)));
}

export interface TodayWidget extends VaskModule {
  card: HTMLElement;
  /** Shrinks the card back (another card opened). */
  shrink(): void;
}

export function mount_today_widget(
  ctx: VaskContext,
  parent: HTMLElement,
  sources: { calendar: CalendarView; tasks: TaskReminders },
  open_month: () => void,
  wall: () => number = () => Date.now(),
  /** The width of the lines and the inner height of the card (measured by default). */
  box?: () => { w: number; h: number },
  /** A text's width in the face of line `line` (measured on a canvas by default). */
  measure?: (text: string, line: HTMLElement) => number,
): TodayWidget {
  const card = el("section", "card todayw");
  card.dataset.view = "clock/large/today";
  card.dataset.region = "todayw";
  card.hidden = true;
  const body = button("twbody", "Today");
  body.title = "";
  const head = el("div", "twhead");
  const lines = el("div", "twlines");
  body.append(head, lines);
  card.append(body);
  parent.append(card);

  let name = "";
  let asked = false;
  let tasks: Task[] = [];
  let alarm = 0;
  let drawn = "";
  let expanded = false;
  let can_expand = false;
  let hidden_lines = 0;
  let base_height = 0;

  const inner = () => {
    if (box) return box().h;
    const cs = getComputedStyle(body);
    return body.clientHeight - (parseFloat(cs.paddingTop) || 0) - (parseFloat(cs.paddingBottom) || 0);
  };
  const line_width = () => (box ? box().w : lines.clientWidth);
  let canvas: CanvasRenderingContext2D | null | undefined;
  const width = (text: string, line: HTMLElement): number => {
    if (measure) return measure(text, line);
    canvas ??= document.createElement("canvas").getContext("2d");
    if (!canvas) return 0;
    canvas.font = getComputedStyle(line).font || "14px sans-serif";
    return canvas.measureText(text).width;
  };
  const time = (ms: number) => clock_text(new Date(ms), ctx.config().clock24 === true);
  const wanted = () => view_shown(widgets_of({ ...ctx.config() }), "clock", "large", "today");

  function ask_name(): void {
    if (ctx.config().helloName === false) {
      asked = false;
      name = "";
      return;
    }
    if (asked) return;
    asked = true;
    void ctx.call("display_name").then(
      (v) => {
        name = hello_name(v);
        draw();
      },
      () => {},
    );
  }

  function open_tasks(now: number): number | null {
    const list = widgets_of({ ...ctx.config() });
    if (!view_shown(list, "tasks", "large", "list")) return null;
    const end = midnight(new Date(now), 1).getTime();
    return tasks.filter((t) => t.done === undefined && !(t.due !== undefined && t.due >= end)).length;
  }

  function draw(): void {
    const was = card.hidden;
    card.hidden = !wanted();
    if (card.hidden) {
      // Another widget took its place: it comes back at its own height.
      expanded = false;
      if (was !== card.hidden) ctx.lay_out();
      return;
    }
    const now = wall();
    const at = new Date(now);
    const s = sources.calendar.state();
    const t0 = midnight(at).getTime() / 1000;
    const t1 = midnight(at, 1).getTime() / 1000;
    const base = !s || s.stale ? [] : s.day.length > 0 ? s.day : s.today;
    const events = base.filter((e) => e.start < t1 && Math.max(e.end, e.start + 1) > t0);
    const parts: TodayLine[] = [
      greeting(at, name),
      ...today_lines({
        now,
        events,
        configured: s?.configured ?? false,
        faulty: s ? faulty(s) : false,
        tasks: open_tasks(now),
        alarm,
        time,
      }),
    ];
    const texts = parts.map(line_text);
    const w = line_width();
    const key = JSON.stringify([texts, at.toDateString(), expanded, expanded ? 0 : inner(), w]);
    if (key === drawn && was === card.hidden) return;
    drawn = key;
    head.replaceChildren(
      el("span", "twday", weekday_short(at.getDay())),
      el("span", "twdate", `${at.getDate()} ${MONTHS[at.getMonth()]}`),
    );
    let name_cut = false;
    lines.replaceChildren();
    parts.forEach((p, i) => {
      const l = el("span", "twline");
      if (p.glyph) l.append(icon(p.glyph));
      l.append(p.head);
      // In place first, so that its face is measured.
      lines.append(l);
      if (p.value) {
        const v = el("span", "twvalue");
        const room = w - width(p.head, l) - width(p.tail, l);
        const shown = w > 0 ? cut_to_fit(p.value, room, (t) => width(t, l)) : p.value;
        v.textContent = shown;
        if (shown !== p.value) {
          v.title = p.value;
          if (i === 0) name_cut = true;
          // The whole name shows while the card is grown.
          if (i === 0 && expanded) {
            v.textContent = p.value;
            l.classList.add("whole");
          }
        }
        l.append(v);
      }
      l.append(p.tail);
    });
    // The room is measured while the card has its own height; grown, it keeps that count.
    if (!expanded) {
      const h = inner();
      const fit = h > 0 ? lines_that_fit(texts.length, h, head.offsetHeight, 4) : texts.length;
      hidden_lines = texts.length - fit;
      can_expand = hidden_lines > 0 || name_cut;
    }
    const fit = texts.length - hidden_lines;
    [...lines.children].forEach((l, i) => void ((l as HTMLElement).hidden = !expanded && i >= fit));
    card.classList.toggle("expanded", expanded);
    if (!expanded) base_height = card.clientHeight;
    const grow = hidden_lines + (name_cut ? 1 : 0);
    card.style.height = expanded && base_height > 0 ? `${base_height + grow * LINE_HEIGHT}px` : "";
    const date = `${weekday_name(at.getDay())}, ${at.getDate()} ${MONTHS[at.getMonth()]}`;
    const label = `${date}. ${texts.join(" ")}${can_expand ? "" : " Open the calendar."}`;
    body.setAttribute("aria-label", label);
    body.setAttribute("aria-expanded", String(expanded));
    if (!can_expand) body.removeAttribute("aria-expanded");
    ctx.lay_out();
  }

  function shrink(): void {
    if (!expanded) return;
    expanded = false;
    draw();
  }

  body.addEventListener("click", () => {
    if (!can_expand && !expanded) return open_month();
    expanded = !expanded;
    draw();
  });
  card.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && expanded) {
      e.stopPropagation();
      shrink();
    }
  });
  document.addEventListener("vm-alarms", (e) => {
    const d = (e as CustomEvent<unknown>).detail;
    alarm = typeof d === "number" && Number.isFinite(d) ? d : 0;
    draw();
  });
  sources.calendar.follow(draw);
  sources.tasks.follow((list) => {
    tasks = list;
    draw();
  });

  return {
    card,
    shrink,
    on_config() {
      ask_name();
      draw();
    },
    on_open: draw,
    on_close: shrink,
  };
}
