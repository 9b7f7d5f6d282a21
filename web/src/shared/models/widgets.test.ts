import { describe, expect, it } from "vitest";
import {
  type Stacks,
  type WidgetItem,
  DEFAULT_WIDGETS,
  FIRST_RUN_WIDGETS,
  WIDGETS,
  cards_width,
  clean_widgets,
  designer_items,
  fit_sides,
  overflow_item,
  overfull_side,
  row_change_ok,
  row_fit,
  row_order,
  set_tab_look,
  set_view,
  set_widget,
  side_full,
  stack_items,
  stack_width,
  stacks,
  store_widgets,
  tab_look,
  tile_grid,
  view_shown,
  views_shown,
  widgets_of,
} from "./widgets";

const c = (id: string, extra: Partial<WidgetItem> = {}): WidgetItem => ({ id, size: "compact", ...extra });
const l = (id: string, extra: Partial<WidgetItem> = {}): WidgetItem => ({ id, size: "large", ...extra });
const CLOCKS = [c("clock"), l("clock")];

describe("catalogue", () => {
  it("holds 29 widgets with unique ids", () => {
    expect(WIDGETS).toHaveLength(29);
    expect(new Set(WIDGETS.map((w) => w.id)).size).toBe(29);
  });
});

describe("clean_widgets", () => {
  it.each<[string, unknown, WidgetItem[]]>([
    ["adds both clocks", [], [c("clock"), l("clock")]],
    ["not a list", "nope", [c("clock"), l("clock")]],
    [
      "compact clock goes first, large clock last",
      [l("weather"), c("ai")],
      [c("clock"), l("weather"), c("ai"), l("clock")],
    ],
    ["large agents becomes compact", [...CLOCKS, l("agents")], [...CLOCKS, c("agents")]],
    ["unknown ids and sizes dropped", [...CLOCKS, c("nope"), c("pad"), { id: "cpu" }, null, 3], CLOCKS],
    ["late compact without slot dropped", [...CLOCKS, c("timer"), c("mic", { slot: "middle" as never })], CLOCKS],
    [
      "late compact with slot kept",
      [...CLOCKS, c("timer", { slot: "left" })],
      [...CLOCKS, c("timer", { slot: "left" })],
    ],
    [
      "slot only on compact items",
      [...CLOCKS, l("ai", { slot: "left" }), c("ai", { slot: "bad" as never })],
      [...CLOCKS, l("ai"), c("ai")],
    ],
    ["unknown view dropped, item kept", [...CLOCKS, l("weather", { view: "radar" })], [...CLOCKS, l("weather")]],
    [
      "none only for shown-when-unlisted sizes",
      [c("clock"), l("clock", { view: "none" }), c("media", { view: "none" }), l("weather", { view: "none" })],
      [c("clock"), l("clock", { view: "none" }), c("media", { view: "none" }), l("weather")],
    ],
    [
      "exact repeats dropped",
      [...CLOCKS, l("ai", { view: "bars" }), l("ai", { view: "bars" }), l("ai")],
      [...CLOCKS, l("ai", { view: "bars" }), l("ai")],
    ],
    ["extra keys dropped", [{ id: "clock", size: "compact", junk: 1 }, l("clock")], CLOCKS],
  ])("%s", (_label, input, out) => expect(clean_widgets(input)).toEqual(out));
});

describe("reading and storing", () => {
  it("defaults without a list or former switches", () => {
    expect(widgets_of({})).toEqual(DEFAULT_WIDGETS);
  });

  it("former switches remove defaults and the timer switch adds the timer", () => {
    const list = widgets_of({ off: ["t-weather", "t-ai"], on: ["t-timer"] });
    expect(list.filter((x) => x.id === "weather" || x.id === "ai")).toEqual([]);
    // A late widget never comes in compact from a former switch.
    expect(list.filter((x) => x.id === "timer")).toEqual([l("timer")]);
  });

  it("a stored list wins over the former switches", () => {
    expect(widgets_of({ topWidgets: FIRST_RUN_WIDGETS, off: ["t-media"] })).toEqual(FIRST_RUN_WIDGETS);
  });

  it("store_widgets strips former switch names and records the timer", () => {
    const out = store_widgets({ off: ["t-meet", "t-weather", "mine"], on: ["t-timer", "x"] }, [...CLOCKS, l("timer")]);
    expect(out).toEqual({ topWidgets: [...CLOCKS, l("timer")], off: ["mine"], on: ["x", "t-timer"] });
    expect(store_widgets({}, CLOCKS).on).toEqual([]);
  });

  it("views shown, listed and unlisted", () => {
    const list = [...CLOCKS, l("world", { view: "tile" }), l("world"), c("media", { view: "none" })];
    expect(views_shown(list, "world", "large")).toEqual(["chip", "tile", "list"]);
    expect(views_shown(list, "clock", "large")).toEqual(["time", "weeks"]);
    expect(view_shown(list, "media", "compact", "chip")).toBe(false);
    expect(view_shown(CLOCKS, "media", "compact", "chip")).toBe(true);
    expect(view_shown(CLOCKS, "media", "compact", "strip")).toBe(false);
    expect(view_shown(CLOCKS, "mic", "large", "chip")).toBe(true);
  });
});

