import { describe, expect, it } from "vitest";
import {
  BUILT_IN_LAYOUTS,
  apply_layout,
  closed_pieces,
  current_layout,
  drop_place,
  in_drop_zone,
  move_piece,
  own_layouts,
  place_piece,
  remove_layout,
  remove_piece,
  rename_layout,
  save_layout,
  set_pieces,
} from "./vask_layouts";
import { widgets_of } from "../shared/models/widgets";
import type { Design } from "./step_api";

const base: Design = {
  topWidgets: [
    { id: "clock", size: "compact" },
    { id: "clock", size: "large" },
  ],
};

function with_layouts(n: number): Design {
  let d: Design = base;
  for (let i = 0; i < n; i++) {
    const r = save_layout(d, `Layout ${i}`);
    if (!r.design) throw new Error(r.say);
    d = r.design;
  }
  return d;
}

describe("closed-vask pieces", () => {
  it("puts every built-in layout's pieces on in order, keeping the open vask's widgets", () => {
    for (const layout of BUILT_IN_LAYOUTS) {
      const d = apply_layout(base, layout);
      expect(closed_pieces(d), layout.id).toEqual(layout.pieces);
      expect(current_layout(d), layout.id).toBe(layout.id);
      // Late pieces (tasks) need a slot to survive the stored list's cleaning.
      expect(
        widgets_of(d)
          .filter((x) => x.size === "large")
          .map((x) => x.id),
      ).toEqual(["clock"]);
    }
    expect(
      apply_layout(
        base,
        BUILT_IN_LAYOUTS.find((l) => l.id === "minimal")!,
      ).closedNeeds,
    ).toBe(true);
    expect(apply_layout(base, BUILT_IN_LAYOUTS[0]!).closedNeeds).toBe(false);
  });

  it("keeps the clock: it cannot be removed or left out, and says so", () => {
    const d = set_pieces(base, ["weather", "cpu"]);
    expect(closed_pieces(d)).toEqual(["clock", "weather", "cpu"]);
    const r = remove_piece(d, "clock");
    expect(r.design).toBeNull();
    expect(r.say).toBe("Clock and date is always on the closed vask.");
    expect(closed_pieces(remove_piece(d, "weather").design!)).toEqual(["clock", "cpu"]);
    expect(remove_piece(d, "weather").say).toBe("Weather left the closed vask.");
  });

  it.each([
    ["weather", -1, ["weather", "clock", "cpu"], null],
    ["weather", 1, ["clock", "cpu", "weather"], null],
    ["clock", -1, null, "Clock and date is at the left end."],
    ["cpu", 1, null, "CPU is at the right end."],
  ] as const)("moves %s by %d", (id, by, pieces, say) => {
    const r = move_piece(set_pieces(base, ["clock", "weather", "cpu"]), id, by);
    if (pieces) expect(closed_pieces(r.design!)).toEqual(pieces);
    else {
      expect(r.design).toBeNull();
      expect(r.say).toBe(say);
    }
  });

  it("places a dragged piece by the centres before the pointer, inside the grown row", () => {
    expect(drop_place([10, 50, 90], 60)).toBe(2);
    expect(drop_place([10, 50, 90], 0)).toBe(0);
    const d = place_piece(set_pieces(base, ["clock", "weather"]), "media", 1);
    expect(closed_pieces(d)).toEqual(["clock", "media", "weather"]);
    const box = { left: 100, top: 100, right: 200, bottom: 130 };
    expect(in_drop_zone(box, 84, 146)).toBe(true);
    expect(in_drop_zone(box, 83, 120)).toBe(false);
    expect(in_drop_zone(box, 150, 147)).toBe(false);
  });

  it("keeps the playing chip when the media piece comes and goes", () => {
    const d: Design = {
      topWidgets: [
        { id: "clock", size: "compact" },
        { id: "media", size: "compact", view: "chip" },
      ],
    };
    const on = set_pieces(d, ["clock", "media"]);
    expect(closed_pieces(on)).toEqual(["clock", "media"]);
    const off = set_pieces(on, ["clock"]);
    expect(widgets_of(off).find((x) => x.id === "media")?.view).toBe("chip");
  });
});

describe("own layouts", () => {
  it.each([
    ["", "Type a name first."],
    ["   ", "Type a name first."],
    ["layout 3", "You already have a layout named Layout 3."],
    ["LAYOUT 0", "You already have a layout named Layout 0."],
    ["x".repeat(25), "A name has at most 24 characters."],
  ])("refuses the name %j", (name, say) => {
    const d = with_layouts(4);
    expect(save_layout(d, name)).toEqual({ design: null, say });
  });

  it("refuses a thirteenth layout and takes one again after a removal", () => {
    const d = with_layouts(12);
    expect(save_layout(d, "One more")).toEqual({ design: null, say: "You have 12 layouts. Remove one first." });
    const less = remove_layout(d, "Layout 5");
    expect(less.say).toBe("Layout 5 removed from your layouts.");
    expect(save_layout(less.design!, "One more").say).toBe("Saved as One more.");
  });

  it("renames to a new name or its own in another case, never onto another's", () => {
    const d = with_layouts(2);
    expect(rename_layout(d, "Layout 0", "layout 1").say).toBe("You already have a layout named Layout 1.");
    const r = rename_layout(d, "Layout 0", "LAYOUT 0");
    expect(r.say).toBe("Renamed to LAYOUT 0.");
    expect(own_layouts(r.design!.tabLayouts).map((l) => l.name)).toEqual(["LAYOUT 0", "Layout 1"]);
  });

  it("keeps the pieces with their slots and brings them back", () => {
    const d = set_pieces(base, ["meet", "clock", "tasks"]);
    const saved = save_layout(d, "Mine").design!;
    expect(own_layouts(saved.tabLayouts)[0]!.pieces).toEqual([
      { id: "meet", slot: "left" },
      { id: "clock", slot: "centre" },
      { id: "tasks", slot: "right" },
    ]);
    expect(current_layout(saved)).toBe("own:Mine");
  });

  it("reads stored layouts bounded and type-checked", () => {
    const stored = [
      { name: "A", pieces: [{ id: "clock", slot: "centre" }, { id: "nope" }, "x"] },
      { name: "a", pieces: [] },
      { name: 3 },
      null,
      ...Array.from({ length: 20 }, (_, i) => ({ name: `L${i}`, pieces: [] })),
    ];
    const got = own_layouts(stored);
    expect(got.length).toBe(12);
    expect(got[0]).toEqual({ name: "A", pieces: [{ id: "clock", slot: "centre" }] });
    expect(own_layouts("junk")).toEqual([]);
  });
});
