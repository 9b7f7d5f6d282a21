// The views the designer's gallery pictures from sample data: each is drawn, marked with its
// view, from the samples a gallery frame answers (and only while the widget list shows it).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { sample_answer } from "../shared/samples";
import { mount_media } from "./cards/media";
import { ClosedItems } from "./closed_items";
import type { VaskContext } from "./context";
import { mount_media_cover } from "./media_cover";
import { mount_note_chip } from "./note_chip";
import type { NoteCard } from "./note_card";
import { mount_portfolio_card } from "./portfolio_card";
import { mount_quick_timer } from "./quick_timer";
import { mount_recorder } from "./recorder_card";
import { mount_screen_card } from "./screen_card";
import { mount_shelf_card } from "./shelf_card";
import { fake_vask, type FakeVask } from "./test_context";
import { mount_timer_widget } from "./timer_widget";

const SAMPLED = ["shelf_list", "media_state", "trading_state", "screen_today"];

interface Page {
  root: HTMLElement;
  items: ClosedItems;
  ctx: VaskContext;
  v: FakeVask;
}

function page(key: string): Page {
  const [id = "", size = "", view = ""] = key.split("/");
  // A compact widget added late (the timer) keeps its place on the closed face by its slot.
  const item = { id, size, ...(view ? { view } : {}), ...(size === "compact" ? { slot: "left" } : {}) };
  const v = fake_vask({ config: { topWidgets: [item] }, native: false });
  for (const name of SAMPLED) v.answer(name, sample_answer(name));
  const root = document.createElement("div");
  const strip = root.appendChild(document.createElement("div"));
  const items = new ClosedItems(strip);
  items.apply(v.config);
  return { root, items, ctx: { ...v.ctx, sampled: true }, v };
}

const part = (p: Page) => p.root.appendChild(document.createElement("div"));

/** Mounts the module that draws a view, as the page composes it. */
const MOUNTS: Record<string, (p: Page) => { on_config?: (cfg: Record<string, unknown>) => void }> = {
  timer: (p) =>
    mount_timer_widget(
      p.ctx,
      { chips: part(p), cards: part(p) },
      p.items,
      mount_quick_timer(p.ctx, part(p), part(p)),
      () => new Date(2026, 10, 9, 10, 10),
    ),
  shelf: (p) =>
    mount_shelf_card(p.ctx, {
      chips: part(p),
      items: p.items,
      drawer: part(p),
      island: part(p),
      drop_cue: part(p),
      card: () => null,
      shown: () => false,
      show: () => {},
      open_island: () => {},
      close_island: () => {},
      island_open: () => false,
      hold: () => () => {},
    }),
  trading: (p) => mount_portfolio_card(p.ctx, { chips: part(p), cards: part(p), tiles: part(p) }, p.items),
  media: (p) => {
    const card = part(p);
    card.append(Object.assign(document.createElement("div"), { className: "cbody" }));
    return mount_media_cover(p.ctx, part(p), mount_media(p.ctx, card, part(p), p.items));
  },
  pad: (p) => {
    const text = (JSON.parse(sample_answer("note_load") as string) as { text: string }).text;
    const note = { text: () => text, follow: () => {} } as unknown as NoteCard;
    return mount_note_chip(p.ctx, { chips: part(p), tiles: part(p), cards: part(p) }, note, () => {});
  },
  rec: (p) =>
    mount_recorder(p.ctx, {
      chips: part(p),
      tiles: part(p),
      cards: part(p),
      panel_open: () => true,
      card_shown: () => false,
      show_card: () => {},
      reread_sound: () => {},
      broadcast: () => {},
      gallery: true,
    }),
  screen: (p) => mount_screen_card(p.ctx, { cards: part(p), tiles: part(p) }, p.items),
};

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 10, 9, 10, 10));
});
afterEach(() => vi.useRealTimers());

describe("views drawn from the gallery's samples", () => {
  it.each([
    ["timer/compact/", "12:30"],
    ["timer/large/chip", "12:30"],
    ["timer/large/list", "Timer12:30Ends at 10:22 AM5 min10 min25 min"],
    ["shelf/compact/", "13"],
    ["shelf/large/", "13"],
    ["trading/large/chip", "▲€12,480.35 0.70%"],
    ["media/large/cover", "♪Morning TideThe Lantern QuartetMusic"],
    ["pad/large/list", "NoteCall the framer about the printsBook train for Friday"],
    ["rec/large/list", "Voice notesNote 2026-11-16 12.151 min 49 sRecord"],
    ["screen/large/tile", "Screen time1 h 12 min1 h 30 min at a stretch"],
  ])("%s draws %j", async (key, text) => {
    const p = page(key);
    const module = MOUNTS[key.split("/")[0]!]!(p);
    module.on_config?.(p.v.config);
    await p.v.settle();
    const drawn =
      key.split("/")[1] === "compact"
        ? p.root.querySelector<HTMLElement>(`[data-item="${key.split("/")[0]}"]`)
        : p.root.querySelector<HTMLElement>(`[data-view~="${key}"]`);
    expect(drawn?.hidden).toBe(false);
    expect(drawn?.textContent).toBe(text);
  });

  it.each([["timer/large/chip"], ["timer/large/list"], ["media/large/cover"], ["pad/large/list"], ["rec/large/list"]])(
    "%s stays hidden while the widget list does not show it",
    async (key) => {
      const p = page(key);
      p.v.config = { topWidgets: [{ id: "clock", size: "large" }] };
      const module = MOUNTS[key.split("/")[0]!]!(p);
      module.on_config?.(p.v.config);
      await p.v.settle();
      expect(p.root.querySelector<HTMLElement>(`[data-view~="${key}"]`)?.hidden).toBe(true);
    },
  );

  it.each([["trading/compact/"], ["screen/compact/"]])(
    "%s lays the page out once its text comes, so the closed face is as wide as its items",
    async (key) => {
      const p = page(key);
      let passes = 0;
      p.ctx = { ...p.ctx, lay_out: () => void passes++ };
      MOUNTS[key.split("/")[0]!]!(p).on_config?.(p.v.config);
      const before = passes;
      await p.v.settle();
      expect(p.root.querySelector(`[data-item="${key.split("/")[0]}"]`)?.textContent).not.toBe("");
      expect(passes).toBeGreaterThan(before);
    },
  );

  it("a running timer shows its own time left, not the sample", async () => {
    const p = page("timer/large/chip");
    const timer = mount_quick_timer(p.ctx, part(p), part(p));
    mount_timer_widget(p.ctx, { chips: part(p), cards: part(p) }, p.items, timer).on_config?.(p.v.config);
    timer.start(5);
    expect(p.root.querySelector('[data-view~="timer/large/chip"]')?.textContent).toBe("5:00");
  });
});
