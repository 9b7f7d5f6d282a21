import { describe, expect, it } from "vitest";
import {
  add_clock,
  letters_entry,
  move_clock,
  PLACES,
  read_clocks,
  search_places,
  type WorldClock,
} from "./connections_clocks";

const tokyo: WorldClock = { zone: "Asia/Tokyo", label: "Tokyo" };
const place = (name: string) => PLACES.find((p) => p.name === name)!;

describe("world clock letters", () => {
  it.each([
    ["jp", { code: "JP" }],
    ["tyo", { code: undefined }], // the default letters
    ["", { code: undefined }],
    ["ABCDE", null],
    ["T1", null],
    ["東京", null],
  ])("%j", (text, result) => {
    expect(letters_entry(text, tokyo)).toEqual(result);
  });
});

describe("world clock list", () => {
  it("adds at most five places and leaves chosen ones out of the search", () => {
    let clocks: WorldClock[] = [];
    for (const name of ["Tokyo", "London", "New York", "Sydney", "Paris"]) {
      const next = add_clock(clocks, place(name));
      expect(next).not.toBeNull();
      clocks = next!;
    }
    expect(add_clock(clocks, place("Berlin"))).toBeNull();
    expect(search_places("lon", clocks).map((p) => p.name)).not.toContain("London");
    expect(search_places("san fr", []).map((p) => p.name)).toEqual(["San Francisco"]);
    expect(search_places("sao", []).map((p) => p.name)).toEqual(["São Paulo"]);
    expect(search_places("atlantis", [])).toEqual([]);
  });

  it("moves within the list and not past its ends", () => {
    const list: WorldClock[] = [tokyo, { zone: "Europe/London", label: "London" }];
    expect(move_clock(list, 1, -1).map((c) => c.label)).toEqual(["London", "Tokyo"]);
    expect(move_clock(list, 0, -1)).toEqual(list);
    expect(move_clock(list, 1, 1)).toEqual(list);
  });

  it("reads the stored list with a type check, five at most", () => {
    const stored = [
      { zone: "Asia/Tokyo", label: "Tokyo", code: "JP" },
      { zone: "Europe/London", label: "London", code: "bad!" },
      { zone: 7, label: "x" },
      "Paris",
      ...Array.from({ length: 6 }, (_, i) => ({ zone: "UTC", label: `U${i}` })),
    ];
    const read = read_clocks(stored);
    expect(read).toHaveLength(5);
    expect(read[0]).toEqual({ zone: "Asia/Tokyo", label: "Tokyo", code: "JP" });
    expect(read[1]).toEqual({ zone: "Europe/London", label: "London" });
  });
});
