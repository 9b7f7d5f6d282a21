// The plan-reset chip in the header (and the "reset" item on the closed face): the countdown
// until the soonest five-hour plan window of the AI usage cards starts afresh, with the service
// and how much of the window is used in its tooltip. Drawn from the usage card's own readings
// whenever they change, and each minute while a countdown runs; hidden without one, and while the
// reset widget's large size is off. The reset
// widget's tile shows the same countdown with the service and how much of the window is used.
import { has_size, view_shown, widgets_of } from "../shared/models/widgets";
import type { ClosedItems } from "./closed_items";
import type { VaskContext, VaskModule } from "./context";
import { el, tile_lines, view_shell } from "./dom";
import { reset_time, until, type UsageCard } from "./cards/ai_usage_model";

export const SESSION_WINDOW = "5 hours";
const MINUTE_MS = 60_000;

export interface NextReset {
  service: string;
  at: Date;
  percent: number | null;
}

/** The soonest reset still ahead among the five-hour windows of the plan cards. */
export function next_reset(cards: readonly UsageCard[], now: number): NextReset | null {
  let best: NextReset | null = null;
  for (const c of cards) {
    if (c.spend) continue;
    for (const l of c.limits) {
      if (l.label !== SESSION_WINDOW) continue;
      const at = reset_time(l.resets);
      if (!at || at.getTime() <= now) continue;
      if (!best || at.getTime() < best.at.getTime()) best = { service: c.service, at, percent: l.percent };
    }
  }
  return best;
}

export interface ResetChip extends VaskModule {
  /** The usage cards changed. */
  changed(cards: readonly UsageCard[]): void;
}

export function mount_reset_chip(
  ctx: VaskContext,
  chips: HTMLElement,
  items: ClosedItems,
  tiles?: HTMLElement,
): ResetChip {
  const tile = view_shell("div", "tile resettile", "reset/large/tile", tiles);
  const { name: tile_name, value: tile_value, line: tile_line } = tile_lines(tile);
  const chip = el("span", "chip reset");
  chip.dataset.region = "reset";
  chip.setAttribute("role", "timer");
  chip.hidden = true;
  // After the clock and meeting chips, before now playing.
  chips.insertBefore(chip, chips.querySelector(".chip.playing"));
  let cards: readonly UsageCard[] = [];
  let tick: (() => void) | null = null;
  let left = "";

  function draw(): void {
    tick?.();
    tick = null;
    // Reset times are wall-clock times.
    const next = next_reset(cards, Date.now());
    left = next ? until(next.at, Date.now()).replace(/^in /, "") : "";
    const was = chip.hidden;
    const list = widgets_of({ ...ctx.config() });
    chip.hidden = next === null || !has_size(list, "reset", "large");
    if (next) {
      chip.textContent = `↻ ${left}`;
      const used = next.percent === null ? "" : ` (${Math.round(next.percent)}% used)`;
      const text = `${next.service}'s 5-hour limit resets in ${left}${used}`;
      chip.title = text;
      chip.setAttribute("aria-label", text);
      tick = ctx.later(draw, MINUTE_MS);
    }
    const tile_was = tile.hidden;
    tile.hidden = next === null || !view_shown(list, "reset", "large", "tile");
    if (next) {
      tile_name.textContent = `${next.service} resets`;
      tile_value.textContent = left;
      tile_line.textContent = next.percent === null ? "5-hour limit" : `${Math.round(next.percent)}% of 5 hours used`;
      tile.title = chip.title;
    }
    items.redraw("reset");
    if (was !== chip.hidden || tile_was !== tile.hidden) ctx.lay_out();
  }
  items.register("reset", (span) => {
    span.textContent = left ? `↻ ${left}` : "";
  });
  return {
    changed(next) {
      cards = next;
      draw();
    },
    on_config: draw,
  };
}
