import { describe, expect, it } from "vitest";
import { ClosedItems } from "./closed_items";
import { mount_portfolio_card } from "./portfolio_card";
import { fake_vask } from "./test_context";

const placed = { topWidgets: [{ id: "trading", size: "large", view: "chip" }] };

function answer(over: Record<string, unknown>): Record<string, unknown> {
  return {
    status: "ok",
    total: 1234.57,
    currency: "GBP",
    change: 12.5,
    pct: 1.02,
    bars: [1200, 1210, 1234.57],
    positions: [],
    updated: new Date(2026, 11, 15, 14, 5).getTime(),
    retry_s: 0,
    demo: false,
    ...over,
  };
}

async function mounted(a: unknown) {
  const v = fake_vask({ config: placed });
  v.answer("trading_state", a);
  const p = mount_portfolio_card(v.ctx, { chips: document.createElement("div"), cards: document.createElement("div") });
  expect(p.chip.hidden).toBe(true); // hidden until the first answer
  p.on_config?.({});
  await v.settle();
  return { v, p };
}

describe("the portfolio chip and card", () => {
  it.each([
    [answer({}), "£1,234.57 1.02%", false, "Portfolio £1,234.57, +12.50 today"],
    [
      answer({ status: "net", change: -3 }),
      "£1,234.57 1.02%",
      true,
      "Portfolio £1,234.57, −3.00 today, last reading, Trading 212 not reached",
    ],
    [answer({ status: "nokey", total: 0 }), "Connect", false, "Portfolio, Connect"],
    [answer({ status: "rate", total: 0, retry_s: 300 }), "Waiting", false, "Portfolio, Waiting"],
    [answer({ status: "nosecret", total: 0 }), "Needs secret", false, "Portfolio, Needs secret"],
  ])("chip for %j", async (a, text, stale, tip) => {
    const { p } = await mounted(a);
    expect([
      p.chip.hidden,
      p.chip.querySelector(".pftext")!.textContent,
      p.chip.classList.contains("stale"),
      p.chip.title,
    ]).toEqual([false, text, stale, tip]);
  });

  it("opens into the card with the day's figures and folds long holdings", async () => {
    const positions = Array.from({ length: 7 }, (_, i) => ({
      ticker: `T${i}`,
      name: `N${i}`,
      value: 100 - i,
      day: i === 0 ? null : 1,
      pct: 1,
    }));
    const { p } = await mounted(answer({ demo: true, positions }));
    p.chip.click();
    expect(p.card.hidden).toBe(false);
    expect(p.card.querySelector(".pfline")!.textContent).toBe("Practice account, Updated 14:05");
    expect(p.card.querySelector(".pfchange")!.textContent).toBe("+12.50 (+1.02%) today");
    const heights = [...p.card.querySelectorAll<HTMLElement>(".pfbar")].map((b) => b.style.height);
    expect(heights).toEqual(["20%", "43%", "100%"]);
    const rows = () => [...p.card.querySelectorAll(".pftick")].map((t) => t.textContent);
    expect(rows()).toEqual(["T0", "T1", "T2", "T3"]);
    p.card.querySelector<HTMLButtonElement>(".pfmore")!.click();
    expect(rows().length).toBe(7);
  });

  it("shows the status message and its button without figures", async () => {
    const { v, p } = await mounted(answer({ status: "net", total: 0 }));
    p.chip.click();
    expect(p.card.querySelector(".pfmsg")!.textContent).toBe("Cannot reach Trading 212. Check your connection.");
    const act = p.card.querySelector<HTMLButtonElement>(".pfact")!;
    expect([act.hidden, act.textContent]).toEqual([false, "Try again"]);
    const before = v.names().filter((n) => n === "trading_state").length;
    act.click();
    await v.settle();
    expect(v.names().filter((n) => n === "trading_state").length).toBe(before + 1);
  });

  it("a nokey chip opens the settings; a refused call reads as unavailable and is logged", async () => {
    const { v, p } = await mounted(answer({ status: "nokey", total: 0 }));
    p.chip.click();
    expect(v.calls.at(-1)).toEqual(["open_settings", { tab: "connections" }]);
    v.answer("trading_state", new Error("boom"));
    v.emit("connections", "trading212");
    await v.settle();
    expect(p.chip.querySelector(".pftext")!.textContent).toBe("Unavailable");
    expect(v.calls.some(([n, a]) => n === "log" && a.msg === "trading: boom")).toBe(true);
  });

  it.each([
    ["closed item", { id: "trading", size: "compact" }, "strip", "▲£1,234.57 1.02%"],
    ["tile", { id: "trading", size: "large", view: "tile" }, "tile", "Portfolio£1,234.57▲1.02% today"],
  ])("reads and draws the %s on its own, without the chip", async (_, item, where, text) => {
    const v = fake_vask({ config: { topWidgets: [item] } });
    v.answer("trading_state", answer({}));
    const strip = document.createElement("span");
    const closed = new ClosedItems(strip);
    closed.apply(v.config);
    const tiles = document.createElement("div");
    const p = mount_portfolio_card(
      v.ctx,
      { chips: document.createElement("div"), cards: document.createElement("div"), tiles },
      closed,
    );
    p.on_config?.(v.config);
    await v.settle();
    const drawn =
      where === "tile"
        ? tiles.querySelector<HTMLElement>('[data-view="trading/large/tile"]')
        : strip.querySelector<HTMLElement>('[data-item="trading"]');
    expect([drawn?.hidden, drawn?.textContent]).toEqual([false, text]);
    expect(p.chip.hidden).toBe(true);
  });
});
