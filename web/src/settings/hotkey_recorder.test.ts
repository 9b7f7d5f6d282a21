import { describe, expect, it } from "vitest";
import { hotkeys_with, read_hotkey_rows, read_key_press, refusal } from "./hotkey_recorder";

const press = (key: string, mods = "", code = "") => ({
  key,
  code,
  ctrlKey: mods.includes("c"),
  altKey: mods.includes("a"),
  shiftKey: mods.includes("s"),
  metaKey: mods.includes("w"),
});

describe("reading a key press", () => {
  it.each([
    [press("b", "ca", "KeyB"), { kind: "combo", text: "Ctrl+Alt+B" }],
    [press("!", "cs", "Digit1"), { kind: "combo", text: "Ctrl+Shift+1" }],
    [press("∫", "a", "KeyB"), { kind: "combo", text: "Alt+B" }],
    [press(" ", "w", "Space"), { kind: "combo", text: "Win+Space" }],
    [press("F24", "wsac"), { kind: "combo", text: "Ctrl+Alt+Shift+Win+F24" }],
    [press("ArrowLeft", "c"), { kind: "combo", text: "Ctrl+Left" }],
    [press("PageDown", "a"), { kind: "combo", text: "Alt+PageDown" }],
    [press("Backspace", "c"), { kind: "combo", text: "Ctrl+Backspace" }],
    [press("F25", "c"), { kind: "ignore" }],
    [press("Control", "c"), { kind: "ignore" }],
    [press("Meta", "w"), { kind: "ignore" }],
    [press(";", "c", "Semicolon"), { kind: "ignore" }],
    [press("Escape", "c"), { kind: "cancel" }],
    [press("Tab", "a"), { kind: "end" }],
  ])("%j reads as %j", (e, want) => {
    expect(read_key_press(e)).toEqual(want);
  });
});

describe("refusing combinations", () => {
  it.each([
    ["Shift+A", "Use Ctrl, Alt or Win with a key."],
    ["F5", "Use Ctrl, Alt or Win with a key."],
    ["Win+L", "Win+L is kept by Windows."],
    ["Alt+F4", "Alt+F4 is kept by Windows."],
    ["Ctrl+Alt+Delete", "Ctrl+Alt+Delete is kept by Windows."],
    ["win+tab", "win+tab is kept by Windows."],
    ["Ctrl+Alt+Shift+Delete", "Ctrl+Alt+Shift+Delete is kept by Windows."],
    ["Ctrl+Shift+Delete", null],
    ["Win+Shift+L", null],
    ["Ctrl+Alt+B", null],
    ["Win+Space", null],
  ])("%s: %s", (combo, want) => {
    expect(refusal(combo)).toBe(want);
  });
});

describe("the rows sent to set_hotkeys", () => {
  it("keeps the other rows' wanted keys and reads rows with a type check", () => {
    const rows = read_hotkey_rows([
      { action: "bar", wanted: "Alt+Space", got: "Alt+Space", note: "" },
      { action: "top", wanted: "Ctrl+Alt+T", got: null, note: "taken" },
      { action: 5 },
      "junk",
    ]);
    expect(rows?.map((r) => r.action)).toEqual(["bar", "top"]);
    expect(hotkeys_with(rows!, "search", "Win+S")).toEqual({ bar: "Alt+Space", top: "Ctrl+Alt+T", search: "Win+S" });
    expect(hotkeys_with(rows!, "bar", "")).toEqual({ bar: "", top: "Ctrl+Alt+T", search: "" });
    expect(read_hotkey_rows({ bar: "x" })).toBeNull();
  });
});
