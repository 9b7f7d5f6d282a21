// The layout pass: sizes and places the island, the menu and the drawer, and tells native code
// the window's placement and hit rectangles when any of their numbers changed (placement.ts
// holds the numbers).
import {
  HeightHold,
  capsule_gap,
  closed_size,
  hit_args,
  open_size,
  top_bar_args,
  wanted_height,
  type Detail,
  type DropState,
  type Rect,
  type VaskShape,
} from "./placement";

export interface LayoutInputs {
  started(): boolean;
  native: boolean;
  shape(): VaskShape;
  open(): boolean;
  drop(): DropState;
  detail(): Detail | null;
  /** The closed face's content width. */
  face_width(): number;
  tiles_count(): number;
  /** What the stacks in the cards row need (the row grows by what is beyond their room). */
  stacks(): number;
  /** The status items' row under the header (0 when it is hidden). */
  under_header?(): number;
  list_height(): number;
  detail_content(): number;
  window_width(): number;
  now(): number;
  later(fn: () => void, ms: number): () => void;
  /** Sends the placement and hit rectangles (the promise rejects when either failed). */
  send(place: ReturnType<typeof top_bar_args>, hit: ReturnType<typeof hit_args>): Promise<void>;
}

export class Layout {
  private readonly hold = new HeightHold();
  private last = "";
  private shrink: (() => void) | null = null;

  constructor(
    private readonly i: LayoutInputs,
    private readonly el: { island: HTMLElement; menu: HTMLElement; drawer: HTMLElement },
  ) {}

  /** Forgets the last placement, so the next pass sends it again. */
  forget(): void {
    this.last = "";
  }

  run(): void {
    const i = this.i;
    if (!i.started()) return;
    const gap = capsule_gap(i.shape());
    const width = i.window_width() || 840;
    const size = i.open()
      ? open_size({
          stacks: i.stacks(),
          under_header: i.under_header?.() ?? 0,
          tile_rows: i.tiles_count() > 0 ? Math.max(1, Math.ceil(i.tiles_count() / 5)) : 0,
          list: i.list_height(),
          detail: i.detail(),
          detail_content: i.detail_content(),
        })
      : closed_size(i.face_width() + 28, i.drop());
    const left = Math.round((width - size.w) / 2);
    const { island, menu, drawer } = this.el;
    Object.assign(island.style, { left: `${left}px`, top: `${gap}px`, width: `${size.w}px`, height: `${size.h}px` });
    Object.assign(menu.style, { left: `${left}px`, top: `${gap + size.h + 4}px` });
    // A drawer that drops down (`data-under`) hangs under the island at its own height; else it
    // stands beside the island at the island's height, where the window has room for it, and
    // drops down too where it has not (the open island leaves too little beside it).
    const under = drawer.dataset.under === "1" || left + size.w + 8 + 240 > width;
    drawer.dataset.place = under ? "under" : "beside";
    const dw = under ? drawer.offsetWidth || 240 : 240;
    const dx = under ? left + Math.round((size.w - dw) / 2) : left + size.w + 8;
    const dy = under ? gap + size.h + 6 : gap;
    Object.assign(drawer.style, { left: `${dx}px`, top: `${dy}px`, height: under ? "" : `${size.h}px` });
    const parts: Rect[] = [];
    if (!menu.hidden) {
      const r = menu.getBoundingClientRect();
      parts.push({ x: left, y: gap + size.h + 4, w: Math.ceil(r.width), h: Math.ceil(r.height) });
    }
    if (!drawer.hidden && i.open())
      parts.push({ x: dx, y: dy, w: dw, h: under ? Math.ceil(drawer.getBoundingClientRect().height) : size.h });
    const pick = this.hold.pick(wanted_height(size.h, gap, parts), i.now());
    this.shrink?.();
    this.shrink = pick.recheck_in === null ? null : i.later(() => this.run(), pick.recheck_in);
    const pass = JSON.stringify([width, pick.height, size.w, size.h, gap, parts]);
    if (pass === this.last || !i.native) return;
    this.last = pass;
    i.send(top_bar_args(pick.height, i.shape()), hit_args(width, size, gap, parts)).catch(() => {
      this.last = "";
    });
  }
}
