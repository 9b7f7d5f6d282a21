import { describe, expect, it } from "vitest";
import { ADD_HOLD_MS, LANDING_MS, LIST_ROWS, mount_shelf_card } from "./shelf_card";
import { fake_vask } from "./test_context";

// Cards of earlier cases still hear the document's keys: only the newest one is shown.
let shown_before: { shown: boolean } | null = null;

function setup(config: Record<string, unknown> = {}) {
  document.body.replaceChildren();
  if (shown_before) shown_before.shown = false;
  const f = fake_vask({ config });
  const chips = document.createElement("div");
  const drawer = document.createElement("div");
  drawer.hidden = true;
  const island = document.createElement("div");
  const drop_cue = document.createElement("div");
  const card = document.createElement("div");
  card.append(Object.assign(document.createElement("div"), { className: "cbody" }));
  document.body.append(chips, island, drawer, card);
  const state = {
    shown: false,
    open: false,
    closed: 0,
    holds: [] as Array<{ ms: number; released: boolean; still?: (() => boolean) | undefined }>,
  };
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
    hold: (ms, still) => {
      const h = { ms, released: false, still };
      state.holds.push(h);
      return () => void (h.released = true);
    },
  });
  shelf.on_config?.(config);
  shown_before = state;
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

  function with_files(n: number) {
    const t = setup();
    t.f.emit("shelf", { items: items(n), busy: 0, held: 10 * n, cap: 1 });
    (t.chips.querySelector(".chip.shelf") as HTMLElement).click();
    t.card.querySelector<HTMLElement>(".slist")!.click();
    const tile = (k: number) => t.card.querySelectorAll<HTMLElement>(".stile")[k]!;
    const row = (k: number) => t.drawer.querySelectorAll<HTMLElement>(".srow")[k]!;
    const ticked = () => [...t.drawer.querySelectorAll(".srow")].filter((r) => r.querySelector(".stick")?.textContent);
    return { ...t, tile, row, ticked };
  }
  const click = (e: HTMLElement, init: MouseEventInit = {}) =>
    e.dispatchEvent(new MouseEvent("click", { bubbles: true, ...init }));
  const key = (e: EventTarget, k: string, init: KeyboardEventInit = {}) =>
    e.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, ...init }));

  it("lists ten thousand files by the rows in sight, scrolled or moved through with the keys", () => {
    const { drawer, row } = with_files(10_000);
    const ids = () => [...drawer.querySelectorAll<HTMLElement>(".srow")].map((r) => Number(r.dataset.id!.slice(2)));
    expect(ids()).toEqual([...Array(LIST_ROWS).keys()]);
    const box = drawer.querySelector<HTMLElement>(".slistbox")!;
    const below = parseFloat(box.style.paddingBottom);
    expect(below).toBeGreaterThan(9_000 * 20);

    drawer.scrollTop = below / 2;
    drawer.dispatchEvent(new Event("scroll"));
    const middle = ids();
    expect(middle).toHaveLength(LIST_ROWS);
    expect(middle[0]).toBeGreaterThan(4_000);
    expect(middle[0]).toBeLessThan(6_000);
    expect(middle).toEqual(middle.map((_, i) => middle[0]! + i));

    // End reaches the last file, which is drawn and focused; Home the first.
    row(0).focus();
    key(row(0), "End");
    expect((document.activeElement as HTMLElement).dataset.id).toBe("a-9999");
    key(document.activeElement!, "Home");
    expect((document.activeElement as HTMLElement).dataset.id).toBe("a-0");
  });

  it("selects a range with Shift, ticks its rows, and one Escape clears only the selection", () => {
    const { state, tile, row, ticked, drawer } = with_files(4);
    // The island's own Escape, heard after the shelf's.
    let island_escapes = 0;
    const island = (e: KeyboardEvent) => void (e.key === "Escape" && island_escapes++);
    document.addEventListener("keydown", island);
    click(tile(0));
    click(tile(2), { shiftKey: true });
    expect(drawer.querySelector(".sselbar span")?.textContent).toBe("3 selected");
    expect(ticked()).toHaveLength(3);
    // Rows: Ctrl or the tick toggles, Shift selects from the anchor.
    click(row(3).querySelector<HTMLElement>(".stick")!);
    click(row(1), { shiftKey: true });
    expect(ticked().map((r) => (r as HTMLElement).dataset.id)).toEqual(["a-1", "a-2", "a-3"]);
    key(document, "Escape");
    expect(ticked()).toHaveLength(0);
    expect(state.shown).toBe(true);
    expect(island_escapes).toBe(0);
    key(document, "Escape");
    expect(island_escapes).toBe(1);
    document.removeEventListener("keydown", island);
  });

  it("moves the focus past the rows being removed", () => {
    const { f, row, card } = with_files(3);
    row(0).focus();
    key(row(0), " ");
    key(row(1), " ", { shiftKey: true });
    key(row(1), "Delete");
    expect(f.calls).toContainEqual(["shelf_remove", { ids: ["a-0", "a-1"] }]);
    expect((document.activeElement as HTMLElement).dataset.id).toBe("a-2");
    key(row(2), "Delete");
    expect((document.activeElement as HTMLElement).dataset.id).toBe("a-1");
    // With nothing else listed the list button takes it.
    f.emit("shelf", { items: items(1), busy: 0, held: 10, cap: 1 });
    key(row(0), "Delete");
    expect(document.activeElement).toBe(card.querySelector(".slist"));
  });

  it("holds the vask open while files are picked and while Keep the Shelf open is on", async () => {
    const { f, card, state } = with_files(1);
    let answer: (v: unknown) => void = () => {};
    f.answer("shelf_add", () => new Promise((r) => (answer = r)));
    card.querySelector<HTMLElement>(".sadd")!.click();
    expect(state.holds).toMatchObject([{ ms: ADD_HOLD_MS, released: false }]);
    answer(true);
    await f.settle();
    expect(state.holds[0]!.released).toBe(true);

    card.querySelector<HTMLElement>(".skeep")!.click();
    expect(state.holds[1]).toMatchObject({ ms: Infinity, released: false });
    expect(card.querySelector(".skeep")?.getAttribute("aria-pressed")).toBe("true");
    // Back to the cards: the hold no longer counts.
    state.shown = false;
    expect(state.holds[1]!.still?.()).toBe(false);
    state.shown = true;
    expect(state.holds[1]!.still?.()).toBe(true);
    state.open = true;
    key(document, "Escape");
    expect(state.holds[1]!.released).toBe(true);
    expect(state.open).toBe(false);
  });
});

describe("a shelf of ten thousand files", () => {
  it("asks the thumbnails of the tiles drawn, once each, and draws their answers", async () => {
    const { f, card, state } = setup();
    f.answer("shelf_thumb", () => new Uint8Array([137, 80, 78, 71]).buffer);
    state.shown = true;
    const many = items(10_000).map((i) => ({ ...i, name: `shot${i.id}.png`, thumb: true }));
    f.emit("shelf", { items: many, busy: 0, held: 40_000, cap: 1 });
    await f.advance(0);
    const tiles = () => [...card.querySelectorAll<HTMLElement>(".stile:not(.more)")];
    const asked = () => f.calls.filter((c) => c[0] === "shelf_thumb").map((c) => c[1].id);
    expect(asked()).toEqual(tiles().map((t) => t.dataset.id));
    expect(tiles().every((t) => t.querySelector("img")?.src.startsWith("blob:"))).toBe(true);

    // The same list again: nothing asked twice.
    f.emit("shelf", { items: many, busy: 0, held: 40_000, cap: 1 });
    await f.advance(0);
    expect(new Set(asked()).size).toBe(asked().length);
    expect(asked().length).toBeLessThan(100);
  });
});
