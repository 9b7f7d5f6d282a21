// The Trading 212 portfolio in the vask: the chip (hidden until the first answer) with the
// account's value and today's change, opening into the card with the day's line, the total,
// the change, a strip of the day's values and the largest holdings. Reads `trading_state` only
// while the chip is placed: at once when it shows or the card opens (and the last read is over
// 15 s old), then every 30 s (card open) or 60 s (closed) in market hours, 600 s outside, never
// sooner than 15 s or the answer's retry_s. "connections" for trading212 forgets the answer.
// The closed face's item and the tile show the chip's value and change, each while its view is on
// (they read as the chip does).
import { view_shown, widgets_of } from "../shared/models/widgets";
import type { ClosedItems } from "./closed_items";
import type { VaskContext, VaskModule } from "./context";
import { el, tile_lines, view_shell } from "./dom";
import { card_view, chip_view, has_figures, money, read_every_ms, read_portfolio, type Portfolio } from "./portfolio";

const FRESH_MS = 15_000;

export interface PortfolioCard extends VaskModule {
  chip: HTMLButtonElement;
  card: HTMLElement;
  /** Reads now (tests and the page's own timers). */
  read(): Promise<void>;
}

export function mount_portfolio_card(
  ctx: VaskContext,
  parts: { chips: HTMLElement; cards: HTMLElement; tiles?: HTMLElement },
  closed?: ClosedItems,
): PortfolioCard {
  const chip = view_shell("button", "chip pfchip", "trading/large/chip");
  const arrow = el("span", "pfarrow");
  const chip_text = el("span", "pftext");
  chip.append(arrow, chip_text);
  parts.chips.append(chip);

  const tile = view_shell("div", "tile pftile", "trading/large/tile", parts.tiles);
  const { value: tile_value, line: tile_line } = tile_lines(tile, "Portfolio");

  const card = el("section", "card pfcard");
  card.dataset.region = "portfolio";
  card.setAttribute("role", "group");
  card.setAttribute("aria-label", "Trading 212");
  card.hidden = true;
  const line = el("p", "pfline");
  const total = el("div", "pftotal");
  const change = el("div", "pfchange");
  const strip = el("div", "pfbars");
  const rows = el("ul", "pfrows");
  const message = el("p", "pfmsg");
  const action = el("button", "pfact");
  action.type = "button";
  card.append(el("h2", "ctitle", "Trading 212"), line, total, change, strip, rows, message, action);
  parts.cards.append(card);

  let answer: Portfolio | null = null;
  let read_at = -Infinity;
  let reading: Promise<void> | null = null;
  let open = false;
  let all_holdings = false;
  let stop_timer: (() => void) | null = null;

  const shown = (size: "compact" | "large", view: string): boolean => {
    const list = widgets_of({ ...ctx.config() });
    return size === "compact"
      ? list.some((x) => x.id === "trading" && x.size === "compact")
      : view_shown(list, "trading", size, view);
  };
  const placed = (): boolean => shown("large", "chip") || shown("large", "tile") || shown("compact", "");

  function draw(): void {
    const c = chip_view(answer);
    const was = chip.hidden;
    chip.hidden = !shown("large", "chip") || !answer;
    const tile_was = tile.hidden;
    tile.hidden = !shown("large", "tile") || !answer;
    chip_text.textContent = c.text;
    arrow.textContent = c.arrow === "up" ? "▲" : c.arrow === "down" ? "▼" : "";
    arrow.className = `pfarrow ${c.arrow}`;
    const p = answer !== null && has_figures(answer) ? answer : null;
    tile_value.textContent = p ? money(p.total, p.currency) : c.text;
    tile_line.replaceChildren(...(p ? [arrow.cloneNode(true), `${Math.abs(p.pct).toFixed(2)}% today`] : []));
    tile.title = c.tip;
    closed?.redraw("trading");
    chip.classList.toggle("stale", c.stale);
    chip.title = c.tip;
    chip.setAttribute("aria-label", c.tip);
    chip.setAttribute("aria-expanded", String(open));

    const v = card_view(answer, all_holdings);
    card.hidden = !open || chip.hidden;
    for (const e of [line, total, change, strip, rows]) e.hidden = !v.figures;
    line.textContent = v.line;
    total.textContent = v.total;
    change.textContent = v.change;
    strip.replaceChildren(
      ...v.bars.map((h) => {
        const b = el("i", "pfbar");
        b.style.height = `${Math.round(h * 100)}%`;
        return b;
      }),
    );
    const items = v.holdings.map((h) => {
      const li = el("li", "pfrow");
      const day = h.day === null ? "" : `${h.day > 0 ? "+" : ""}${h.day.toFixed(2)}`;
      li.append(
        el("span", "pftick", h.ticker),
        el("span", "pfname", h.name),
        el("span", "pfval", h.value.toFixed(2)),
        el("span", "pfday", day),
      );
      return li;
    });
    if (v.more > 0) {
      const more = el("button", "pfmore", `+${v.more} more`);
      more.type = "button";
      more.addEventListener("click", () => {
        all_holdings = true;
        draw();
      });
      const li = el("li", "pfrow");
      li.append(more);
      items.push(li);
    }
    rows.replaceChildren(...items);
    message.hidden = v.figures;
    message.textContent = v.message;
    action.hidden = v.figures || v.action === "";
    action.textContent = v.action;
    // The closed item's text sets the closed face's width.
    if (was !== chip.hidden || tile_was !== tile.hidden || open || closed?.shown("trading")) ctx.lay_out();
  }

  closed?.register("trading", (span) => {
    const c = chip_view(answer);
    if (!answer) return void span.replaceChildren();
    const mark = el("span", `pfarrow ${c.arrow}`, c.arrow === "up" ? "▲" : c.arrow === "down" ? "▼" : "");
    span.replaceChildren(mark, el("span", "", c.text));
    span.title = c.tip;
  });

  async function ask(): Promise<void> {
    let next: Portfolio | null;
    try {
      next = read_portfolio(await ctx.call("trading_state"));
    } catch (e) {
      void ctx.call("log", { msg: `trading: ${String(e)}` }).catch(() => {});
      next = null;
    }
    answer = next ?? { ...(answer ?? read_portfolio({ status: "bad" })!), status: "bad" };
    read_at = ctx.now();
    draw();
    plan();
  }

  function read(): Promise<void> {
    reading ??= ask().finally(() => (reading = null));
    return reading;
  }

  function plan(): void {
    stop_timer?.();
    stop_timer = null;
    if (!ctx.native || !placed()) return;
    stop_timer = ctx.later(() => void read(), read_every_ms(open, new Date(), answer?.retry_s ?? 0));
  }

  function read_if_old(): void {
    if ((ctx.native || ctx.sampled) && placed() && ctx.now() - read_at > FRESH_MS) void read();
    else plan();
  }

  chip.addEventListener("click", () => {
    if (answer?.status === "nokey") {
      void ctx.call("open_settings", { tab: "connections" }).catch(() => {});
      return;
    }
    open = !open;
    draw();
    if (open) read_if_old();
  });
  action.addEventListener("click", () => {
    if (action.textContent === "Try again") void read();
    else void ctx.call("open_settings", { tab: "connections" }).catch(() => {});
  });
  ctx.listen("connections", (payload) => {
    if (payload !== "trading212") return;
    answer = null;
    all_holdings = false;
    draw();
    if (placed()) void read();
  });

  return {
    chip,
    card,
    read,
    on_config: () => {
      draw();
      read_if_old();
    },
    on_close: () => {
      if (!open) return;
      open = false;
      draw();
    },
  };
}
