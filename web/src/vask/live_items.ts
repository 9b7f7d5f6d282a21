// Live items: short-lived status items that widgets add (a task reminder, an alarm ringing or
// missed). Each shows as an urgent status item with the tooltip "Click to clear"; a click
// removes it, and at each minute the items 30 minutes old or older are dropped.
import type { VaskContext } from "./context";
import type { StatusItems } from "./status_items";

const MIN = 60_000;
const KEEP_MS = 30 * MIN;

export interface LiveItems {
  /** Adds (or replaces) the item under `key`; `time` is its wall-clock moment. */
  add(key: string, text: string, time?: number): void;
  texts(): string[];
}

export function mount_live_items(
  ctx: VaskContext,
  items: Pick<StatusItems, "set">,
  changed: () => void = () => {},
  wall: () => number = () => Date.now(),
): LiveItems {
  let live: Array<{ key: string; text: string; time: number }> = [];
  let ticking = false;

  function draw(): void {
    items.set(
      "live",
      live.map((x) => ({
        key: `live|${x.key}`,
        text: x.text,
        alert: true,
        label: "",
        tip: "Click to clear",
        click: () => {
          live = live.filter((y) => y.key !== x.key);
          draw();
        },
      })),
    );
    changed();
  }

  function tick(): void {
    ticking = live.length > 0;
    if (!ticking) return;
    ctx.later(
      () => {
        const before = live.length;
        live = live.filter((x) => wall() - x.time < KEEP_MS);
        if (live.length !== before) draw();
        tick();
      },
      MIN - (wall() % MIN) + 20,
    );
  }

  return {
    add(key, text, time = wall()) {
      live = [...live.filter((x) => x.key !== key), { key, text, time }];
      draw();
      if (!ticking) tick();
    },
    texts: () => live.map((x) => x.text),
  };
}
