// The load-in: the first time a dock or vask page loads in a browser session, li-pre.js marks
// the root "li" (the style sheets hold the page in its start state); once the page has been
// placed, this plays the entrance and clears the marks.
import { call } from "./commands";

let played = false;

function frames(n: number, fn: () => void): void {
  if (n <= 0) fn();
  else requestAnimationFrame(() => frames(n - 1, fn));
}

function reduced_motion(): boolean {
  try {
    return window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  } catch {
    return false;
  }
}

/**
 * Called with the promise of each placing call (`place` by the dock, `place_top_bar` by the
 * vask); only the first call counts. `island` is true for the vask.
 */
export function play_load_in(placed: Promise<unknown>, island: boolean, done?: () => void): void {
  const root = document.documentElement;
  if (played || !root.classList.contains("li")) {
    played = true;
    return;
  }
  played = true;
  const go = () =>
    frames(2, () => {
      const reduce = reduced_motion();
      if (island && !reduce && root.getAttribute("data-style") !== "invisible") root.classList.add("li-w");
      root.classList.add("li-go");
      const at = Math.floor(performance.now());
      setTimeout(
        () => {
          root.classList.remove("li", "li-go", "li-w");
          call("log", {
            msg: `start: ${island ? "island" : "dock"} load-in played, page time ${at} ms at start`,
          }).catch(() => {});
          done?.();
        },
        reduce ? 200 : 750,
      );
    });
  placed.then(go, go);
}
