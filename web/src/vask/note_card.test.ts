import { describe, expect, it } from "vitest";
import { mount_note } from "./note_card";
import { fake_vask } from "./test_context";

function note(stored = '{"text":"milk","at":1}') {
  const v = fake_vask();
  v.answer("note_load", stored);
  const n = mount_note(v.ctx, () => 5);
  n.on_config?.({});
  const body = document.createElement("div");
  n.open_card(body);
  const area = () => body.querySelector("textarea")!;
  const type = (t: string) => {
    area().value = t;
    area().dispatchEvent(new Event("input"));
  };
  const saves = () => v.calls.filter(([c]) => c === "note_save").map(([, a]) => JSON.parse(a.text as string).text);
  return { v, n, body, area, type, saves };
}

describe("the note card", () => {
  it("saves 600 ms after the last key, once, and only a changed text", async () => {
    const c = note();
    await c.v.settle();
    expect(c.n.text()).toBe("milk");
    c.type("milk, eggs");
    await c.v.advance(500);
    c.type("milk, eggs, tea");
    await c.v.advance(599);
    expect(c.saves()).toEqual([]);
    await c.v.advance(1);
    expect(c.saves()).toEqual(["milk, eggs, tea"]);
    expect(c.body.textContent).toContain("Saved");
    c.area().dispatchEvent(new Event("blur"));
    await c.v.settle();
    expect(c.saves()).toHaveLength(1);
  });

  it("a failed save keeps the text, shows Not saved and Retry, and typing again saves", async () => {
    const c = note();
    await c.v.settle();
    c.v.answer("note_save", new Error("disk full"));
    c.type("call mum");
    await c.v.advance(600);
    const retry = c.body.querySelector<HTMLButtonElement>(".nretry")!;
    expect(c.body.querySelector(".nstatus")!.textContent).toBe("Not saved");
    expect(retry.hidden).toBe(false);
    expect(c.v.said).toContain("Note not saved. Retry to save it.");
    // a note that arrives meanwhile does not replace what was typed
    c.v.emit("note", null);
    await c.v.settle();
    expect(c.area().value).toBe("call mum");
    c.v.answer("note_save", null);
    c.type("call mum today");
    await c.v.advance(600);
    expect(c.saves()).toEqual(["call mum", "call mum today"]);
    expect(retry.hidden).toBe(true);
    expect(c.body.querySelector(".nstatus")!.textContent).toBe("Saved");
  });

  it("reads a damaged note as empty", async () => {
    const c = note("{oops");
    await c.v.settle();
    expect(c.n.text()).toBe("");
  });
});
