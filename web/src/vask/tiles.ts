// The tiles grid counts in cells: a tile spans the cells its `data-cells` names (one when
// unset), so the layout pass gives the grid the rows its wider tiles need.

/** The cells the shown tiles of `grid` take. */
export function tile_cells(grid: HTMLElement): number {
  let n = 0;
  for (const c of grid.children) {
    const t = c as HTMLElement;
    if (!t.hidden) n += Math.max(1, Number(t.dataset.cells ?? 1) || 1);
  }
  return n;
}
