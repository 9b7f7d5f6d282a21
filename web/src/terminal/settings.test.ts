import { describe, expect, it } from "vitest";
import { DEFAULTS, parse_settings } from "./settings";
import { usage_limits } from "./strip";

describe("terminal settings", () => {
  it.each([
    [null, DEFAULTS],
    ["not json", DEFAULTS],
    ['{"theme":"midnight","width":0,"sr":"off"}', { theme: "midnight", width: 0, sr: "off" }],
    ['{"theme":"neon","width":"120","sr":"on"}', { theme: "auto", width: 120, sr: "on" }],
    ["[1,2]", DEFAULTS],
  ])("%j reads as %j", (raw, want) => expect(parse_settings(raw)).toEqual(want));
});

describe("the strip's Claude usage", () => {
  it("names the five-hour limit and caps the bar at 100", () => {
    const card = {
      limits: [
        { label: "5 hours", percent: 42.5 },
        { label: "Week", percent: 130 },
        { label: "Odd", percent: null },
      ],
    };
    expect(usage_limits(card)).toEqual([
      { label: "5-hour", percent: 43 },
      { label: "Week", percent: 100 },
    ]);
    expect(usage_limits(null)).toEqual([]);
  });
});
