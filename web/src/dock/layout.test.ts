// The layout hands the placement and the hit area to native code only when they changed, and
// `rescale` makes it send them again.
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { mount_layout } from "./layout";
import { InPageMenu } from "./menu";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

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

  it("grows the window when the row grows, without any module asking, up to the screen", async () => {
    // The row's observer is the only path: a widget whose data arrives later resizes the row.
    let observed: (() => void) | null = null;
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(cb: () => void) {
          observed = cb;
        }
        observe() {}
        disconnect() {}
      },
    );
    vi.spyOn(window.screen, "width", "get").mockReturnValue(1280);
    const host = new FakeHost();
    host.answers.set("place", null);
    host.answers.set("set_hit", null);
    const page = fresh_page();
    let row_w = 400;
    Object.defineProperty(page.el.row, "offsetWidth", { get: () => row_w });
    mount_layout(page, { menu: new InPageMenu(page.el.mount, () => {}), panel_anchor: () => null });
    page.lay_out();
    await settle();
    for (const [w, window_w] of [
      [993, 1280], // a balanced design's row: step(993 + 64)
      [700, 960],
      [1260, 1280], // wider than a step beyond the screen: the screen's width
    ] as const) {
      row_w = w;
      observed!();
      await settle();
      expect(host.args_of("place").at(-1)?.w, `row ${w}`).toBe(window_w);
    }
    // The row itself is held to the screen, less the gaps at both ends.
    expect(document.documentElement.style.getPropertyValue("--row-max-w")).toBe("1268px");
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