describe("set_widget and set_view", () => {
  it("switching the compact media off and on", () => {
    const off = set_widget(CLOCKS, "media", "compact", false);
    expect(off).toEqual([...CLOCKS, c("media", { view: "none" })]);
    expect(set_widget(off, "media", "compact", true)).toEqual([...CLOCKS, c("media")]);
  });

  it("refuses unknown widgets, missing sizes and the compact clock going off", () => {
    expect(set_widget(CLOCKS, "nope", "large", true)).toBe(CLOCKS);
    expect(set_widget(CLOCKS, "pad", "compact", true)).toBe(CLOCKS);
    expect(set_widget(CLOCKS, "clock", "compact", false)).toBe(CLOCKS);
  });

  it("inserts before the index-th item of the same size; late compact gets the centre slot", () => {
    const list = [c("clock"), c("ai"), l("clock"), c("weather")];
    expect(set_widget(list, "timer", "compact", true, 1)).toEqual([
      c("clock"),
      c("timer", { slot: "centre" }),
      c("ai"),
      l("clock"),
      c("weather"),
    ]);
    expect(set_widget(list, "pad", "large", true, 5)).toEqual([...list, l("pad")]);
    expect(set_widget(list, "pad", "large", true, 0)).toEqual([
      c("clock"),
      c("ai"),
      l("pad"),
      l("clock"),
      c("weather"),
    ]);
  });

  it("AI card and bars are exclusive", () => {
    const card = [...CLOCKS, l("ai")];
    const bars = set_view(card, "ai", "large", "bars", true);
    expect(bars).toEqual([...CLOCKS, l("ai", { view: "bars" })]);
    expect(set_view(bars, "ai", "large", "card", true)).toEqual(card);
    expect(set_view(card, "ai", "large", "tile", true)).toEqual([
      ...CLOCKS,
      l("ai", { view: "card" }),
      l("ai", { view: "tile" }),
    ]);
  });

  it("views equal to the defaults are stored as one item without view", () => {
    const list = [...CLOCKS, l("world", { view: "chip" }), c("ai")];
    expect(set_view(list, "world", "large", "list", true)).toEqual([...CLOCKS, l("world"), c("ai")]);
    expect(set_view([...CLOCKS, l("world")], "world", "large", "chip", false)).toEqual([
      ...CLOCKS,
      l("world", { view: "list" }),
    ]);
    expect(set_view([...CLOCKS, l("world", { view: "list" })], "world", "large", "list", false)).toEqual(CLOCKS);
  });

  it("unlisted sizes start from their shown views and end as none", () => {
    // Large clock unlisted: time and weeks are showing; adding today keeps them.
    const withToday = set_view([c("clock")], "clock", "large", "today", true);
    expect(withToday).toEqual([
      c("clock"),
      l("clock", { view: "time" }),
      l("clock", { view: "weeks" }),
      l("clock", { view: "today" }),
    ]);
    const micOff = set_view(CLOCKS, "mic", "large", "chip", false);
    expect(micOff).toEqual([...CLOCKS, l("mic", { view: "none" })]);
    expect(set_view(micOff, "mic", "large", "chip", true)).toEqual([...CLOCKS, l("mic")]);
  });

  it("keeps the compact slot and the place of the old items", () => {
    const list = [c("clock"), c("media", { view: "strip", slot: "left" }), c("ai"), l("clock")];
    expect(set_view(list, "media", "compact", "chip", true)).toEqual([
      c("clock"),
      c("media", { slot: "left" }),
      c("ai"),
      l("clock"),
    ]);
  });

  it("one-view widgets and unknown views", () => {
    expect(set_view(CLOCKS, "cpu", "large", "", true)).toEqual([...CLOCKS, l("cpu")]);
    expect(set_view(CLOCKS, "weather", "large", "radar", true)).toBe(CLOCKS);
  });
});

