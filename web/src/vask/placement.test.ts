import { describe, expect, it } from "vitest";
import { vask_placement, vask_shape } from "./placement";

describe("vask placement", () => {
  it.each([
    ["no configuration: the floating capsule", null, "capsule"],
    ["a configuration without a shape: attached", {}, "attached"],
    ["capsule", { topShape: "capsule" }, "capsule"],
    ["any other text: attached", { topShape: "Capsule" }, "attached"],
  ] as const)("%s", (_name, cfg, shape) => {
    expect(vask_shape(cfg)).toBe(shape);
  });

  it("keeps the closed capsule's strip and a window of at least 480", () => {
    expect(vask_placement(32, "capsule")).toEqual({ w: 840, h: 480, reserve: 38 });
    expect(vask_placement(32, "attached")).toEqual({ w: 840, h: 480, reserve: 32 });
    expect(vask_placement(600, "capsule")).toEqual({ w: 840, h: 646, reserve: 38 });
  });
});
