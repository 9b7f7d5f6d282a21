import { describe, expect, it } from "vitest";
import { LANDING_MS, mount_shelf_card } from "./shelf_card";
import { fake_vask } from "./test_context";

function setup(config: Record<string, unknown> = {}) {
  document.body.replaceChildren();
  const f = fake_vask({ config });
  const chips = document.createElement("div");
  const drawer = document.createElement("div");
  drawer.hidden = true;
  const island = document.createElement("div");
  const drop_cue = document.createElement("div");
  const card = document.createElement("div");
  card.append(Object.assign(document.createElement("div"), { className: "cbody" }));
  document.body.append(chips, island, drawer, card);
  const state = { shown: false, open: false, closed: 0 };
  const shelf = mount_shelf_card(f.ctx, {
    chips,
    drawer,
    island,
    drop_cue,
    card: () => card,
    shown: () => state.shown,
    show: (on) => {
      state.shown = on;
      shelf.draw();
    },
    open_island: () => void (state.open = true),
    close_island: () => {
      state.open = false;
      state.closed += 1;
    },
    island_open: () => state.open,
  });
  shelf.on_config?.(config);
  return { f, shelf, chips, drawer, card, state };
}

const items = (n: number, from = 0) =>
  Array.from({ length: n }, (_, i) => ({
    id: `a-${i + from}`,
    name: `f${i + from}.txt`,
    size: 10,
    added: i,
    pinned: false,
    ends: null,
    thumb: false,
    app: "",
  }));

describe("the shelf card", () => {
  it("shows 8 tiles and +5 for 13 files, and only the new ones land after a drop", async () => {
    const { f, card, state } = setup();
    f.emit("shelf", { items: items(2), busy: 0, held: 20, cap: 1 });
    // A drop of 11 more onto the closed island.
    f.emit("window:drag-drop", { paths: items(11, 2).map((i) => `C:\\in\\${i.name}`), position: { x: 5, y: 5 } });
    expect(f.calls.find((c) => c[0] === "shelf_drop_paths")?.[1].paths).toHaveLength(11);
    expect(state.open).toBe(true);
    expect(state.shown).toBe(true);
    f.emit("shelf", { items: items(13), busy: 0, held: 130, cap: 1 });
    f.emit("shelf-dropped", 11);
    const tiles = [...card.querySelectorAll<HTMLElement>(".stile")];
    expect(tiles.length).toBe(9);
    expect(tiles.at(-1)?.textContent).toBe("+5");
    expect(tiles.filter((t) => t.classList.contains("landing")).map((t) => t.dataset.id)).toEqual(
      items(6, 2).map((i) => i.id),
    );
    await f.advance(LANDING_MS);
    expect(state.closed).toBe(1);
    expect(card.querySelector(".landing")).toBeNull();
  });

  it("lists files and the clipboard in tabs and acts on a row", async () => {
    const { f, chips, drawer, state } = setup({ clipHistory: true });
    f.answer("clip_copy", true);
    f.emit("clip", [{ id: "c-1", kind: "text", added: 0, pinned: false, size: 5, preview: "hello", w: 0, h: 0 }]);
    expect((chips.querySelector(".chip.shelf") as HTMLElement).hidden).toBe(false);
    (chips.querySelector(".chip.shelf") as HTMLElement).click();
    expect(state.shown).toBe(true);
    expect(drawer.hidden).toBe(false);
    expect(drawer.querySelector(".stab.clip")?.getAttribute("aria-selected")).toBe("true");
    (drawer.querySelector(".srow.clip") as HTMLElement).click();
    await f.settle();
    expect(f.calls).toContainEqual(["clip_copy", { id: "c-1" }]);
    expect(f.said).toContain("Copied. Paste to use it");
    (drawer.querySelector(".stab.files") as HTMLElement).click();
    expect(drawer.textContent).toContain("No files held.");
  });

  it("shows the shelf_drop line after a copy failed", async () => {
    const { f, card, state } = setup();
    state.shown = true;
    f.answer("status_list", [{ code: "shelf_drop", line: "Could not hold a.txt" }]);
    f.emit("shelf", { items: [], busy: 1, held: 0, cap: 1 });
    f.emit("shelf", { items: items(1), busy: 0, held: 10, cap: 1 });
    await f.advance(0);
    expect(card.querySelector(".ssum")?.textContent).toBe("Could not hold a.txt");
  });
});
