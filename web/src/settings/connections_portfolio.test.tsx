// The portfolio line under Trading 212: its text for each trading_state answer, and "Check
// again" only where trying again can help.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { PortfolioLine, portfolio_line } from "./connections_portfolio";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const NOW = Date.UTC(2026, 11, 15, 10, 0, 0);
const answer = (status: string, more: Record<string, unknown> = {}) => ({
  status,
  total: 0,
  currency: "",
  updated: NOW,
  retry_s: 0,
  demo: false,
  ...more,
});

describe("portfolio line", () => {
  it.each([
    [answer("ok", { total: 1234.5, currency: "GBP", updated: NOW - 59_000 }), "Working: £1,234.50, read just now."],
    [
      answer("ok", { total: 1234.5, currency: "EUR", demo: true, updated: NOW - 7 * 60_000 - 1 }),
      "Working: €1,234.50, practice account, read 7 min ago.",
    ],
    [answer("empty", { currency: "USD" }), "Working: US$0.00, read just now."],
    [answer("rate", { retry_s: 300 }), "Trading 212 asked for a pause. Larkspan tries again by itself."],
    [answer("net", { total: 900, currency: "GBP" }), "Cannot reach Trading 212. Check your connection."],
    [
      answer("nosecret"),
      "Trading 212 did not accept the key without its secret. Paste the secret in the API secret field.",
    ],
    [answer("nokey"), ""],
    [null, "Reading your portfolio."],
  ])("%j", (p, line) => {
    expect(portfolio_line(p, false, NOW)).toBe(line);
  });

  it("reads while loading, whatever it last showed", () => {
    expect(portfolio_line(answer("ok", { total: 5 }), true, NOW)).toBe("Reading your portfolio.");
  });
});

describe("Check again", () => {
  let root: Root | null = null;
  let host: HTMLElement | null = null;
  afterEach(() => {
    act(() => root?.unmount());
    host?.remove();
  });

  it.each([
    ["denied", true],
    ["net", true],
    ["bad", true],
    ["auth", false],
    ["rate", false],
    ["ok", false],
  ])("for %s: %s", (status, offered) => {
    const load = vi.fn();
    host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
    act(() => root!.render(<PortfolioLine trading={answer(status)} loading={false} check_again={load} />));
    const again = [...host.querySelectorAll("button")].find((b) => b.textContent === "Check again");
    expect(again !== undefined).toBe(offered);
    act(() => again?.click());
    expect(load).toHaveBeenCalledTimes(offered ? 1 : 0);
  });
});
