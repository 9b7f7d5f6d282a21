import { afterEach, describe, expect, it, vi } from "vitest";
import {
  PRESS_OPENS_MS,
  REST_HOLD_MS,
  detail_opened,
  hold_while_resting,
  open_with,
  pressed_lately,
} from "./detail_cards";
import { OpenControl } from "./opening";
import { mount_details } from "./details";
import type { Detail } from "./placement";
import { fake_vask } from "./test_context";

function setup() {
  const acts = document.createElement("div");
  const cards = document.createElement("div");
  const card = document.createElement("div");
  const seen: string[] = [];
  const drawn: Array<[string, HTMLElement]> = [];
  const opener = (name: string) => ({ open_card: (body: HTMLElement) => void drawn.push([name, body]) });
  const details = mount_details(
    fake_vask().ctx,
    { acts, cards, card },
    {
      toggle_timer: () => {},
      opened: detail_opened({
        card,
        hold_open: () => void seen.push("hold"),
        shrink_today: () => void seen.push("shrink"),
        probe: (d) => void seen.push(`probe ${d}`),
        cards: () => ({ note: opener("note"), weather: opener("weather") }),
      }),
      changed: () => {},
    },
  );
  const act = (what: string) => acts.querySelector<HTMLElement>(`[data-act="${what}"]`)!.click();
  return { details, card, seen, drawn, act };
}

describe("opening a detail card", () => {
  it("keeps the island open, shrinks the today widget, and has the card's module draw into its body", () => {
    const { card, seen, drawn, act } = setup();
    act("weather");
    expect(seen).toEqual(["hold", "shrink", "probe weather"]);
    expect(drawn.map(([name]) => name)).toEqual(["weather"]);
    expect(drawn[0]?.[1]).toBe(card.querySelector(".cbody"));
    // A card no module draws (a feature region) only asks its service.
    act("portfolio");
    expect(drawn).toHaveLength(1);
    expect(seen.slice(3)).toEqual(["hold", "shrink", "probe portfolio"]);
  });

  it("opens the panel first when it is closed", () => {
    const { details } = setup();
    const panel = { open: false, opened: 0, island_open: () => void ((panel.open = true), panel.opened++) };
    for (const d of ["note", "weather"] as Detail[]) open_with(panel, details, d);
    expect(panel.opened).toBe(1);
    expect(details.open()).toBe("weather");
  });
});

describe("a detail card that shrinks the island away from under the pointer", () => {
  afterEach(() => vi.useRealTimers());

  function opened_then_left() {
    vi.useFakeTimers();
    let shown = true;
    const control = new OpenControl({
      now: () => Date.now(),
      set_timer: (fn, ms) => setTimeout(fn, ms),
      clear_timer: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
      show: (open) => void (shown = open),
      menu_open: () => false,
      focus_shown_inside: () => false,
      window_focus_inside: () => false,
      editing_city: () => false,
      detail: () => "recorder",
      close_detail: () => {},
    });
    control.click();
    hold_while_resting(control);
    // The island is now shorter than where the pointer pressed: the pointer is out.
    control.hit_out();
    const move = (x: number) => document.dispatchEvent(new PointerEvent("pointermove", { screenX: x, screenY: 300 }));
    return { shown: () => shown, move };
  }

  it.each([
    ["the pointer rests (the browser's own moves in place)", [400, 400], REST_HOLD_MS - 100, true],
    ["the pointer rests past the hold", [400], REST_HOLD_MS + 100, false],
    ["the pointer moves away", [400, 420], 100, false],
  ] as const)("%s", (_what, moves, after, open) => {
    const t = opened_then_left();
    for (const x of moves) t.move(x);
    vi.advanceTimersByTime(after);
    expect(t.shown()).toBe(open);
  });
});

describe("a card opened by a press", () => {
  it.each([
    ["a press just now", [0], 10, true],
    ["a press a while ago", [0], PRESS_OPENS_MS + 1, false],
    ["no press (a drop, another window's word)", [], 10, false],
  ] as const)("%s", (_what, presses, later, by_press) => {
    let now = 0;
    const doc = document.implementation.createHTMLDocument("");
    const lately = pressed_lately(doc, () => now);
    for (const at of presses) {
      now = at;
      doc.dispatchEvent(new PointerEvent("pointerup"));
    }
    now += later;
    expect(lately()).toBe(by_press);
  });
});
