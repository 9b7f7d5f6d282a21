import { describe, expect, it } from "vitest";
import { mount_details } from "./details";
import { fake_vask } from "./test_context";

describe("the action group and the detail card", () => {
  it("opens a detail card in place of the cards, closes it with Back, and opens settings", () => {
    const v = fake_vask();
    const acts = document.createElement("div");
    const cards = document.createElement("div");
    const card = document.createElement("div");
    card.hidden = true;
    const opened: string[] = [];
    let timer = 0;
    const d = mount_details(
      v.ctx,
      { acts, cards, card },
      {
        toggle_timer: () => timer++,
        opened: (x) => opened.push(x),
        changed: () => {},
      },
    );
    expect([...acts.querySelectorAll("button")].map((b) => b.getAttribute("aria-label"))).toEqual([
      "Note",
      "Tasks",
      "Portfolio",
      "Shelf",
      "Timer",
      "Weather",
      "Settings",
    ]);
    acts.querySelector<HTMLButtonElement>('[data-act="weather"]')?.click();
    expect([cards.hidden, card.hidden, card.querySelector("h2")?.textContent]).toEqual([true, false, "Weather"]);
    expect(opened).toEqual(["weather"]);
    card.querySelector<HTMLButtonElement>(".dback")?.click();
    expect([cards.hidden, card.hidden, d.open()]).toEqual([false, true, null]);
    acts.querySelector<HTMLButtonElement>('[data-act="timer"]')?.click();
    acts.querySelector<HTMLButtonElement>('[data-act="settings"]')?.click();
    expect(timer).toBe(1);
    expect(v.names()).toEqual(["open_settings"]);
  });
});
