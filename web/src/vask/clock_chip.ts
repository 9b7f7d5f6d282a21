// The clock: the closed face's day and time, and the header's clock chip (time, day and the
// week strip). The chip opens or closes the month card; a press on the closed face's day or
// time opens the vask with the month card. Redrawn on each minute boundary and on `resumed`.
import type { ClosedItems } from "./closed_items";
import { clock_text, day_text, next_redraw_ms, week_strip } from "./clock";
import type { VaskContext, VaskModule } from "./context";
import { button, el } from "./dom";

export interface ClockChip extends VaskModule {
  chip: HTMLButtonElement;
  tick(): void;
}

export function mount_clock(
  ctx: VaskContext,
  chips: HTMLElement,
  items: ClosedItems,
  month: {
    /** The chip was pressed: the month card opens, or closes when it is open. */
    toggle(): void;
    /** The closed face's day or time was pressed: the vask opens with the month card. */
    open(): void;
  },
  at: () => Date = () => new Date(),
): ClockChip {
  const chip = button("chip clock", "Calendar");
  chip.dataset.view = "clock/large/time clock/large/weeks clock/large/day";
  const c_time = el("span", "ctime");
  const c_day = el("span", "cday");
  const c_week = el("span", "cweek");
  chip.append(c_time, c_day, c_week);
  chips.append(chip);
  chip.addEventListener("click", () => month.toggle());

  const draw = () => {
    const now = at();
    const h24 = ctx.config().clock24 === true;
    c_time.textContent = clock_text(now, h24);
    c_day.textContent = day_text(now);
    c_week.replaceChildren(
      ...week_strip(now).map((d) => {
        const s = el("span", d.today ? "wd today" : "wd");
        s.append(el("i", "", d.day), el("b", "", String(d.date)));
        return s;
      }),
    );
  };
  items.register("clock", (span) => {
    const now = at();
    span.replaceChildren(
      el("span", "tday", day_text(now)),
      el("span", "ttime", clock_text(now, ctx.config().clock24 === true)),
    );
    // The press goes on to the face, which opens the vask (already open by then).
    span.onclick = () => month.open();
  });

  let cancel: (() => void) | null = null;
  const tick = () => {
    cancel?.();
    draw();
    items.redraw("clock");
    ctx.lay_out();
    cancel = ctx.later(tick, next_redraw_ms(at()));
  };
  if (ctx.is_main) ctx.listen("resumed", tick);
  return { chip, tick, on_config: tick };
}
