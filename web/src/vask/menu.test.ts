import { describe, expect, it } from "vitest";
import { widgets_of, type WidgetItem } from "../shared/models/widgets";
import { is_clock_only, switch_clock_only, vask_menu } from "./menu";

const compact = (list: WidgetItem[]) => list.filter((x) => x.size === "compact");
const large = (list: WidgetItem[]) => list.filter((x) => x.size === "large");

describe("the vask menu", () => {
  it.each([
    ["breaks off", false, false, []],
    ["breaks on", true, false, [["Pause break reminders today", false]]],
    ["breaks paused today", true, true, [["Break reminders paused today", true]]],
  ] as const)("%s", (_name, on, paused, extra) => {
    const items = vask_menu(widgets_of({}), on, paused);
    expect(items.slice(0, 2).map((m) => m.id)).toEqual(["customise", "clock-only"]);
    expect(items.slice(2).map((m) => [m.label, m.disabled === true])).toEqual(extra);
  });

  it("Clock only keeps the clock and the panel, and brings the closed items back", () => {
    const start = widgets_of({});
    const only = switch_clock_only(start, null);
    expect(is_clock_only(only.list)).toBe(true);
    expect(compact(only.list).map((x) => x.id)).toEqual(["clock"]);
    expect(large(only.list)).toEqual(large(start));
    const back = switch_clock_only(only.list, only.kept);
    expect(back.list).toEqual(start);
    expect(back.kept).toBeNull();
  });

  it("keeps items switched off while the clock is alone", () => {
    const start = widgets_of({
      topWidgets: [
        { id: "clock", size: "compact" },
        { id: "media", size: "compact", view: "none" },
        { id: "weather", size: "compact" },
      ],
    });
    const only = switch_clock_only(start, null).list;
    expect(compact(only)).toEqual([
      { id: "clock", size: "compact" },
      { id: "media", size: "compact", view: "none" },
    ]);
  });

  it("with nothing kept, switching back gives the default closed items", () => {
    const only = widgets_of({ topWidgets: [{ id: "clock", size: "compact" }] });
    const back = switch_clock_only(only, null);
    expect(compact(back.list).map((x) => x.id)).toEqual(compact(widgets_of({})).map((x) => x.id));
  });
});
