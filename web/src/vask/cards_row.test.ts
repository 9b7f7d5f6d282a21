import { describe, expect, it } from "vitest";
import { add_card, place_rows } from "./cards_row";
import { build_frame } from "./frame";

function sized<T extends HTMLElement>(e: T, prop: "scrollHeight" | "offsetHeight", px: number): T {
  Object.defineProperty(e, prop, { configurable: true, get: () => px });
  return e;
}

describe("the panel's rows", () => {
  it("adds a titled card for a region, with an empty body", () => {
    const row = document.createElement("div");
    const c = add_card(row, "usage");
    expect(row.lastElementChild).toBe(c);
    expect(c.className).toBe("card usage");
    expect(c.dataset.region).toBe("usage");
    expect(c.querySelector(".ctitle")?.textContent).not.toBe("");
    expect(c.querySelector(".cbody")?.childElementCount).toBe(0);
  });

  // Cards row content height, whether the row is hidden (a detail card is open), the status
  // row's height (null: hidden), the tiles' cells (negative: a hidden tile), then the tops.
  const cases: Array<
    [string, number, boolean, number | null, number[], { cards: number; tiles: number; list: number }]
  > = [
    ["one row of cards, no status row, no tiles", 116, false, null, [], { cards: 52, tiles: 184, list: 184 }],
    ["a row that fits does not grow", 110, false, null, [1], { cards: 52, tiles: 184, list: 248 }],
    [
      "grown cards row, status row and two rows of tiles",
      200,
      false,
      30,
      [1, 1, 1, 1, 2],
      { cards: 82, tiles: 298, list: 426 },
    ],
    ["a detail card open: the hidden row does not grow", 400, true, 30, [-1], { cards: 82, tiles: 214, list: 214 }],
  ];
  it.each(cases)("places the rows: %s", (_name, content, cards_hidden, status, tiles, top) => {
    const frame = build_frame(document.createElement("div"));
    sized(frame.cards, "scrollHeight", content).hidden = cards_hidden;
    const status_row = sized(document.createElement("div"), "offsetHeight", status ?? 0);
    status_row.hidden = status === null;
    for (const cells of tiles) {
      const t = document.createElement("div");
      t.dataset.cells = String(Math.abs(cells));
      t.hidden = cells < 0;
      frame.tiles.append(t);
    }
    place_rows(frame, status_row);
    expect(frame.tiles.hidden).toBe(!tiles.some((c) => c > 0));
    expect([frame.cards.style.top, frame.detail.style.top, frame.tiles.style.top, frame.xlist.style.top]).toEqual([
      `${top.cards}px`,
      `${top.cards}px`,
      `${top.tiles}px`,
      `${top.list}px`,
    ]);
  });
});
