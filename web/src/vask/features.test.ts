import { describe, expect, it } from "vitest";
import { COMMAND_NAMES } from "../shared/commands_gen";
import { is_event_name } from "../shared/events";
import { FEATURES, region_state } from "./features";

describe("the vask's feature regions", () => {
  it("name only commands the program has and events a page may hear", () => {
    const known = new Set<string>(COMMAND_NAMES);
    for (const f of FEATURES) {
      for (const c of [...f.commands, ...(f.probe ? [f.probe] : [])]) expect(known.has(c), `${f.id}: ${c}`).toBe(true);
      for (const e of f.events) expect(is_event_name(e), `${f.id}: ${e}`).toBe(true);
    }
    expect(new Set(FEATURES.map((f) => f.id)).size).toBe(FEATURES.length);
  });

  it("every card and detail card says something while it has nothing", () => {
    for (const f of FEATURES.filter((f) => f.place === "card" || f.place === "detail"))
      expect(f.empty, f.id).not.toBe("");
  });

  it.each([
    ["a service not built yet", { failed: "not built yet: media_state" }, "empty"],
    ["null", { value: null }, "empty"],
    ["an empty list", { value: [] }, "empty"],
    ["an object of empty lists", { value: { sessions: [], asks: [] } }, "empty"],
    ["an empty object", { value: {} }, "empty"],
    ["a list with an item", { value: [{ id: 1 }] }, "ready"],
    ["an object with a value", { value: { quiet: false } }, "ready"],
    ["zero", { value: 0 }, "ready"],
  ] as const)("%s", (_name, outcome, kind) => {
    expect(region_state(outcome).kind).toBe(kind);
  });
});
