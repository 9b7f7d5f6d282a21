import { describe, expect, it } from "vitest";
import { cramped_cards } from "./layout_check";

// A group of cards at the given [top, height] boxes.
function group(title: string, boxes: [number, number][]): HTMLElement {
  const section = document.createElement("section");
  section.setAttribute("data-group", title);
  for (const [top, height] of boxes) {
    const card = document.createElement("div");
    card.setAttribute("data-card", "");
    card.getBoundingClientRect = () => ({
      top,
      bottom: top + height,
      height,
      left: 0,
      right: 10,
      width: 10,
      x: 0,
      y: top,
      toJSON: () => ({}),
    });
    section.append(card);
  }
  return section;
}

describe("the layout check", () => {
  it.each([
    [
      "12 px apart",
      [
        [0, 50],
        [62, 50],
      ],
      null,
    ],
    [
      "8 px apart",
      [
        [0, 50],
        [58, 50],
      ],
      null,
    ],
    [
      "5 px apart",
      [
        [0, 50],
        [62, 50],
        [117, 40],
      ],
      { gap: 5, group: "Messages" },
    ],
    [
      "overlapping",
      [
        [0, 50],
        [40, 50],
      ],
      { gap: -10, group: "Messages" },
    ],
    [
      "an undrawn card",
      [
        [0, 50],
        [0, 0],
        [62, 10],
      ],
      null,
    ],
  ] as const)("%s", (_name, boxes, want) => {
    const root = document.createElement("div");
    root.append(
      group("Startup", [
        [0, 40],
        [52, 40],
      ]),
      group("Messages", boxes as unknown as [number, number][]),
    );
    expect(cramped_cards(root)).toEqual(want);
  });
});
