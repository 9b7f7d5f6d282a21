import { describe, expect, it } from "vitest";

import { fake_vask } from "../test_context";
import { ACTIONS_EVERY_MS, build_text, inbox_text, mount_ai_extras } from "./ai_extras";

describe("the GitHub line and the AI notices", () => {
  it("words the inbox", () => {
    const cases: Array<[{ unread: number; more: boolean; reviews: number }, string]> = [
      [{ unread: 50, more: true, reviews: 0 }, "GitHub: 50+ unread"],
      [{ unread: 2, more: false, reviews: 1 }, "GitHub: 2 unread, 1 review"],
      [{ unread: 0, more: false, reviews: 3 }, "GitHub: 3 reviews"],
      [{ unread: 0, more: false, reviews: 0 }, ""],
    ];
    for (const [inbox, text] of cases) expect(inbox_text(inbox)).toBe(text);
    expect(build_text("ana/app", true)).toBe("Build passed: app");
    expect(build_text("ana/site", false)).toBe("Build failed: site");
  });

  it("follows builds while the inbox answers and shows each finished one once", async () => {
    const v = fake_vask();
    const card = document.createElement("section");
    const extras = mount_ai_extras(v.ctx, card, () => {});
    v.answer("gh_actions", { running: [{ repo: "ana/app", id: 7 }], done: [] });
    extras.show_inbox({ unread: 3, more: false, reviews: 0, note: "" });
    await v.settle();
    expect(card.querySelector<HTMLElement>(".ghline")?.textContent).toBe("GitHub: 3 unread");
    expect(card.querySelector<HTMLElement>(".ghline")?.title).toBe("Open GitHub notifications");
    v.answer("gh_actions", { running: [], done: [{ repo: "ana/app", id: 7, passed: true }] });
    await v.advance(ACTIONS_EVERY_MS);
    expect(v.calls.filter((c) => c[0] === "gh_actions").map((c) => c[1])).toEqual([
      { prev: [] },
      { prev: [{ repo: "ana/app", id: 7 }] },
    ]);
    await v.advance(ACTIONS_EVERY_MS);
    expect(v.posted.map((m) => m.text)).toEqual(["Build passed: app"]);
    extras.show_inbox(null);
    const asked = v.calls.length;
    await v.advance(3 * ACTIONS_EVERY_MS);
    expect(v.calls.length).toBe(asked); // no more build questions without an inbox
  });

  it("draws one row per notice and acts on its fix", async () => {
    const v = fake_vask();
    const card = document.createElement("section");
    let retried = 0;
    const extras = mount_ai_extras(v.ctx, card, () => retried++);
    extras.show_notices([
      {
        code: "ai:deepseek",
        line: "DeepSeek refused the key. Paste it again.",
        fix: { kind: "settings", to: "connections" },
      },
      { code: "ai:xai", line: "Grok could not be reached. Larkspan will try again.", fix: { kind: "retry" } },
    ]);
    const rows = [...card.querySelectorAll<HTMLElement>(".ainotice")];
    expect(rows.map((r) => r.querySelector(".ainline")?.textContent)).toEqual([
      "DeepSeek refused the key. Paste it again.",
      "Grok could not be reached. Larkspan will try again.",
    ]);
    expect(rows[0]!.querySelector<HTMLElement>(".aifix")?.title).toBe("Open Settings, Connections");
    rows[0]!.querySelector<HTMLElement>(".aifix")!.click();
    rows[1]!.querySelector<HTMLElement>(".aifix")!.click();
    await v.settle();
    expect(v.calls).toEqual([["open_settings", { tab: "connections" }]]);
    expect(retried).toBe(1);
    extras.show_notices([]);
    expect(card.querySelectorAll(".ainotice")).toHaveLength(0);
  });
});
