import { describe, expect, it } from "vitest";
import { apply_look_code, decode_look_code, encode_look_code, look_of } from "./look_code";

function code_of(obj: unknown, prefix = "velmoth1:", json = JSON.stringify(obj)): string {
  const b64 = btoa(json).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  return prefix + b64;
}

const GOOD = { style: "black", size: "l", accent: "#12ab34", icons: "plate", template: "balanced", acrylic: false };

describe("look code", () => {
  it("carries a design's look through a fresh design unchanged", () => {
    const designs = [
      {
        style: "glass",
        topStyle: "paper",
        size: "s",
        accent: "#AABBCC",
        accentWall: false,
        icons: "square",
        dockTemplate: "media",
        acrylic: false,
        invisibleTone: "dark",
        iconTone: "tinted",
        accentPick: "#ff0000",
      },
      { style: "invisible", icons: "mono", dockTemplate: "ai" },
      {},
    ];
    for (const d of designs) {
      const code = encode_look_code(d);
      expect(code).toMatch(/^velmoth1:[A-Za-z0-9_-]+$/);
      const read = decode_look_code(code);
      expect(read).not.toBeNull();
      const fresh = apply_look_code({ style: "midnight", size: "m", main: [{ name: "A", path: "a" }] }, read!);
      expect(look_of(fresh)).toEqual(look_of(d));
      expect(fresh.main).toEqual([{ name: "A", path: "a" }]);
    }
  });

  it("applies every key the look sets, and the accent only when it is a colour", () => {
    const wall = apply_look_code({ accent: "#111111" }, { ...GOOD, accent: "wallpaper" });
    expect(wall).toMatchObject({
      style: "black",
      topStyle: "black",
      size: "l",
      icons: "plate",
      dockTemplate: "balanced",
      acrylic: false,
      accentWall: true,
      invisibleTone: "auto",
      accent: "#111111",
    });
    const own = apply_look_code({}, { ...GOOD, tone: "light", pick: "#00ff00" });
    expect(own).toMatchObject({ accent: "#12ab34", accentWall: false, invisibleTone: "light", accentPick: "#00ff00" });
  });

  it("reads a code of 400 characters", () => {
    const code = code_of(null, "velmoth1:", JSON.stringify(GOOD) + " ".repeat(288 - JSON.stringify(GOOD).length));
    expect(code.length).toBeLessThanOrEqual(400);
    expect(code_of(null, "velmoth1:", JSON.stringify(GOOD) + " ".repeat(290)).length).toBeGreaterThan(400);
    expect(decode_look_code(code)).toEqual(GOOD);
  });

  it("reads the older prefix and the former dock template name", () => {
    expect(decode_look_code(code_of(GOOD, "tovik1:"))).toEqual(GOOD);
    expect(decode_look_code(code_of({ ...GOOD, template: "ai" }))?.template).toBe("apps");
  });

  it.each([
    ["a style outside the list", code_of({ ...GOOD, style: "glass" })],
    ["a vask style outside the list", code_of({ ...GOOD, topStyle: "frost" })],
    ["an extra key", code_of({ ...GOOD, main: [] })],
    ["a missing key", code_of({ style: "black", size: "l", accent: "#12ab34", icons: "plate", template: "apps" })],
    ["a size outside the list", code_of({ ...GOOD, size: "xl" })],
    ["a short colour", code_of({ ...GOOD, accent: "#fff" })],
    ["a pick that is no colour", code_of({ ...GOOD, pick: "red" })],
    ["an unknown template", code_of({ ...GOOD, template: "tiles" })],
    ["acrylic as text", code_of({ ...GOOD, acrylic: "false" })],
    ["a tone outside the list", code_of({ ...GOOD, tone: "auto" })],
    ["an icon tone outside the list", code_of({ ...GOOD, itone: "grey" })],
    ["an array", code_of([GOOD])],
    ["no JSON", "velmoth1:" + btoa("{style").replace(/=+$/, "")],
    ["other characters", code_of(GOOD).slice(0, 20) + "+/" + code_of(GOOD).slice(20)],
    ["padding", code_of(GOOD) + "=="],
    ["another prefix", code_of(GOOD, "velmoth2:")],
    ["no prefix", code_of(GOOD, "")],
    ["over 400 characters", code_of(null, "velmoth1:", JSON.stringify(GOOD) + " ".repeat(290))],
    ["an empty body", "velmoth1:"],
  ])("refuses %s", (_why, code) => {
    expect(decode_look_code(code)).toBeNull();
  });
});
