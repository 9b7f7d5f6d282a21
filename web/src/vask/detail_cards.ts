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

/** How long a resting pointer keeps the island open after a detail card opened. */
export const REST_HOLD_MS = 6000;
/** How far the pointer moves before it no longer rests. */
const REST_MOVE_PX = 4;
/** How soon after a press a card that opens counts as opened by it. */
export const PRESS_OPENS_MS = 1000;

/**
 * Whether the pointer pressed in `doc` within `PRESS_OPENS_MS`: a card opened by a press (a
 * tile, a button) rather than by a drop or another window's word.
 */
export function pressed_lately(doc: Document = document, now: () => number = () => performance.now()): () => boolean {
  let at = -Infinity;
  doc.addEventListener("pointerup", () => void (at = now()), true);
  return () => now() - at < PRESS_OPENS_MS;
}

/**
 * A detail card opened by a press low in the panel (a tile) shrinks the island away from under
 * the pointer: while that pointer rests (for at most `REST_HOLD_MS`), the island stays open.
 * Moving it ends the hold, and the island follows the pointer as ever. The browser's own moves
 * after a layout change (the pointer where it was) do not count.
 */
export function hold_while_resting(
  panel: { hold(ms: number, still: () => boolean): () => void },
  doc: Document = document,
): () => void {
  let moved = false;
  let from: [number, number] | null = null;
  const release = panel.hold(REST_HOLD_MS, () => !moved);
  const move = (e: PointerEvent) => {
    from ??= [e.screenX, e.screenY];
    if (Math.hypot(e.screenX - from[0], e.screenY - from[1]) < REST_MOVE_PX) return;
    moved = true;
    doc.removeEventListener("pointermove", move);
    release();
  };
  doc.addEventListener("pointermove", move);
  return () => {
    doc.removeEventListener("pointermove", move);
    release();
  };
}

/** Opens the panel (when it is closed) with one detail card. */
export function open_with(panel: { readonly open: boolean; island_open(): void }, details: Details, d: Detail): void {
  if (!panel.open) panel.island_open();
  details.set(d);
}
