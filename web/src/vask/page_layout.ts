// The vask page's layout pass: once the page has started, the rows under the header take their
// places and the island's placement and hit rectangles go to native code (again on a resize, and
// anew after a rescale, which makes the last placement stale).
import { call, play_load_in } from "../shared/core";
import { place_rows, stacks_need, under_header } from "./cards_row";
import { face_width, type Frame } from "./frame";
import { Layout, type LayoutInputs } from "./layout";
import { capsule_gap, list_room } from "./placement";
import { tile_cells } from "./tiles";

export interface PageLayoutHost extends Pick<
  LayoutInputs,
  "started" | "native" | "shape" | "open" | "drop" | "detail" | "later"
> {
  /** The status items' row under the header. */
  status_row: HTMLElement;
}

export interface PageLayout {
  /** A layout pass; none before the page has started (modules draw while they are composed). */
  lay_out(): void;
  /** The scale changed: the placement is sent again. */
  rescale(): void;
}

/** The screen's height in page pixels, where the page can read it. */
function screen_height(): number {
  return window.screen?.availHeight || window.innerHeight || 1080;
}

export function page_layout(frame: Frame, host: PageLayoutHost): PageLayout {
  const layout = new Layout(
    {
      started: () => host.started(),
      native: host.native,
      shape: () => host.shape(),
      open: () => host.open(),
      drop: () => host.drop(),
      detail: () => host.detail(),
      face_width: () => face_width(frame),
      tiles_count: () => tile_cells(frame.tiles),
      stacks: () => stacks_need(frame.cards),
      under_header: () => under_header(host.status_row),
      list_height: () => {
        const list = frame.xlist;
        if (list.hidden) return 0;
        const top = parseFloat(list.style.top) || list.offsetTop;
        const room = list_room(screen_height(), capsule_gap(host.shape()), top);
        list.style.maxHeight = `${room}px`;
        list.style.overflowY = list.scrollHeight > room ? "auto" : "";
        return Math.min(list.scrollHeight, room);
      },
      detail_content: () => {
        const b = frame.detail.querySelector<HTMLElement>(".cbody");
        if (!b) return 0;
        // The body under the card's head, and the card's padding below it.
        const pad = parseFloat(getComputedStyle(frame.detail).paddingBottom) || 0;
        return Math.max(44, b.offsetTop + pad) + b.scrollHeight;
      },
      window_width: () => window.innerWidth,
      now: () => performance.now(),
      later: host.later,
      send: (place, hit) => {
        const placed = call("place_top_bar", place);
        play_load_in(placed, true);
        return Promise.all([placed, call("set_hit", hit)]).then(() => {});
      },
    },
    frame,
  );

  function lay_out(): void {
    if (!host.started()) return;
    place_rows(frame, host.status_row);
    layout.run();
  }
  window.addEventListener("resize", () => lay_out());

  return {
    lay_out,
    rescale: () => {
      layout.forget();
      lay_out();
    },
  };
}
