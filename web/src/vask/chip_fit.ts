// The header's chips fit their row whole: when the row is too narrow for all of them, the last
// ones leave it (marked "cut") rather than being shown clipped, and come back once there is room.
// The now-playing chip shrinks first, down to its least width (CSS).

/** Marks the chips that do not fit `row` whole, from the end; the others are unmarked. */
export function fit_chips(row: HTMLElement): void {
  const chips = [...row.children] as HTMLElement[];
  for (const c of chips) c.classList.remove("cut");
  const right = row.getBoundingClientRect().right;
  for (const c of chips.reverse()) {
    if (c.hidden || c.classList.contains("off")) continue;
    if (c.getBoundingClientRect().right <= right + 0.5) break;
    c.classList.add("cut");
  }
}

/** Keeps the chips of `row` fitting while they come, go and change their texts. */
export function keep_chips_fitting(row: HTMLElement): void {
  let queued = false;
  const again = () => {
    if (queued) return;
    queued = true;
    requestAnimationFrame(() => {
      queued = false;
      fit_chips(row);
    });
  };
  new MutationObserver(again).observe(row, {
    childList: true,
    subtree: true,
    characterData: true,
    attributes: true,
    attributeFilter: ["hidden"],
  });
  window.addEventListener("resize", again);
  // The header grows as the vask opens: chips cut while it was narrow come back.
  if (typeof ResizeObserver === "function") new ResizeObserver(again).observe(row.parentElement ?? row);
  again();
}
