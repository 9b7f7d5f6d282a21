import { describe, expect, it } from "vitest";
import { mount_drop } from "./drop";
import { fake_vask } from "./test_context";

describe("the drop cue", () => {
  it("shows while the native drag zone says so", () => {
    const v = fake_vask();
    const island = document.createElement("div");
    const cue = document.createElement("div");
    cue.hidden = true;
    const d = mount_drop(v.ctx, island, cue);
    v.emit("drag-zone", true);
    expect([d.state(), cue.hidden, island.dataset.drop]).toEqual(["peek", false, "peek"]);
    v.emit("drag-zone", false);
    expect([d.state(), cue.hidden]).toEqual(["none", true]);
  });
});
