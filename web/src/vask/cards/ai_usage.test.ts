import { describe, expect, it } from "vitest";
import { fake_vask } from "../test_context";
import { AI_REFRESH_MS, mount_ai_usage } from "./ai_usage";
import { card_rows, empty_text, hover_text, menu_items, read_card, stale_line, tokens_text } from "./ai_usage_model";

const NOW = 1_797_249_600_000;
const CLAUDE = {
  service: "Claude",
  limits: [
    { label: "5 hours", percent: 40.4, resets: String(NOW / 1000 + 3900) },
    { label: "Week", percent: 12.5, resets: String(NOW / 1000 + 86_400) },
  ],
  note: "",
  value: "",
  as_of: NOW,
  stale: false,
  cost_usd: 1.234,
};
const CODEX = {
  service: "Codex",
  limits: [{ label: "5 hours", percent: 7, resets: "" }],
  note: "",
  value: "",
  stale: false,
};

describe("the usage card's text rules", () => {
  it("draws limit, spend and value cards as rows", () => {
    const cases: Array<[unknown, Array<[string, string]>]> = [
      [
        CLAUDE,
        [
          ["session", "40%"],
          ["week", "13%"],
          ["resets", "in 1 h 5 min"],
        ],
      ],
      [
        { ...CODEX, limits: [{ label: "Week", percent: null, resets: "1" }] },
        [
          ["session", "–"],
          ["week", "–"],
          ["resets", "–"],
        ],
      ],
      [
        {
          ...CODEX,
          service: "OpenAI",
          limits: [],
          value: "$3.10",
          spend: { amount: 3.1, budget: null, month: "2026-12" },
        },
        [
          ["Through yesterday", "$3.10"],
          ["budget", "–"],
          ["resets", "–"],
        ],
      ],
      [{ ...CODEX, limits: [], value: "$5.00" }, [["Balance", "$5.00"]]],
      [{ ...CODEX, limits: [], value: "12 credits", note: "Credits" }, [["Credits", "12 credits"]]],
      [
        { ...CODEX, limits: [{ label: "Limit", percent: 99.5, resets: "2026-12-14T14:00:00Z" }] },
        [
          ["session", "100%"],
          ["week", "–"],
          ["resets", "in 2 h"],
        ],
      ],
    ];
    for (const [card, rows] of cases) expect(card_rows(read_card(card)!, NOW)).toEqual(rows);
  });

  it("shows the reading time only on a stale card, and says why there is no reading", () => {
    expect(stale_line(read_card(CLAUDE)!)).toBe("");
    expect(stale_line(read_card({ ...CODEX, stale: true })!)).toBe("");
    const at = new Date(NOW);
    const hhmm = `${String(at.getHours()).padStart(2, "0")}:${String(at.getMinutes()).padStart(2, "0")}`;
    expect(stale_line(read_card({ ...CLAUDE, stale: true })!)).toBe(`Reading from ${hhmm}`);
    const noted = (note: string) => read_card({ ...CODEX, limits: [], note })!;
    expect(empty_text([])).toBe("No reading yet.");
    expect(empty_text([noted(""), noted("No reading yet: it comes with Claude Code's next reply")])).toBe(
      "No reading yet.",
    );
    expect(empty_text([noted("no READING yet"), noted("Codex CLI not found")])).toBe("Could not read usage.");
  });

  it("writes today's tokens and the session cost in the hover text", () => {
    expect([999, 1000, 1499, 1500, 999_499, 1_000_000, 1_250_000].map(tokens_text)).toEqual([
      "999",
      "1k",
      "1k",
      "2k",
      "999k",
      "1.0M",
      "1.3M",
    ]);
    const card = read_card(CLAUDE)!;
    expect(hover_text(card, [{ service: "Claude", tokens_today: 1_250_000 }])).toBe(
      "Today about 1.3M tokens (input and output)\nLast Claude Code session about $1.23 (Claude Code's estimate, not a bill)",
    );
    expect(
      hover_text(read_card(CODEX)!, [
        { service: "Claude", tokens_today: 5 },
        { service: "Codex", tokens_today: 0 },
      ]),
    ).toBe("");
    expect(menu_items(true, false).map((m) => m.label)).toEqual(["✓ Claude usage", "Codex usage", "More services"]);
  });
});

