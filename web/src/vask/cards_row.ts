// The open panel's rows under the header: the cards row (which grows by the rows of cards the
// balance card and the calendar's cards stand in), the tiles and the list. The status items'
// row stands under the header and moves all three down by its height.
import { el } from "./dom";
import { feature } from "./features";
import type { Frame } from "./frame";
import { CARDS_HEIGHT, GAP, STACKS_ROOM, cards_top, list_top, tiles_top } from "./placement";
import { tile_cells } from "./tiles";

/** Adds a card for feature region `id` to the cards row: its title and an empty body. */
export function add_card(row: HTMLElement, id: string): HTMLElement {
  const c = el("section", `card ${id}`);
  c.dataset.region = id;
  c.append(el("h2", "ctitle", feature(id)?.title ?? ""), el("div", "cbody"));
  row.append(c);
  return c;
}

/** What the stacks of the cards row need: the row grows by the cards standing in rows under it. */
export function stacks_need(row: HTMLElement): number {
  const grown = row.hidden ? 0 : Math.ceil(row.scrollHeight) + GAP - CARDS_HEIGHT;
  return grown > 0 ? STACKS_ROOM + grown : 0;
}

/** The height of the status items' row under the header (0 while it is hidden). */
export function under_header(status_row: HTMLElement): number {
  return status_row.hidden ? 0 : status_row.offsetHeight;
}

/** Hides the tiles when none is shown and sets where the cards, detail card, tiles and list begin. */
export function place_rows(frame: Frame, status_row: HTMLElement): void {
  frame.tiles.hidden = ![...frame.tiles.children].some((c) => !(c as HTMLElement).hidden);
  const tiles_shown = tile_cells(frame.tiles);
  const need = stacks_need(frame.cards);
  const row = under_header(status_row);
  frame.cards.style.top = frame.detail.style.top = `${cards_top(row)}px`;
  frame.tiles.style.top = `${tiles_top(need, row)}px`;
  frame.xlist.style.top = `${list_top(tiles_shown > 0 ? Math.ceil(tiles_shown / 5) : 0, need, row)}px`;
}
