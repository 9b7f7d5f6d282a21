import { afterEach, describe, expect, it } from "vitest";
import { build_frame } from "./frame";
import { mount_island } from "./island_open";
import { MOTION_DEFAULTS } from "./motion";
import type { Detail } from "./placement";
import { fake_vask } from "./test_context";

function mount() {
  const v = fake_vask({ main: true });
  const root = document.createElement("div");
  document.body.append(root);
  const frame = build_frame(root);
  const told: string[] = [];
  const state = { menu: false, detail: null as Detail | null };
  const island = mount_island(v.ctx, frame, {
    menu_shown: () => state.menu,
    open_menu: () => void (state.menu = true),
    close_menu: () => void (state.menu = false),
    detail: () => state.detail,
    set_detail: (d) => void (state.detail = d),
    probe_all: () => void told.push("probe"),
    modules: [{ on_open: () => void told.push("open"), on_close: () => void told.push("close") }],
  });
  island.follow_input();
  const key = (k: string, extra: KeyboardEventInit = {}) =>
    document.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, ...extra }));
  return { v, frame, island, told, state, key };
}

afterEach(() => document.body.replaceChildren());

describe("the island opening and closing", () => {
  it("opens on a click, and Escape closes the detail card first, then the island, tidied once out of sight", async () => {
    const t = mount();
    const { island } = t.frame;
    t.frame.open_button.click();
    expect(island.classList.contains("open")).toBe(true);
    expect(t.told).toEqual(["probe", "open"]);
    expect(t.island.seen_at()).toBeGreaterThan(0);
    await t.v.advance(1000);
    expect([...island.classList]).toEqual(["open"]);

    t.state.detail = "weather";
    t.key("Escape");
    expect(t.state.detail).toBeNull();
    expect(island.classList.contains("open")).toBe(true);

    t.state.menu = true;
    t.key("Escape");
    expect(t.state.menu).toBe(false);
    expect(island.classList.contains("open")).toBe(true);

    t.key("Escape");
    expect(island.classList.contains("open")).toBe(false);
    expect(island.classList.contains("closing")).toBe(true);
    expect(t.told.at(-1)).toBe("close");
    t.state.detail = "note";
    t.frame.body.scrollTop = 40;
    await t.v.advance(MOTION_DEFAULTS.close);
    expect(island.classList.contains("closing")).toBe(false);
    expect(t.state.detail).toBeNull();
    expect(t.frame.body.scrollTop).toBe(0);
    expect(t.v.calls.filter(([n]) => n === "osd_vask_open")).toEqual([
      ["osd_vask_open", { open: true }],
      ["osd_vask_open", { open: false }],
    ]);
  });

  it("reopened while closing, it loses the closing look and keeps what it shows", async () => {
    const t = mount();
    const { island } = t.frame;
    t.frame.open_button.click();
    await t.v.advance(1000);
    t.key("Escape");
    expect(island.classList.contains("closing")).toBe(true);
    t.state.detail = "note";
    t.frame.open_button.click();
    await t.v.advance(MOTION_DEFAULTS.close + 1000);
    expect([...island.classList]).toEqual(["open"]);
    expect(t.state.detail).toBe("note");
  });

  it("brings up the menu from the closed face's context menu and keys", () => {
    const t = mount();
    t.frame.tab.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    expect(t.state.menu).toBe(true);
    t.state.menu = false;
    t.frame.open_button.focus();
    t.key("F10", { shiftKey: true });
    expect(t.state.menu).toBe(true);
    t.state.menu = false;
    t.frame.open_button.blur();
    t.key("ContextMenu");
    expect(t.state.menu).toBe(false);
  });
});
