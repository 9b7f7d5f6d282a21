// Arrow-key movement inside a list of choices (radio groups, segmented controls, tab lists):
// Down or Right next, Up or Left previous, Home first, End last, wrapping at both ends.

/** The index a key moves to from `at` among `count` items, or null when the key does not move. */
export function move_index(key: string, at: number, count: number): number | null {
  if (count <= 0) return null;
  const from = at >= 0 && at < count ? at : 0;
  switch (key) {
    case "ArrowDown":
    case "ArrowRight":
      return (from + 1) % count;
    case "ArrowUp":
    case "ArrowLeft":
      return (from - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}
