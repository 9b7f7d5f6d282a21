import { describe, expect, it } from "vitest";
import {
  NO_CUE,
  age_text,
  apply_cue,
  cue_shown,
  grid_fit,
  kind_of,
  kind_summary,
  read_shelf_list,
  size_text,
  summary_line,
  time_left,
  type ShelfItem,
} from "./shelf_model";

const item = (id: string, name: string): ShelfItem => ({
  id,
  name,
  size: 1,
  added: 0,
  pinned: false,
  ends: null,
  thumb: false,
  app: "",
});

describe("shelf texts", () => {
  it("names kinds, sizes, times left and ages", () => {
    expect(["a.jpeg", "b.TIFF", "c.htm", "d", "e.toolongext", "f.tar.gz"].map(kind_of)).toEqual([
      "JPG",
      "TIF",
      "HTML",
      "FILE",
      "FILE",
      "GZ",
    ]);
    expect([980, 999.4, 999.6, 1024, 2.5 * 1024 * 1024, 15 * 1024 * 1024, -1, NaN].map(size_text)).toEqual([
      "980 B",
      "999 B",
      "1 KB",
      "1 KB",
      "2.5 MB",
      "15 MB",
      "",
      "",
    ]);
    expect([null, 3_600_000, 3_599_999, 60_001, 10].map((e) => time_left(e, 0))).toEqual([
      "Pinned",
      "1 h left",
      "60 min left",
      "2 min left",
      "1 min left",
    ]);
    expect([59_999, 60_000, 3_599_999, 86_399_999, 2 * 86_400_000].map((n) => age_text(0, n))).toEqual([
      "just now",
      "1 min ago",
      "59 min ago",
      "23 h ago",
      "2 d ago",
    ]);
  });

  it("sums kinds by count then name, and puts notes and copying first", () => {
    const items = ["a.png", "b.png", "c.pdf", "d.txt", "e.zip", "f.pdf", "g.png"].map((n, i) => item(String(i), n));
    expect(kind_summary(items)).toBe("3 PNG · 2 PDF · 2 more");
    const list = { items, busy: 0, held: 2048, cap: 2 ** 31 };
    expect(summary_line(list, null)).toBe("3 PNG · 2 PDF · 2 more · 2 KB of 2 GB");
    expect(summary_line({ ...list, busy: 2 }, null)).toBe("Copying 2 files");
    expect(summary_line(list, "Could not copy a.png")).toBe("Could not copy a.png");
    expect(summary_line({ items: [], busy: 0, held: 0, cap: 0 }, null)).toBe("No files held");
  });
});

describe("shelf grid and cues", () => {
  it("fits three rows and keeps the last cell for the rest", () => {
    expect(grid_fit(13, 148)).toEqual({ columns: 3, shown: 8, more: 5 });
    expect(grid_fit(9, 148)).toEqual({ columns: 3, shown: 9, more: 0 });
    expect(grid_fit(13, 0)).toEqual({ columns: 3, shown: 8, more: 5 });
    expect(grid_fit(2, 10)).toEqual({ columns: 1, shown: 2, more: 0 });
  });

  it("shows hold over peek, and no peek while open", () => {
    let c = apply_cue(NO_CUE, "zone:1");
    expect(cue_shown(c, false)).toBe("peek");
    expect(cue_shown(c, true)).toBe("none");
    c = apply_cue(c, "hold");
    expect(cue_shown(c, true)).toBe("hold");
    c = apply_cue(c, "near");
    expect(cue_shown(c, false)).toBe("peek");
    expect(apply_cue(c, "drop")).toEqual(NO_CUE);
  });

  it("reads only well-formed items", () => {
    const l = read_shelf_list({ items: [{ id: "a-1", name: "x.png", ends: 5 }, { id: 3 }, null], busy: "x" });
    expect(l.items.map((i) => [i.id, i.ends])).toEqual([["a-1", 5]]);
    expect(l.busy).toBe(0);
  });
});
