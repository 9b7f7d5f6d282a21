import { beforeEach, describe, expect, it } from "vitest";
import type { SpendCard } from "../shared/models/messages";
import { SPEND_WARNED_KEY, mount_spend_watch } from "./spend_watch";
import { fake_vask } from "./test_context";

function month(): string {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}`;
}

function setup() {
  const v = fake_vask();
  const area = document.createElement("div");
  const followers: Array<(c: readonly SpendCard[]) => void> = [];
  let retried = 0;
  mount_spend_watch(v.ctx, area, {
    follow: (fn) => void followers.push(fn),
    retry: async () => void retried++,
  });
  const show = (cards: SpendCard[]) => {
    area.replaceChildren(
      ...cards.map((c) => {
        const box = document.createElement("div");
        box.className = "aicard";
        box.dataset.service = c.service;
        return box;
      }),
    );
    for (const f of followers) f(cards);
  };
  return { v, area, show, retried: () => retried };
}

describe("the spend messages and retry", () => {
  beforeEach(() => localStorage.clear());

  it("raises each budget message once per service, month and budget", () => {
    const { v, show } = setup();
    const card = (amount: number, budget = 100): SpendCard => ({
      service: "OpenAI API",
      spend: { amount, budget, month: month() },
    });
    show([card(50)]);
    show([card(85)]);
    show([card(90)]);
    show([card(120)]);
    show([card(120), { service: "Anthropic API", spend: { amount: 100, budget: 100, month: month() } }]);
    expect(v.posted.map((m) => m.text)).toEqual([
      "OpenAI API at 80% of budget.",
      "OpenAI API budget reached.",
      "Anthropic API budget reached.",
    ]);
    const kept = JSON.parse(localStorage.getItem(SPEND_WARNED_KEY)!) as string[];
    expect(kept).toContain(`Anthropic API|${month()}|100|80`);
  });

  it("keeps the last 24 keys", () => {
    localStorage.setItem(SPEND_WARNED_KEY, JSON.stringify(Array.from({ length: 30 }, (_, i) => `k${i}`)));
    const { show } = setup();
    show([{ service: "OpenAI API", spend: { amount: 90, budget: 100, month: month() } }]);
    const kept = JSON.parse(localStorage.getItem(SPEND_WARNED_KEY)!) as string[];
    expect(kept.length).toBe(24);
    expect(kept.at(-1)).toBe(`OpenAI API|${month()}|100|80`);
  });

  it("a click or key on a spend card reads both services again, other cards do nothing", async () => {
    const { v, area, show, retried } = setup();
    show([{ service: "Claude" }, { service: "Anthropic API" }]);
    const [claude, spend] = [...area.querySelectorAll<HTMLElement>(".aicard")] as [HTMLElement, HTMLElement];
    claude.click();
    await v.settle();
    expect(retried()).toBe(0);
    spend.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    spend.click();
    await v.settle();
    expect(retried()).toBe(2);
    expect(spend.tabIndex).toBe(0);
  });
});
