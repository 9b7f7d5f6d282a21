// What opening a detail card asks of the page: the island stays open while it grows under the
// pointer, the today widget shrinks back, the module that draws the card draws into its body,
// and a feature region asks its service.
import type { Details } from "./details";
import type { Detail } from "./placement";

/** A module that draws a detail card into the card's body. */
export interface CardOpener {
  open_card(body: HTMLElement): void;
}

export interface DetailHost {
  /** The detail card (its body is made anew for each opening). */
  card: HTMLElement;
  hold_open(): void;
  shrink_today(): void;
  /** A feature region shown in the card asks its service. */
  probe(d: Detail): void;
  /** The modules that draw detail cards, by the card each draws. */
  cards(): Partial<Record<Detail, CardOpener>>;
}

/** The details' `opened` hook. */
export function detail_opened(host: DetailHost): (d: Detail) => void {
  return (d) => {
    host.hold_open();
    host.shrink_today();
    host.cards()[d]?.open_card(host.card.querySelector<HTMLElement>(".cbody")!);
    host.probe(d);
  };
}

/** Opens the panel (when it is closed) with one detail card. */
export function open_with(panel: { readonly open: boolean; island_open(): void }, details: Details, d: Detail): void {
  if (!panel.open) panel.island_open();
  details.set(d);
}
