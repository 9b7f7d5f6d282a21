// The closed items strip: the compact items of `topWidgets` in their configured order, one span
// each (`data-item`). The module of each item draws into its span; an item with nothing to show
// leaves its span empty, which hides it.
import { widgets_of } from "../shared/models/widgets";
import type { Config } from "./context";
import { el } from "./dom";

export type ItemDraw = (span: HTMLElement) => void;

export class ClosedItems {
  private readonly draws = new Map<string, ItemDraw>();
  private readonly spans = new Map<string, HTMLElement>();

  constructor(private readonly strip: HTMLElement) {}

  /** The module that draws `id`. */
  register(id: string, draw: ItemDraw): void {
    this.draws.set(id, draw);
    this.redraw(id);
  }

  /** Builds the strip anew from the configuration's compact items. */
  apply(cfg: Readonly<Config>): void {
    const ids = widgets_of({ ...cfg })
      .filter((x) => x.size === "compact" && x.view !== "none")
      .map((x) => x.id);
    this.spans.clear();
    this.strip.replaceChildren(
      ...[...new Set(ids)].map((id) => {
        const s = el("span", `titem t-${id}`);
        s.dataset.item = id;
        this.spans.set(id, s);
        return s;
      }),
    );
    for (const id of this.spans.keys()) this.redraw(id);
  }

  /** Draws one item again (its data changed). */
  redraw(id: string): void {
    const span = this.spans.get(id);
    const draw = this.draws.get(id);
    if (!span || !draw) return;
    draw(span);
    span.hidden = span.childElementCount === 0 && (span.textContent ?? "") === "";
  }

  shown(id: string): boolean {
    return this.spans.has(id);
  }

  /** The items shown, in order. */
  ids(): string[] {
    return [...this.spans.keys()];
  }
}
