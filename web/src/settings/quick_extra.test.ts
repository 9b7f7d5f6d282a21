import { describe, expect, it } from "vitest";
import { quick_with } from "./quick_extra";

describe("quick-settings extras", () => {
  it.each([
    [[], "night", true, ["night"]],
    [["night"], "hotspot", true, ["hotspot", "night"]],
    [["keyboard", "cast", "cast"], "saver", true, ["cast", "saver", "keyboard"]],
    [["cast", "night"], "cast", false, ["night"]],
    [["cast", 3, "bogus"], "access", true, ["cast", "access"]],
    ["cast", "cast", false, []],
  ])("%j with %s %s is %j", (current, id, on, want) => {
    expect(quick_with(current, id as string, on as boolean)).toEqual(want);
  });
});
