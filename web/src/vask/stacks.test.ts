import { describe, expect, it } from "vitest";
import { mount_stacks } from "./stacks";

describe("the stacks", () => {
  it("shows the chosen left and right items by name and skips unknown ones and those with cards of their own", () => {
    const card = document.createElement("section");
    const stacks = mount_stacks(card);
    stacks.on_config?.({ topStacks: { left: "world", right: "nonsense" } });
    const slots = card.querySelector<HTMLElement>(".slots")!;
    expect([...slots.querySelectorAll(".slot")].map((s) => [s.className, s.textContent])).toEqual([
      ["slot left", "World clock"],
    ]);
    // The first run's cards: the today card and the dot clock are drawn as cards.
    stacks.on_config?.({ topStacks: { left: "todayw", right: "ddots" } });
    expect(slots.hidden).toBe(true);
    stacks.on_config?.({});
    expect(slots.hidden).toBe(true);
  });
});
