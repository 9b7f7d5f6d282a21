// Screen time in the vask: the balance card in the panel (today's total, the comparison with
// earlier days, the stretch at the screen and a two-week plot), the tile and the closed chip.
// All read `screen_today`; nothing is kept. The card refreshes when the panel opens and every
// minute while it is open, the chip and tile every 5 minutes while shown; one call at a time.
import { view_shown, widgets_of } from "../shared/models/widgets";
import type { ClosedItems } from "./closed_items";
import type { Config, VaskContext, VaskModule } from "./context";
import { el, tile_lines, view_shell } from "./dom";
import { balance, read_screen_day, screen_chip, type ScreenDay } from "./screen_time";

const CARD_EVERY_MS = 60_000;
const CHIP_EVERY_MS = 5 * 60_000;

export interface ScreenCard extends VaskModule {
  card: HTMLElement;
  tile: HTMLElement;
}

export function mount_screen_card(
  ctx: VaskContext,
  parts: { cards: HTMLElement; tiles: HTMLElement },
  items: ClosedItems,
): ScreenCard {
  const card = el("section", "card bal");
  card.dataset.view = "screen/large/balance";
  card.dataset.region = "bal";
  card.hidden = true;
  card.setAttribute("role", "group");
  const big = el("div", "bbig");
  const compare = el("div", "bcmp");
  const plot = el("div", "bplot");
  const labels = el("div", "blabels");
  const status = el("p", "bstatus");
  card.append(el("h2", "ctitle", "Screen time"), big, compare, plot, labels, status);
  parts.cards.append(card);

  const tile = view_shell("button", "tile screen", "screen/large/tile", parts.tiles);
  const { value: tval, line: tline } = tile_lines(tile, "Screen time");
  tile.addEventListener("click", () => {
    if (tile.dataset.off === "true") void ctx.call("open_settings", { tab: "privacy" }).catch(() => {});
  });

  let day: ScreenDay | null = null;
  let asking = false;
  let drawn = "";
  let card_timer: (() => void) | null = null;
  let chip_timer: (() => void) | null = null;

  const on = () => ctx.config().screenTime === true || !ctx.native;
  const list = () => widgets_of({ ...ctx.config() });
  const card_wanted = () => view_shown(list(), "screen", "large", "balance");
  const chip_wanted = () =>
    list().some((x) => x.id === "screen" && x.view !== "none") &&
    (view_shown(list(), "screen", "large", "tile") || items.shown("screen"));

  async function ask(): Promise<void> {
    if (asking) return;
    asking = true;
    try {
      day = read_screen_day(await ctx.call("screen_today"));
    } catch {
      day = null;
    } finally {
      asking = false;
    }
  }

  function draw_card(): void {
    const b = balance(on() ? day : null);
    const key = JSON.stringify(b);
    card.hidden = !card_wanted();
    if (key === drawn) return;
    drawn = key;
    big.textContent = b.big;
    compare.textContent = b.compare;
    status.textContent = b.status;
    card.setAttribute("aria-label", b.label);
    plot.replaceChildren(
      ...b.plot.flatMap((d, i) => {
        if (d.total === undefined) return [];
        const dot = el("i", d.today ? "dot today" : "dot");
        dot.style.left = `${(100 * i) / 13}%`;
        dot.style.top = `${(1 - d.y) * 100}%`;
        return [dot];
      }),
    );
    labels.replaceChildren(...b.labels.map((t) => el("span", "", t)));
    ctx.lay_out();
  }

  function draw_chip(): void {
    const c = screen_chip(day, on());
    const was = tile.hidden;
    tile.hidden = !view_shown(list(), "screen", "large", "tile") || (c.text === "" && !c.pressable);
    tile.dataset.off = String(c.pressable);
    // Not disabled (that would grey the figures out): pressing does nothing while on.
    tile.setAttribute("aria-disabled", String(!c.pressable));
    tval.textContent = c.text;
    tline.textContent = c.line;
    tile.setAttribute("aria-label", c.label);
    tile.title = c.tip;
    items.redraw("screen");
    if (was !== tile.hidden || items.shown("screen")) ctx.lay_out();
  }
  items.register("screen", (span) => {
    const c = screen_chip(day, on());
    span.textContent = c.text;
    span.title = c.tip;
  });

  async function card_round(): Promise<void> {
    card_timer?.();
    card_timer = null;
    if (!ctx.is_open() || !card_wanted()) return void draw_card();
    if (on()) await ask();
    draw_card();
    draw_chip();
    card_timer = ctx.later(() => void card_round(), CARD_EVERY_MS);
  }
  async function chip_round(): Promise<void> {
    chip_timer?.();
    chip_timer = null;
    if (!chip_wanted()) return draw_chip();
    if (on()) await ask();
    draw_chip();
    chip_timer = ctx.later(() => void chip_round(), CHIP_EVERY_MS);
  }

  let was_on: boolean | null = null;
  return {
    card,
    tile,
    on_open: () => void card_round(),
    on_close: () => {
      card_timer?.();
      card_timer = null;
    },
    on_config: (_cfg: Readonly<Config>) => {
      const now_on = on();
      if (was_on !== now_on) day = null;
      was_on = now_on;
      void card_round();
      void chip_round();
    },
  };
}