describe("the AI area", () => {
  function mount() {
    const v = fake_vask();
    v.answer("ai_settings", { claude: true, codex: true });
    v.answer("ai_usage", [CLAUDE, CODEX]);
    v.answer("ai_usage_more", new Error("not built yet: ai_usage_more"));
    v.answer("gh_inbox", new Error("not built yet: gh_inbox"));
    v.answer("ai_models", [{ service: "Claude", week: "", today: "", tokens_today: 2500, sessions_today: 1 }]);
    v.answer("ai_status", new Error("not built yet: ai_status"));
    const card = document.createElement("section");
    card.append(document.createElement("div"));
    card.firstElementChild!.className = "cbody";
    const ai = mount_ai_usage(v.ctx, card);
    return { v, card, ai };
  }
  const drawn = (card: HTMLElement) =>
    [...card.querySelectorAll<HTMLElement>(".aicard")].map((c) => [
      c.dataset.service,
      c.querySelector(".aiv")?.textContent,
    ]);

  it("refreshes in its order at load and every 5 minutes, and counts failed calls as nothing", async () => {
    const { v, card } = mount();
    await v.settle();
    expect(v.names()).toEqual(["ai_settings", "ai_usage", "ai_usage_more", "gh_inbox", "ai_models", "ai_status"]);
    expect(v.calls[4]![1]).toEqual({ claude: true, codex: true });
    expect(v.calls[5]![1]).toEqual({
      items: [
        { service: "Claude", note: "", ok: true },
        { service: "Codex", note: "", ok: true },
      ],
    });
    expect(drawn(card)).toEqual([
      ["Claude", "40%"],
      ["Codex", "7%"],
    ]);
    expect(card.querySelector<HTMLElement>(".aicard")?.title).toBe(
      "Today about 3k tokens (input and output)\nLast Claude Code session about $1.23 (Claude Code's estimate, not a bill)",
    );
    await v.advance(AI_REFRESH_MS);
    expect(v.names().filter((n) => n === "ai_settings")).toHaveLength(2);
    v.emit("connections", "claude");
    await v.settle();
    expect(v.names().filter((n) => n === "ai_settings")).toHaveLength(3);
  });

  it("takes a pushed Claude card in place of the shown one", async () => {
    const { v, card } = mount();
    await v.settle();
    v.emit("claude-usage", { ...CLAUDE, limits: [{ label: "5 hours", percent: 55, resets: "" }] });
    expect(drawn(card)[0]).toEqual(["Claude", "55%"]);
  });

  it.each([
    ["the No reading yet. placeholder's Retry", ".aiagain"],
    ["a notice's retry", ".aifix"],
  ])("%s asks both spend services again, then reads the area", async (_, button) => {
    const { v, card } = mount();
    v.answer("ai_usage", [{ ...CODEX, limits: [], note: "" }]);
    v.answer("ai_status", [{ code: "ai_read", line: "Could not read usage.", fix: { kind: "retry" } }]);
    await v.settle();
    expect(card.querySelector(".cbody")?.textContent).toBe("No reading yet. Retry");
    const before = v.calls.length;
    card.querySelector<HTMLElement>(button)!.click();
    await v.settle();
    expect(v.names().slice(before, before + 3)).toEqual(["spend_retry", "spend_retry", "ai_settings"]);
    expect(v.calls.slice(before, before + 2).map((c) => c[1])).toEqual([{ id: "anthropic" }, { id: "openai" }]);
  });

  it("says so when nothing could be read", async () => {
    const { v, card } = mount();
    v.answer("ai_usage", [{ ...CODEX, limits: [], note: "Codex CLI not found" }]);
    await v.settle();
    expect(card.querySelector(".cbody")?.textContent).toBe("Could not read usage.");
  });

  it("switches Codex from its menu, and sends a failed Claude switch to the settings", async () => {
    const { v, card } = mount();
    await v.settle();
    card.querySelector(".cbody")!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
    const items = () => [...card.querySelectorAll<HTMLButtonElement>(".aimenu .mitem")];
    expect(items().map((b) => b.textContent)).toEqual(["✓ Claude usage", "✓ Codex usage", "More services"]);
    v.answer("ai_usage", [CLAUDE]);
    items()[1]!.click();
    await v.settle();
    expect(v.calls.find((c) => c[0] === "set_ai_settings")?.[1]).toEqual({ key: "codex", on: false });
    expect(drawn(card)).toEqual([["Claude", "40%"]]);
    expect(card.querySelector<HTMLElement>(".aimenu")?.hidden).toBe(true);

    v.answer("connect_set", new Error("not built yet: connect_set"));
    card.dispatchEvent(new KeyboardEvent("keydown", { key: "F10", shiftKey: true }));
    items()[0]!.click();
    await v.settle();
    const after = v.calls.slice(v.names().indexOf("connect_set"));
    expect(after.slice(0, 3)).toEqual([
      ["connect_set", { id: "claude", on: false }],
      ["log", { msg: "claude connect: not built yet: connect_set" }],
      ["open_settings", { tab: "connections" }],
    ]);
  });
});
