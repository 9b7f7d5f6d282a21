import { describe, expect, it } from "vitest";
import { fit_chips } from "./chip_fit";

/** A row of chips laid out side by side at the given widths (6 apart), in a row `room` wide. */
function row_of(widths: number[], room: number, hidden: number[] = [], off: number[] = []): HTMLElement {
  const row = document.createElement("div");
  row.getBoundingClientRect = () => ({ left: 0, right: room }) as DOMRect;
  widths.forEach((w, i) => {
    const c = document.createElement("span");
    c.hidden = hidden.includes(i);
    if (off.includes(i)) c.classList.add("off");
    const gone = (p: HTMLElement) => p.hidden || p.classList.contains("cut") || p.classList.contains("off");
    c.getBoundingClientRect = () => {
      // A chip marked "cut" or switched off takes no room; the others follow one another.
      if (gone(c)) return { left: 0, right: 0 } as DOMRect;
      let x = 0;
      ([...row.children] as HTMLElement[]).slice(0, i).forEach((p, j) => {
        if (!gone(p)) x += (widths[j] ?? 0) + 6;
      });
      return { left: x, right: x + w } as DOMRect;
    };
    row.append(c);
  });
  return row;
}
const cut = (row: HTMLElement) => [...row.children].map((c) => c.classList.contains("cut"));

describe("the header's chips", () => {
  it.each([
    { widths: [60, 60, 60], room: 200, hidden: [], want: [false, false, false] },
    { widths: [60, 60, 60], room: 150, hidden: [], want: [false, false, true] },
    { widths: [60, 60, 60], room: 100, hidden: [], want: [false, true, true] },
    { widths: [60, 60, 60], room: 150, hidden: [2], want: [false, false, false] },
    // A last chip switched off does not stop the ones before it from leaving.
    { widths: [60, 60, 60, 60], room: 100, hidden: [], off: [3], want: [false, true, true, false] },
  ])("leave the row whole from the end when it is $room wide", ({ widths, room, hidden, off, want }) => {
    const row = row_of(widths, room, hidden, off);
    fit_chips(row);
    expect(cut(row)).toEqual(want);
  });

  it("come back when the row has room again", () => {
    const row = row_of([60, 60, 60], 100);
    fit_chips(row);
    row.getBoundingClientRect = () => ({ left: 0, right: 400 }) as DOMRect;
    fit_chips(row);
    expect(cut(row)).toEqual([false, false, false]);
  });
});
