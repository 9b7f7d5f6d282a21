import { describe, expect, it } from "vitest";
import { accent_dot, vask_style, with_accent } from "./vask_look";

describe("accent dot", () => {
  it.each([
    [{ topStyle: "white" }, "#d10f3f"],
    [{ style: "invisible" }, "#d10f3f"],
    [{ topStyle: "paper" }, "#c4281c"],
    [{ topStyle: "midnight" }, "#9c96f8"],
    [{ topStyle: "black" }, "#9c96f8"],
    [{ style: "frost" }, "#9c96f8"],
    [{ topStyle: "black", accentPick: "#2F9E5A" }, "#2f9e5a"],
    [{ topStyle: "black", accentPick: "green" }, "#9c96f8"],
  ])("%j shows %s", (design, colour) => {
    expect(accent_dot(design)).toBe(colour);
  });

  it("Auto clears the pick; a colour sets it", () => {
    expect(with_accent({ accentPick: "#d10f3f", topStyle: "paper" }, null)).toEqual({ topStyle: "paper" });
    expect(with_accent({}, "#A557D6")).toEqual({ accentPick: "#a557d6" });
    expect(vask_style({ topStyle: "neon", style: "paper" })).toBe("paper");
  });
});
