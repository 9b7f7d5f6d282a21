import { describe, expect, it } from "vitest";
import { move_index } from "./keys";

describe("move_index", () => {
  it.each([
    ["ArrowDown", 0, 6, 1],
    ["ArrowRight", 5, 6, 0],
    ["ArrowUp", 0, 6, 5],
    ["ArrowLeft", 3, 6, 2],
    ["Home", 4, 6, 0],
    ["End", 1, 6, 5],
    ["ArrowDown", -1, 3, 1],
    ["Enter", 2, 6, null],
    ["ArrowDown", 0, 0, null],
  ] as const)("%s from %i of %i goes to %s", (key, at, count, want) => {
    expect(move_index(key, at, count)).toBe(want);
  });
});
