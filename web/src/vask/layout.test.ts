import { describe, expect, it } from "vitest";
import { Layout } from "./layout";

describe("the layout pass", () => {
  it("places the island and tells native code only when a number changed", () => {
    let open = false;
    const sent: unknown[] = [];
    const el = () => document.createElement("div");
    const island = el();
    const menu = el();
    menu.hidden = true;
    const drawer = el();
    drawer.hidden = true;
    const layout = new Layout(
      {
        started: () => true,
        native: true,
        shape: () => "capsule",
        open: () => open,
        drop: () => "none",
        detail: () => null,
        face_width: () => 100,
        tiles_count: () => 0,
        stacks: () => 0,
        list_height: () => 0,
        detail_content: () => 0,
        window_width: () => 840,
        now: () => 0,
        later: () => () => {},
        send: async (place, hit) => void sent.push([place, hit]),
      },
      { island, menu, drawer },
    );
    layout.run();
    layout.run();
    expect(sent).toEqual([
      [
        { w: 840, h: 480, reserve: 38 },
        { x: 340, y: 0, w: 160, h: 38 },
      ],
    ]);
    expect([island.style.width, island.style.top]).toEqual(["160px", "6px"]);
    open = true;
    layout.run();
    expect(sent[1]).toEqual([
      { w: 840, h: 480, reserve: 38 },
      { x: 140, y: 0, w: 560, h: 182 },
    ]);
    // A list drawer has no room beside the open island inside the window: it drops down under
    // it, whole inside the window.
    drawer.hidden = false;
    layout.run();
    expect(drawer.dataset.place).toBe("under");
    const [x, y] = [parseInt(drawer.style.left), parseInt(drawer.style.top)];
    expect(x).toBeGreaterThanOrEqual(0);
    expect(x + 240).toBeLessThanOrEqual(840);
    expect(y).toBeGreaterThanOrEqual(6 + 182);
  });
});
