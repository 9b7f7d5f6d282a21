import { describe, expect, it } from "vitest";
import {
  gallery_views,
  is_on,
  move_chip,
  move_to_side,
  put_on,
  row_status,
  stacks_of,
  swaps,
  tile_mark,
  toggle,
  topics_with_views,
  type GalleryView,
} from "./vask_rules";
import type { WidgetItem } from "../shared/models/widgets";
import type { Design } from "./step_api";

const views = gallery_views();
const view = (key: string): GalleryView => {
  const v = views.find((x) => x.key === key);
  if (!v) throw new Error(key);
  return v;
};

const L = (id: string, v?: string): WidgetItem => (v ? { id, size: "large", view: v } : { id, size: "large" });
const clock: WidgetItem[] = [{ id: "clock", size: "compact" }, L("clock")];

// Left card: today, balance, world clocks, device battery. Right card: meetings, tasks, now playing, timer.
const both_full: Design = {
  topWidgets: [
    ...clock,
    L("clock", "today"),
    L("screen", "balance"),
    L("world", "list"),
    L("devbat", "list"),
    L("meet", "list"),
    L("tasks", "list"),
    L("media", "card"),
    L("timer", "list"),
  ],
};

describe("gallery views", () => {
  it("groups views in order, each topic shown, the system view wide", () => {
    const groups = views.map((v) => v.group);
    expect(groups.indexOf("Top row")).toBeGreaterThan(groups.lastIndexOf("Closed vask"));
    expect(groups.indexOf("Cards")).toBeGreaterThan(groups.lastIndexOf("Top row"));
    expect(new Set(views.map((v) => v.key)).size).toBe(views.length);
    expect(views.filter((v) => v.wide).map((v) => v.id)).toEqual(["system"]);
    expect(topics_with_views(views)).toEqual(["Time", "Media", "AI", "Productivity", "This PC", "Info"]);
    expect(view("meet/large/list").layer).toBe("meet");
    expect(view("ai/large/card").layer).toBe("use");
    expect(view("meet/large/chip").note).toBe("Connects to Google Calendar or a calendar link");
  });
});

describe("putting views on", () => {
  it("refuses a new layer with both cards full, marks the tile and offers swaps of single layers", () => {
    expect(stacks_of(both_full)).toEqual({
      left: ["todayw", "bal", "world", "devbat"],
      right: ["meet", "tasks", "media", "timer"],
    });
    const pad = view("pad/large/list");
    const out = toggle(both_full, pad);
    expect(out).toEqual({
      kind: "refused",
      refusal: { mark: "4 per card", say: "The right card holds 4 layers. Take one off first." },
    });
    expect(tile_mark(both_full, pad)).toBe("4 per card");
    const offered = swaps(both_full, pad, views);
    const off = offered.map((s) => s.off.key);
    expect(off).toEqual(expect.arrayContaining(["tasks/large/list", "timer/large/list", "devbat/large/list"]));
    // Views that do not make a layer free nothing.
    expect(off).not.toContain("clock/large/time");
    for (const s of offered) {
      expect(is_on(s.design, pad)).toBe(true);
      expect(is_on(s.design, s.off)).toBe(false);
    }
    expect(offered[0]!.say).toMatch(/^Take .+ off and put Notes · List in its place/);
  });

  it("asks for a card for a new layer, with the full card marked", () => {
    const one_full: Design = { topWidgets: (both_full.topWidgets as WidgetItem[]).filter((x) => x.id !== "devbat") };
    expect(toggle(one_full, view("pad/large/list"))).toEqual({
      kind: "choose-side",
      full: { left: false, right: true },
    });
    const put = put_on(one_full, view("pad/large/list"), "left");
    expect(put.kind).toBe("changed");
    if (put.kind === "changed") {
      expect(put.say).toBe("Notes · List is on your vask.");
      expect(stacks_of(put.design).left).toContain("pad");
    }
    expect(move_to_side(both_full, view("tasks/large/list"), "left")).toMatchObject({
      kind: "refused",
      refusal: { mark: "4 per card" },
    });
  });

  it("refuses a chip when the top row has no room, and says the row's state", () => {
    const full: Design = { topWidgets: [...clock, L("meet", "chip"), L("shelf")] };
    expect(row_status(full, views)).toBe("Row full");
    const out = toggle(full, view("weather/large/chip"));
    expect(out).toEqual({
      kind: "refused",
      refusal: { mark: "No room", say: "No room in the top row. Take a chip off first." },
    });
    expect(swaps(full, view("weather/large/chip"), views).map((s) => s.off.key)).toContain("meet/large/chip");
    expect(row_status({ topWidgets: clock }, views)).toMatch(/^Room for \d+ more$/);
  });

  it("switches any closed-vask piece on the default vask without touching the top row", () => {
    for (const v of views.filter((x) => x.place === "strip" && x.id !== "clock")) {
      const out = toggle({}, v);
      expect(out.kind, v.key).toBe("changed");
      if (out.kind === "changed") expect(is_on(out.design, v), v.key).toBe(!is_on({}, v));
    }
  });

  it("says the clock piece is always on and takes other views off", () => {
    expect(toggle({ topWidgets: clock }, view("clock/compact/"))).toEqual({
      kind: "same",
      say: "Clock and date is always on the vask.",
    });
    const out = toggle({ topWidgets: [...clock, L("weather", "chip")] }, view("weather/large/chip"));
    expect(out).toMatchObject({ kind: "changed", say: "Weather · Chip left your vask." });
  });

  it("moves a top-row chip among the shown ones, and not past the ends", () => {
    const d: Design = { topWidgets: [...clock, L("alarm", "chip"), L("pad", "chip")] };
    const out = move_chip(d, view("pad/large/chip"), -1);
    expect(out.kind).toBe("changed");
    if (out.kind === "changed") {
      const row = out.design.topRow as string[];
      expect(row.indexOf("pad")).toBeLessThan(row.indexOf("alarm"));
    }
    expect(move_chip(d, view("clock/large/time"), -1)).toEqual({
      kind: "same",
      say: "Clock and date · Time is at the left end.",
    });
  });
});
