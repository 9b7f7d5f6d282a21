// A clock for tests that moves only when the test moves it: timers run when their time is
// passed, in the order they were set.
import type { Clock } from "./dock_rows";

export interface FakeClock extends Clock {
  advance(ms: number): void;
}

export function fake_clock(start = 1000): FakeClock {
  let t = start;
  const timers: Array<{ at: number; fn: () => void; live: boolean }> = [];
  return {
    now: () => t,
    after(ms, fn) {
      const timer = { at: t + ms, fn, live: true };
      timers.push(timer);
      return () => {
        timer.live = false;
      };
    },
    advance(ms) {
      t += ms;
      for (const timer of timers)
        if (timer.live && timer.at <= t) {
          timer.live = false;
          timer.fn();
        }
    },
  };
}

/** Lets answered promises run their handlers. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}