describe("card stacks", () => {
  it("collects items in use and places them by side", () => {
    const list = [
      ...CLOCKS,
      l("clock", { view: "today" }),
      l("meet"),
      l("world", { view: "tile" }),
      l("dial", { view: "analog" }),
    ];
    expect(stack_items(list)).toEqual(["meet", "world", "todayw", "danalog"]);
    expect(stacks(list, true, null)).toEqual({ left: ["use", "todayw", "world"], right: ["meet", "danalog"] });
    expect(stacks(list, true, { use: "right", danalog: "left", bogus: "up" as never })).toEqual({
      left: ["todayw", "world", "danalog"],
      right: ["use", "meet"],
    });
  });

  it("four layers per card", () => {
    const st: Stacks = { left: ["a", "b", "c", "d"], right: ["e"] };
    expect(side_full(st, "x", "left")).toBe(true);
    expect(side_full(st, "a", "left")).toBe(false);
    expect(side_full(st, "x", "right")).toBe(false);
    expect(overfull_side(st, { left: ["a", "b", "c", "d", "x"], right: ["e"] })).toBe("left");
    expect(
      overfull_side({ left: ["a", "b", "c", "d", "x"], right: [] }, { left: ["a", "b", "c", "d", "x"], right: ["e"] }),
    ).toBeUndefined();
  });

  it.each([
    ["use", "left", null, 280],
    ["use", "left", 180, 212],
    ["use", "right", 300, 300],
    ["todayw", "right", null, 256],
    ["bal", "left", null, 280],
    ["world", "right", null, 212],
    ["meetw", "left", null, 220],
    ["danalog", "left", null, 216],
    ["pad", "left", null, 212],
    ["pad", "right", null, 256],
  ] as const)("stack_width(%s, %s, %s) = %i", (item, side, ai, width) =>
    expect(stack_width(item, side, ai)).toBe(width),
  );

  it("cards width, fitting and overflow", () => {
    expect(cards_width({ left: ["todayw"], right: [] })).toBe(0);
    expect(cards_width({ left: ["todayw", "world"], right: ["meet"] })).toBe(24 + 280 + 256);
    // todayw moved right and use on the left: 24 + 280 + 256 = 560 fits; an AI width of 300 does not.
    const list = [...CLOCKS, l("clock", { view: "today" }), l("meet")];
    expect(fit_sides(list, true, { todayw: "right" }, null)).toEqual({ todayw: "right" });
    expect(fit_sides(list, true, { todayw: "right" }, 300)).toBeUndefined();
    // The widest choice (by left width) goes first and the rest is kept once it fits.
    expect(fit_sides(list, true, { todayw: "right", meet: "left" }, 300)).toEqual({ meet: "left" });
    expect(fit_sides(list, true, { todayw: "right", meet: "left", use: "right" }, 300)).toEqual({
      todayw: "right",
      meet: "left",
      use: "right",
    });

    const before: Stacks = { left: ["world"], right: ["meet"] };
    const after: Stacks = { left: ["world", "bal"], right: ["meet"] };
    expect(overflow_item(before, after, null)).toBeUndefined();
    expect(overflow_item(before, { left: ["use", "world"], right: ["meet"] }, 300)).toBe("meet");
    expect(overflow_item({ left: ["use"], right: [] }, { left: ["use"], right: ["todayw"] }, 300)).toBe("use");
    expect(
      overflow_item({ left: ["use"], right: ["meet"] }, { left: ["use"], right: ["meet", "todayw"] }, 300),
    ).toBeUndefined();
  });
});

