// The timer widget's views, each while the widget list shows it: the closed face's item (the time
// left while a timer runs), the top-row chip (the time left, or "Timer"; a press opens the quick
// timer's picker) and the card layer (the time left, when it ends, and the 5, 10 and 25 minute
// choices). All follow the quick timer. The designer's gallery, where no timer runs, shows a
// sample timer with 12:30 left.
import { view_shown, widgets_of } from "../shared/models/widgets";
import { clock_text } from "./clock";
import type { ClosedItems } from "./closed_items";
import type { VaskContext, VaskModule } from "./context";
import { button, el, view_shell } from "./dom";
import { icon } from "./icons";
import type { QuickTimer } from "./quick_timer";
import { TIMER_CHOICES, time_left_text } from "./timer";

export const SAMPLE_LEFT_MS = 12 * 60_000 + 30_000;

export function mount_timer_widget(
  ctx: VaskContext,
  parts: { chips: HTMLElement; cards: HTMLElement },
  items: ClosedItems,
  timer: QuickTimer,
  wall: () => Date = () => new Date(),
): VaskModule {
  const chip = view_shell("button", "chip tmchip", "timer/large/chip", parts.chips);
  chip.tabIndex = -1;
  chip.addEventListener("click", () => timer.toggle());
  const card = view_shell("section", "card tmw", "timer/large/list", parts.cards);
  card.dataset.region = "timer";
  const left_text = el("div", "tmleft");
  const ends = el("div", "tmends");
  const choices = el("div", "tmchoices");
  for (const m of TIMER_CHOICES) {
    const b = button("tmchoice", `Start a ${m} minute timer`);
    b.textContent = `${m} min`;
    b.addEventListener("click", () => timer.start(m));
    choices.append(b);
  }
  card.append(el("h2", "ctitle", "Timer"), left_text, ends, choices);

  /** The time left of the running timer (the gallery's sample one), or null. */
  const left = (): number | null => {
    const end = timer.end();
    if (end !== null) return Math.max(0, end - ctx.now());
    return ctx.sampled ? SAMPLE_LEFT_MS : null;
  };

  function draw(lay_out: boolean): void {
    const list = widgets_of({ ...ctx.config() });
    const ms = left();
    const text = ms === null ? "" : time_left_text(ms);
    const was = [chip.hidden, card.hidden];
    chip.hidden = !view_shown(list, "timer", "large", "chip");
    chip.replaceChildren(icon("timer"), el("span", "", text || "Timer"));
    const label = ms === null ? "Timer: pick a length" : `Timer: ${text} left`;
    chip.title = label;
    chip.setAttribute("aria-label", label);
    card.hidden = !view_shown(list, "timer", "large", "list");
    left_text.textContent = text || "No timer";
    const end = ms === null ? null : new Date(wall().getTime() + ms);
    ends.textContent = end ? `Ends at ${clock_text(end, ctx.config().clock24 === true)}` : "Pick a length";
    items.redraw("timer");
    if (lay_out || was[0] !== chip.hidden || was[1] !== card.hidden) ctx.lay_out();
  }

  items.register("timer", (span) => {
    const ms = left();
    span.replaceChildren(...(ms === null ? [] : [icon("timer"), el("span", "", time_left_text(ms))]));
    span.title = ms === null ? "" : `Timer: ${time_left_text(ms)} left`;
  });
  // The quick timer lays the page out after each of its changes.
  timer.follow(() => draw(false));
  return { on_config: () => draw(true) };
}
