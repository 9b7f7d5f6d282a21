import { describe, expect, it } from "vitest";
import {
  back,
  ESCAPE_HINT,
  enter_presses_primary,
  escape,
  initial_state,
  next,
  read_tools,
  step_of,
  tools_buttons,
  workshop_confirmed,
  type WizardState,
} from "./wizard";

function at(index: number, over: Partial<WizardState> = {}): WizardState {
  return { ...initial_state(), index, ...over };
}

describe("moving between steps", () => {
  it("starts the bars each time the welcome step is left forward", () => {
    const first = next(initial_state());
    expect(first.effects).toEqual(["start_bars"]);
    expect(step_of(first.state)).toBe("workshop");
    const again = next(back(first.state).state);
    expect(again.effects).toEqual(["start_bars"]);
    expect(next(at(1)).effects).toEqual([]);
  });

  it("stays within the four steps and clears the note and the Escape warning", () => {
    expect(next(at(3)).state.index).toBe(3);
    expect(back(at(0)).state.index).toBe(0);
    const warned = escape(at(2)).state;
    expect(warned.note).toEqual({ text: ESCAPE_HINT, error: true });
    for (const moved of [next(warned).state, back(warned).state]) {
      expect(moved.note).toBeNull();
      expect(moved.escape_asked).toBe(false);
    }
  });

  it("does not go back while a request runs", () => {
    expect(back(at(2, { busy: true })).state.index).toBe(2);
  });
});

describe("Escape", () => {
  it.each([
    ["welcome: nothing, however often", [0, "esc", "esc"], []],
    ["later steps: the second press finishes", [2, "esc", "esc"], ["finish"]],
    ["the first press only warns", [1, "esc"], []],
    ["a step change in between needs two presses again", [1, "esc", "next", "esc"], []],
  ] as const)("%s", (_name, script, effects) => {
    let state = at(script[0]);
    let last: string[] = [];
    for (const act of script.slice(1)) {
      const moved = act === "esc" ? escape(state) : next(state);
      state = moved.state;
      last = moved.effects;
    }
    expect(last).toEqual(effects);
  });
});

describe("workshop-confirmed", () => {
  it.each([
    [0, 0],
    [1, 2],
    [2, 2],
    [3, 3],
  ])("on step %d leaves the page at step %d", (from, to) => {
    expect(workshop_confirmed(at(from)).state.index).toBe(to);
  });
});

describe("Enter", () => {
  it.each([
    ["<button>Back</button>", false],
    ['<input type="text">', false],
    ["<textarea></textarea>", false],
    ['<div role="switch"></div>', false],
    ["<main></main>", true],
    ['<input type="checkbox">', true],
  ])("with the focus on %s", (html, presses) => {
    const holder = document.createElement("div");
    holder.innerHTML = html;
    expect(enter_presses_primary(holder.firstElementChild)).toBe(presses);
  });
});

describe("the tools list", () => {
  it.each([
    ["Claude absent from the PC", [{ id: "claude", found: "", on: false }], { get_claude: true, check_again: true }],
    ["Codex not found", [{ id: "codex", found: null, on: false }], { get_claude: false, check_again: true }],
    [
      "both present and connected",
      [
        { id: "claude", found: "Claude Code 2.0", on: true },
        { id: "codex", found: "codex-cli", on: true },
      ],
      { get_claude: false, check_again: false },
    ],
    ["neither listed", [{ id: "openai", found: "", on: false }], { get_claude: false, check_again: false }],
  ])("%s", (_name, services, buttons) => {
    expect(tools_buttons(read_tools({ services }))).toEqual(buttons);
  });

  it("reads a damaged answer as an empty list", () => {
    expect(read_tools("nope")).toEqual({ loaded: true, failed: false, claude: null, codex: null });
  });
});
