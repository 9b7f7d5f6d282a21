import { describe, expect, it } from "vitest";
import { parse_route } from "./route";

describe("where the designer opens", () => {
  it.each([
    ["#topbar", "dock", { step: "topbar", section: null, ahead: false, remembered: false }],
    ["#widgets", "topbar", { step: "dock", section: "widgets", ahead: false, remembered: false }],
    ["#share", null, { step: "dock", section: "share", ahead: false, remembered: false }],
    ["#ahead", null, { step: "topbar", section: null, ahead: true, remembered: false }],
    ["", "topbar", { step: "topbar", section: null, ahead: false, remembered: true }],
    ["", "nonsense", { step: "dock", section: null, ahead: false, remembered: false }],
    ["#unknown", null, { step: "dock", section: null, ahead: false, remembered: false }],
  ])("%s with %s stored", (hash, stored, route) => {
    expect(parse_route(hash, stored)).toEqual(route);
  });
});
