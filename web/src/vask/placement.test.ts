import { describe, expect, it } from "vitest";
import {
  HeightHold,
  closed_size,
  hit_args,
  LIST_LEAST,
  list_room,
  list_top,
  open_size,
  top_bar_args,
  vask_shape,
  wanted_height,
  type OpenContent,
} from "./placement";

const plain: OpenContent = { stacks: 0, tile_rows: 0, list: 0, detail: null, detail_content: 0 };

describe("vask placement", () => {
  it.each([
    ["no configuration: the floating capsule", null, "capsule"],
    ["a configuration without a shape: attached", {}, "attached"],
    ["capsule", { topShape: "capsule" }, "capsule"],
    ["any other text: attached", { topShape: "Capsule" }, "attached"],
  ] as const)("%s", (_name, cfg, shape) => {
    expect(vask_shape(cfg)).toBe(shape);
  });

  it("keeps the closed capsule's strip and its gap free, 840 wide", () => {
    expect(top_bar_args(480, "capsule")).toEqual({ w: 840, h: 480, reserve: 38 });
    expect(top_bar_args(646, "attached")).toEqual({ w: 840, h: 646, reserve: 32 });
  });

  it.each([
    ["narrow items: at least 160", 90, "none", { w: 160, h: 32 }],
    ["wide items: their width, rounded up", 211.2, "none", { w: 212, h: 32 }],
    ["files dragged over it", 300, "dragging", { w: 200, h: 40 }],
    ["the drop zone peeking", 300, "peek", { w: 176, h: 38 }],
  ] as const)("closed: %s", (_name, items, drop, size) => {
    expect(closed_size(items, drop)).toEqual(size);
  });

  it.each([
    ["header and cards", plain, 176],
    ["stacks within their room", { ...plain, stacks: 72 }, 176],
    ["stacks taller than their room", { ...plain, stacks: 90 }, 194],
    // Under tiles or the list a gap, so that the island's corners do not cut them.
    ["two rows of tiles", { ...plain, tile_rows: 2 }, 176 + 8 + 120 + 8],
    ["tiles and a list", { ...plain, tile_rows: 1, list: 100 }, 176 + 8 + 56 + 8 + 100 + 8],
    ["the calendar, whatever its content", { ...plain, detail: "calendar", detail_content: 900 }, 44 + 8 + 372],
    ["short tasks: at least 140", { ...plain, detail: "tasks", detail_content: 60 }, 44 + 8 + 140],
    ["long tasks grow", { ...plain, detail: "tasks", detail_content: 300 }, 44 + 8 + 300],
    ["the note", { ...plain, detail: "note", detail_content: 10 }, 44 + 8 + 220],
    ["the shelf", { ...plain, detail: "shelf", tile_rows: 3 }, 44 + 8 + 164],
    // Its grid's three rows, with the "+N" cell and the summary under them, stay whole.
    ["a full shelf grows", { ...plain, detail: "shelf", detail_content: 230 }, 44 + 8 + 230],
  ] as const)("open: %s", (_name, content, h) => {
    expect(open_size(content)).toEqual({ w: 560, h });
  });

  it("wants room under the island or its lowest popped-out part, at least 480", () => {
    expect(wanted_height(32, 6, [])).toBe(480);
    expect(wanted_height(600, 6, [])).toBe(646);
    expect(wanted_height(176, 0, [{ x: 0, y: 180, w: 200, h: 400 }])).toBe(620);
  });

  it("grows at once and shrinks only after 700 ms of wanting less", () => {
    const hold = new HeightHold();
    expect(hold.pick(480, 0)).toEqual({ height: 480, recheck_in: null });
    expect(hold.pick(700, 10)).toEqual({ height: 700, recheck_in: null });
    expect(hold.pick(480, 100)).toEqual({ height: 700, recheck_in: 700 });
    expect(hold.pick(500, 500)).toEqual({ height: 700, recheck_in: 300 });
    expect(hold.pick(480, 800)).toEqual({ height: 480, recheck_in: null });
    // Wanting more again while a shrink waits cancels it.
    hold.pick(600, 900);
    hold.pick(480, 1000);
    expect(hold.pick(650, 1100)).toEqual({ height: 650, recheck_in: null });
    expect(hold.pick(480, 1200).recheck_in).toBe(700);
  });

  it("puts the hit rectangle over the centred island, from the top edge down", () => {
    expect(hit_args(840, { w: 160, h: 32 }, 6, [])).toEqual({ x: 340, y: 0, w: 160, h: 38 });
    expect(hit_args(840, { w: 211, h: 32 }, 0, [])).toEqual({ x: 315, y: 0, w: 211, h: 32 });
    expect(hit_args(840, { w: 560, h: 176 }, 6, [{ x: 140, y: 186, w: 200, h: 90 }])).toEqual({
      x: 140,
      y: 0,
      w: 560,
      h: 182,
      parts: [
        [140, 0, 560, 182],
        [140, 186, 200, 90],
      ],
    });
  });

  it("puts the sessions and notices list below the cards and tiles, inside the open island", () => {
    for (const rows of [0, 1, 2]) {
      const list = 40;
      const h = open_size({ ...plain, tile_rows: rows, list }).h;
      expect(list_top(rows) + list + 8).toBe(h);
      const grown = open_size({ ...plain, stacks: 200, tile_rows: rows, list }).h;
      expect(list_top(rows, 200) + list + 8).toBe(grown);
    }
    expect(list_top(0)).toBe(184);
  });

  it("moves everything under the header down by the status row, and grows the island by it", () => {
    const list = 40;
    for (const rows of [0, 2]) {
      const row = 28;
      const h = open_size({ ...plain, under_header: row, tile_rows: rows, list }).h;
      expect(h).toBe(open_size({ ...plain, tile_rows: rows, list }).h + row);
      expect(list_top(rows, 0, row) + list + 8).toBe(h);
    }
    expect(open_size({ ...plain, under_header: 28, detail: "note" }).h).toBe(
      open_size({ ...plain, detail: "note" }).h + 28,
    );
  });
});

describe("list_room", () => {
  it.each([
    // screen height, gap, list top: room for the list
    [1080, 6, 200, 1080 - 6 - 200 - 8 - 40],
    [800, 0, 300, 800 - 0 - 300 - 8 - 40],
    [600, 6, 500, LIST_LEAST],
  ])("a %d px screen with gap %d and the list at %d leaves it %d px", (screen, gap, top, room) => {
    expect(list_room(screen, gap, top)).toBe(room);
  });

  it("keeps the window within the screen whatever the list's length", () => {
    const top = list_top(1);
    const room = list_room(1080, 6, top);
    const island = open_size({ ...plain, tile_rows: 1, list: Math.min(450_000, room) });
    expect(wanted_height(island.h, 6, [])).toBeLessThanOrEqual(1080);
  });
});
