// The layout hands the placement and the hit area to native code only when they changed, and
// `rescale` makes it send them again.
import { describe, expect, it } from "vitest";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { mount_layout } from "./layout";
import { InPageMenu } from "./menu";

describe("the dock's layout", () => {
  it("sends place and set_hit once per change, and again after rescale", async () => {
    const host = new FakeHost();
    host.answers.set("place", null);
    host.answers.set("set_hit", null);
    const page = fresh_page();
    mount_layout(page, { menu: new InPageMenu(page.el.mount, () => {}), panel_anchor: () => null });
    page.lay_out();
    page.lay_out();
    await settle();
    expect(host.args_of("place")).toHaveLength(1);
    expect(host.args_of("place")[0]).toMatchObject({ edge: "bottom", h: 560 });
    expect(host.args_of("set_hit")).toHaveLength(1);
    expect(document.documentElement.dataset.edge).toBe("bottom");

    host.fire("rescale", null, "bar");
    await settle();
    expect(host.args_of("place")).toHaveLength(2);
    expect(host.args_of("set_hit")).toHaveLength(2);

    // A drag makes the whole window take the pointer.
    page.dragging = true;
    page.lay_out();
    await settle();
    expect(host.args_of("set_hit").at(-1)).toMatchObject({ x: 0, y: 0, w: window.innerWidth, h: window.innerHeight });
  });

  it("marks the edge the configuration names, and the bottom for anything else", () => {
    new FakeHost();
    for (const [edge, drawn] of [
      ["left", "left"],
      ["right", "right"],
      ["top", "bottom"],
    ]) {
      const page = fresh_page({}, { dockEdge: edge });
      mount_layout(page, { menu: new InPageMenu(page.el.mount, () => {}), panel_anchor: () => null });
      page.lay_out();
      expect(document.documentElement.dataset.edge).toBe(drawn);
    }
  });
});
