import { afterEach, describe, expect, it } from "vitest";
import { page_bridge } from "../shared/bridge";
import type { Config } from "./context";
import { page_context } from "./page_context";

/** The native side: answers each command from `answers` (an Error refuses it). */
function native_side(answers: Record<string, unknown>) {
  const sent: Array<[string, unknown]> = [];
  (globalThis as Record<string, unknown>).__velmothPost = (text: string) => {
    const m = JSON.parse(text) as { id: number; cmd: string; args: unknown };
    sent.push([m.cmd, m.args]);
    const a = answers[m.cmd];
    queueMicrotask(() =>
      a instanceof Error ? page_bridge().reply(m.id, false, a.message) : page_bridge().reply(m.id, true, a ?? null),
    );
  };
  return sent;
}

function context(native: boolean) {
  let config: Config = { a: 1 };
  const live = document.createElement("span");
  const ctx = page_context({
    native,
    is_main: true,
    config: () => config,
    set_config: (next) => void (config = next),
    is_open: () => false,
    lay_out: () => {},
    live,
    messages: { post: () => {}, hold: () => {} },
  });
  return { ctx, config: () => config, live };
}

afterEach(() => delete (globalThis as Record<string, unknown>).__velmothPost);

describe("the vask page's context", () => {
  it("calls nothing in a preview, where saving only merges", async () => {
    const sent = native_side({ dnd_state: true });
    const t = context(false);
    expect(await t.ctx.call("dnd_state")).toBeNull();
    expect(await t.ctx.save({ b: 2 })).toBe(true);
    expect(t.config()).toEqual({ a: 1, b: 2 });
    expect(sent).toEqual([]);
  });

  it("saves with set_prefs; a refusal is logged and changes nothing", async () => {
    const sent = native_side({ set_prefs: new Error("disk full") });
    const t = context(true);
    expect(await t.ctx.save({ b: 2 })).toBe(false);
    expect(t.config()).toEqual({ a: 1 });
    expect(sent[0]).toEqual(["set_prefs", { prefs: { b: 2 } }]);
    expect(sent[1]?.[0]).toBe("log");
    expect(JSON.stringify(sent[1]?.[1])).toContain("top: set_prefs: ");
    expect(JSON.stringify(sent[1]?.[1])).toContain("disk full");
    native_side({ set_prefs: true });
    expect(await t.ctx.save({ b: 3 })).toBe(true);
    expect(t.config()).toEqual({ a: 1, b: 3 });
  });
});
