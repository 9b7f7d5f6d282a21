import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { OpenControl, type OpenHost } from "./opening";

interface World {
  menu: boolean;
  focus_shown: boolean;
  window_focus: boolean;
  city: boolean;
  detail: string | null;
  shown: boolean[];
}

function setup(): { control: OpenControl; world: World } {
  const world: World = { menu: false, focus_shown: false, window_focus: false, city: false, detail: null, shown: [] };
  const host: OpenHost = {
    now: () => Date.now(),
    set_timer: (fn, ms) => setTimeout(fn, ms),
    clear_timer: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
    show: (open) => world.shown.push(open),
    menu_open: () => world.menu,
    focus_shown_inside: () => world.focus_shown,
    window_focus_inside: () => world.window_focus,
    editing_city: () => world.city,
    detail: () => world.detail,
    close_detail: () => {
      world.detail = null;
    },
  };
  return { control: new OpenControl(host), world };
}

describe("opening and closing the vask", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("opens 100 ms after the pointer enters, not when it leaves sooner", () => {
    const { control, world } = setup();
    control.pointer_enter();
    vi.advanceTimersByTime(99);
    control.pointer_leave();
    vi.advanceTimersByTime(500);
    expect(world.shown).toEqual([]);
    control.pointer_enter();
    vi.advanceTimersByTime(100);
    expect(world.shown).toEqual([true]);
  });

  it("does not open over the Join and Cancel buttons", () => {
    const { control, world } = setup();
    control.pointer_enter(true);
    vi.advanceTimersByTime(500);
    expect(world.shown).toEqual([]);
  });

  it.each([
    ["capsule", [true]],
    ["attached", []],
  ] as const)("hit-in with the shape %s", (shape, shown) => {
    const { control, world } = setup();
    control.hit_in(shape);
    vi.advanceTimersByTime(100);
    expect(world.shown).toEqual(shown);
  });

  it("closes on hit-out, and a hit-out before the 100 ms cancels the open", () => {
    const { control, world } = setup();
    control.hit_in("capsule");
    vi.advanceTimersByTime(50);
    control.hit_out();
    vi.advanceTimersByTime(500);
    expect(world.shown).toEqual([]);
    control.hit_in("capsule");
    vi.advanceTimersByTime(100);
    control.hit_out();
    expect(world.shown).toEqual([true, false]);
  });

  it.each([
    ["a menu is open", (w: World): void => void (w.menu = true)],
    ["focus is shown inside", (w: World): void => void (w.focus_shown = true)],
    ["the city field is edited", (w: World): void => void (w.city = true)],
  ] as const)("refuses to close while %s", (_name, busy) => {
    const { control, world } = setup();
    control.click();
    busy(world);
    control.pointer_leave();
    control.blur();
    expect(control.open).toBe(true);
    expect(world.shown).toEqual([true]);
  });

  it("refuses to close while the pointer is over the island", () => {
    const { control } = setup();
    control.pointer_enter();
    control.click();
    control.blur();
    expect(control.open).toBe(true);
  });

  it("tries again 20 ms after the keep-open time", () => {
    const { control, world } = setup();
    control.click();
    control.keep_open(300);
    control.hit_out();
    vi.advanceTimersByTime(319);
    expect(control.open).toBe(true);
    vi.advanceTimersByTime(1);
    expect(world.shown).toEqual([true, false]);
  });

  it("closes after kb-focus 4 s later unless the user moved focus into it", () => {
    const first = setup();
    first.control.kb_focus();
    first.world.focus_shown = true; // the first control got focus from the page itself
    vi.advanceTimersByTime(3999);
    expect(first.control.open).toBe(true);
    vi.advanceTimersByTime(1);
    expect(first.control.open).toBe(false);

    const second = setup();
    second.control.kb_focus();
    second.control.user_focus();
    second.world.focus_shown = true;
    vi.advanceTimersByTime(5000);
    expect(second.control.open).toBe(true);
  });

  it("closes after island-open 6 s later unless the window has focus inside", () => {
    const first = setup();
    first.control.island_open();
    vi.advanceTimersByTime(6000);
    expect(first.world.shown).toEqual([true, false]);

    const second = setup();
    second.control.island_open();
    second.world.window_focus = true;
    vi.advanceTimersByTime(6000);
    expect(second.world.shown).toEqual([true]);
  });

  it("Escape closes the detail card first, then the panel", () => {
    const { control, world } = setup();
    control.click();
    world.detail = "shelf";
    control.escape();
    expect(world.detail).toBeNull();
    expect(control.open).toBe(true);
    control.escape();
    expect(control.open).toBe(false);
  });

  it("the shot opens and closes whatever the pointer does", () => {
    const { control, world } = setup();
    control.shot(true);
    control.pointer_enter();
    control.shot(false);
    expect(world.shown).toEqual([true, false]);
  });

  it("stays open while held and closes when the hold ends, at its time or when released", () => {
    const { control, world } = setup();
    control.click();
    const release = control.hold(Infinity);
    const timed = control.hold(1000);
    control.pointer_leave();
    vi.advanceTimersByTime(60_000);
    expect(world.shown).toEqual([true]);
    release();
    expect(world.shown).toEqual([true, false]);
    timed();

    control.click();
    control.hold(1000);
    control.pointer_leave();
    vi.advanceTimersByTime(999);
    expect(world.shown).toEqual([true, false, true]);
    vi.advanceTimersByTime(1000);
    expect(world.shown).toEqual([true, false, true, false]);

    // A hold that no longer applies lets the island close.
    let applies = true;
    control.click();
    control.hold(Infinity, () => applies);
    control.pointer_leave();
    expect(world.shown.at(-1)).toBe(true);
    applies = false;
    control.pointer_leave();
    expect(world.shown.at(-1)).toBe(false);
  });
});
