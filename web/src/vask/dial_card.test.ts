// The clock faces card: shown for the first face the widget list shows, drawing the time in it.
import { describe, expect, it } from "vitest";
import { hand_angles, lit_dots, mount_dial_card, shown_face } from "./dial_card";
import { fake_vask } from "./test_context";

describe("the clock faces card", () => {
  it.each([
    ["no dial", [], null],
    ["the dots", [{ id: "dial", size: "large", view: "dots" }], "dots"],
    ["the dial's default view", [{ id: "dial", size: "large" }], "flip"],
    [
      "two faces: the catalogue's first",
      [
        { id: "dial", size: "large", view: "digits" },
        { id: "dial", size: "large", view: "analog" },
      ],
      "analog",
    ],
  ])("shows %s", (_name, list, face) => {
    expect(shown_face({ topWidgets: list })).toBe(face);
  });

  it("draws the time in dots, digits and flip cards, and the hands", () => {
    // A one on the grid: the stem in the middle column, the foot across.
    expect(lit_dots("1").filter(([r]) => r === 6)).toEqual([
      [6, 1],
      [6, 2],
      [6, 3],
    ]);
    expect(hand_angles(new Date(2026, 0, 5, 15, 30))).toEqual({ hour: 105, minute: 180 });

    const v = fake_vask();
    const cards = document.createElement("div");
    const card = mount_dial_card(v.ctx, cards);
    const at = new Date(v.ctx.now());
    const shown = () => cards.querySelector<HTMLElement>(".card.dial")!;
    for (const [view, expect_text] of [
      ["digits", () => shown().querySelector(".dl-digits")?.textContent],
      ["flip", () => [...shown().querySelectorAll(".dl-flip")].map((d) => d.textContent).join("")],
    ] as const) {
      card.on_config!({ clock24: true, topWidgets: [{ id: "dial", size: "large", view }] });
      const hh = String(at.getHours()).padStart(2, "0");
      const mm = String(at.getMinutes()).padStart(2, "0");
      expect(expect_text()).toBe(view === "digits" ? `${hh}:${mm}` : `${hh}${mm}`);
      // The designer's gallery finds the face it pictures by this mark.
      expect(shown().dataset.view).toBe(`dial/large/${view}`);
    }
    card.on_config!({ topWidgets: [{ id: "dial", size: "large", view: "dots" }] });
    expect(shown().querySelectorAll(".dl-dots").length).toBeGreaterThanOrEqual(3);
    expect(shown().querySelector(".dl-half")?.textContent).toMatch(/^(AM|PM)$/);
    card.on_config!({ topWidgets: [] });
    expect(shown().hidden).toBe(true);
  });
});
