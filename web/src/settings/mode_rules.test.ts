import { describe, expect, it } from "vitest";
import {
  add_rule,
  read_rules,
  remove_rule,
  rule_candidates,
  rule_in_force,
  set_rule_mode,
  MAX_RULES,
} from "./mode_rules";

const rule = (exe: string, mode = "work") => ({ exe, name: exe, mode });

describe("reading mode rules", () => {
  it("drops bad entries and second rules for one app, and keeps at most twelve", () => {
    const many = Array.from({ length: 20 }, (_, i) => rule(`app${i}.exe`));
    expect(read_rules(many)).toHaveLength(MAX_RULES);
    expect(
      read_rules([
        rule("C:\\Apps\\Zoom.exe", "meeting"),
        rule("zoom.exe", "work"),
        rule("x.exe", "party"),
        { exe: 3 },
        null,
      ]),
    ).toEqual([{ exe: "zoom.exe", name: "C:\\Apps\\Zoom.exe", mode: "meeting" }]);
    expect(read_rules("zoom")).toEqual([]);
  });
});

describe("the rule editor", () => {
  const config = {
    main: [
      { name: "Zoom", path: "C:\\z\\Zoom.exe", exe: "C:\\z\\Zoom.exe" },
      { group: "Work", apps: [{ name: "Code", path: "c", exe: "Code.exe" }] },
    ],
    secondary: [{ name: "Larkspan settings", path: "velmoth:settings", exe: "velmoth.exe" }],
  };
  const windows = [{ exe: "C:\\obs\\obs64.exe", title: "OBS" }, { exe: "zoom.exe", title: "Meeting" }, "junk"];

  it("offers the dock's and the open windows' apps by name, without those that have a rule", () => {
    expect(rule_candidates(config, windows, []).map((a) => a.name)).toEqual(["Code", "OBS", "Zoom"]);
    expect(
      rule_candidates(config, windows, [{ exe: "zoom.exe", name: "Zoom", mode: "work" }]).map((a) => a.exe),
    ).toEqual(["code.exe", "obs64.exe"]);
    expect(rule_candidates({}, null, [])).toEqual([]);
  });

  it("adds Meeting rules up to twelve, changes and removes them, and the first match is in force", () => {
    let rules = add_rule([], { exe: "C:\\obs\\OBS64.exe", name: "OBS" });
    expect(rules).toEqual([{ exe: "obs64.exe", name: "OBS", mode: "meeting" }]);
    expect(add_rule(rules, { exe: "obs64.exe", name: "again" })).toEqual(rules);
    rules = set_rule_mode(rules, "obs64.exe", "stream");
    expect(rule_in_force(rules, "C:\\obs\\obs64.exe")?.mode).toBe("stream");
    expect(rule_in_force(rules, "notepad.exe")).toBeNull();
    expect(remove_rule(rules, "obs64.exe")).toEqual([]);
    const full = read_rules(Array.from({ length: 12 }, (_, i) => rule(`a${i}.exe`)));
    expect(add_rule(full, { exe: "b.exe", name: "B" })).toHaveLength(12);
  });
});
