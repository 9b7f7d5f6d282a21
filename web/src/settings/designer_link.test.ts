import { describe, expect, it } from "vitest";
import { ahead_limit, read_designer_message, tab_after_designer } from "./designer_link";

describe("designer messages", () => {
  it.each([
    ["workshop-back", { kind: "back" }],
    ["workshop-quit", { kind: "quit" }],
    ["gallery-ahead-done", { kind: "ahead-done" }],
    [{ wsDirty: true }, { kind: "dirty", dirty: true }],
    [{ wsDirty: "yes" }, null],
    [{ wsKeep: true }, { kind: "keep" }],
    ["workshop-leave", null],
    [["workshop-back"], null],
    [null, null],
  ])("%j reads as %j", (data, want) => {
    expect(read_designer_message(data)).toEqual(want);
  });

  it("leaves to the asked tab, else the last other one, else General", () => {
    expect(tab_after_designer("privacy", "about")).toBe("privacy");
    expect(tab_after_designer(null, "about")).toBe("about");
    expect(tab_after_designer(null, null)).toBe("general");
    expect(tab_after_designer("design", "design")).toBe("general");
  });

  it("keeps the warm-up frame at least 600 ms, else until 1,500 ms after start", () => {
    expect([ahead_limit(0), ahead_limit(700), ahead_limit(1400), ahead_limit(5000)]).toEqual([1500, 800, 600, 600]);
  });
});
