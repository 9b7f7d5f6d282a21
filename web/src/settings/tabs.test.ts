import { describe, expect, it } from "vitest";
import { designer_address, parse_tab_target, tab_from_fragment } from "./tabs";

describe("first tab from the fragment", () => {
  it.each([
    ["", "general", null],
    ["#", "general", null],
    ["#about", "about", null],
    ["#workshop", "design", null],
    ["#workshop:dock/layout", "design", "dock/layout"],
    ["#workshop:", "design", null],
    ["#general:shortcuts", "general", "shortcuts"],
    ["#connections:places", "connections", "places"],
    ["#design", "design", null],
    ["#nowhere", "general", null],
    ["#nowhere:about", "general", null],
    ["#About", "general", null],
    ["#privacy%3Aclip", "privacy", "clip"],
    ["#%E0%A4%A", "general", null],
  ])("%s opens %s at %s", (fragment, tab, section) => {
    expect(tab_from_fragment(fragment)).toEqual({ tab, section });
  });
});

describe("settings-tab payloads", () => {
  it.each([
    ["displays", { tab: "displays", section: null }],
    ["workshop:vask", { tab: "design", section: "vask" }],
    ["general:shortcuts", { tab: "general", section: "shortcuts" }],
    ["elsewhere", null],
    [42, null],
    [null, null],
    [{ tab: "about" }, null],
  ])("%j switches to %j", (payload, want) => {
    expect(parse_tab_target(payload)).toEqual(want);
  });

  it("hands the section to the designer as its fragment", () => {
    expect(designer_address("dock")).toBe("workshop.html#dock");
    expect(designer_address(null)).toBe("workshop.html");
  });
});