describe("top row", () => {
  const DEFAULT_ROW = [
    "clock",
    "day",
    "alarm",
    "pad",
    "world",
    "rec",
    "meet",
    "reset",
    "np",
    "focus",
    "mode",
    "mic",
    "vol",
    "bat",
    "|",
    "note",
    "tasks",
    "trade",
    "shelf",
    "timer",
    "weather",
  ];
  it.each<[string, unknown, string[]]>([
    ["empty gives the table order", undefined, DEFAULT_ROW],
    [
      "keeps a custom order, drops unknown and repeats, inserts after the predecessor",
      ["weather", "|", "clock", "clock", "bogus", "day", "tasks"],
      [
        "weather",
        "|",
        "clock",
        "day",
        "alarm",
        "pad",
        "world",
        "rec",
        "meet",
        "reset",
        "np",
        "focus",
        "mode",
        "mic",
        "vol",
        "bat",
        "note",
        "tasks",
        "trade",
        "shelf",
        "timer",
      ],
    ],
    [
      "missing clock goes to the front",
      ["day", "|", "weather"],
      [
        "clock",
        "day",
        "alarm",
        "pad",
        "world",
        "rec",
        "meet",
        "reset",
        "np",
        "focus",
        "mode",
        "mic",
        "vol",
        "bat",
        "note",
        "tasks",
        "trade",
        "shelf",
        "timer",
        "|",
        "weather",
      ],
    ],
    [
      "without a split it goes before the first right-hand item",
      ["tasks", "clock"],
      [
        "tasks",
        "trade",
        "shelf",
        "timer",
        "weather",
        "clock",
        "day",
        "alarm",
        "pad",
        "world",
        "rec",
        "meet",
        "reset",
        "np",
        "focus",
        "mode",
        "mic",
        "vol",
        "bat",
        "note",
      ].flatMap((x, i) => (i === 0 ? ["|", x] : [x])),
    ],
  ])("row_order: %s", (_label, row, out) => expect(row_order(row)).toEqual(out));

  it("row_fit counts shown chips with their least widths", () => {
    // Clock time+weeks (210), mic chip unlisted (28); media compact unlisted does not count.
    expect(row_fit(CLOCKS, undefined)).toEqual({ needed: 46 + 212 + 30, counted: 46 + 212 + 30, fits: true });
    const busy = [...CLOCKS, c("media"), l("meet"), l("tasks"), l("weather")];
    const fit = row_fit(busy, undefined);
    expect(fit.needed).toBe(46 + 212 + 30 + 200 + 345 + 63 + 70);
    expect(fit.counted).toBe(46 + 212 + 30 + 200 + 195 + 63 + 70);
    expect(fit.fits).toBe(false);
  });

  it("refuses a change only when it is too wide and wider than before", () => {
    const wide = [...CLOCKS, c("media"), l("meet"), l("tasks"), l("weather")];
    expect(row_change_ok(wide, [...wide, l("trading")], undefined)).toBe(false);
    expect(
      row_change_ok(
        wide,
        wide.filter((x) => x.id !== "weather"),
        undefined,
      ),
    ).toBe(true);
    expect(row_change_ok(CLOCKS, [...CLOCKS, l("meet")], undefined)).toBe(true);
  });

  it.each([
    [0, 600, 4, 0],
    [3, 600, 3, 1],
    [5, 600, 3, 2],
    [7, 700, 4, 2],
    [12, 2000, 4, 3],
    [2, 50, 1, 2],
  ])("tile_grid(%i, %i) = %i x %i", (count, width, columns, rows) =>
    expect(tile_grid(count, width)).toEqual({ columns, rows }),
  );
});

describe("closed looks and designer", () => {
  it("tab looks: strip or unknown removes the key", () => {
    expect(set_tab_look({ clock: "tday" }, "weather", "disc")).toEqual({ clock: "tday", weather: "disc" });
    expect(set_tab_look({ clock: "tday" }, "clock", "strip")).toEqual({});
    expect(set_tab_look({ clock: "tday" }, "clock", "huge")).toEqual({});
    expect(tab_look({ ai: "rings" }, "ai")).toBe("rings");
    expect(tab_look({ ai: "bogus" }, "ai")).toBe("strip");
  });

  it("every catalogue view is one designer item with a topic and place", () => {
    const items = designer_items();
    expect(items.every((i) => i.topic !== "")).toBe(true);
    const find = (id: string, size: string, view: string) =>
      items.find((i) => i.id === id && i.size === size && i.view === view);
    expect(find("clock", "large", "today")).toMatchObject({ topic: "Productivity", place: "stack" });
    expect(find("meet", "large", "words")).toMatchObject({ topic: "Productivity", place: "stack" });
    expect(find("meet", "large", "chip")).toMatchObject({ topic: "Time", place: "chip" });
    expect(find("ai", "large", "tile")).toMatchObject({ topic: "AI", place: "tile" });
    expect(find("ai", "large", "card")).toMatchObject({ place: "panel" });
    expect(find("weather", "compact", "")).toMatchObject({ topic: "Info", place: "strip" });
  });
});
