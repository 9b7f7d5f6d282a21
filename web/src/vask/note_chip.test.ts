import { describe, expect, it } from "vitest";
import { mount_note } from "./note_card";
import { mount_note_chip } from "./note_chip";
import { fake_vask } from "./test_context";

describe("the note chip and tile", () => {
  it.each([
    ["", "Note", "Write a note", "", "Note: empty. Click to write"],
    [
      "\n  Buy milk and bread today  \n\neggs",
      "Buy milk and br…",
      "Buy milk and bread today",
      "2 lines",
      "Note: Buy milk and bread today. Click to write",
    ],
    ["x".repeat(50), "x".repeat(15) + "…", "x".repeat(39) + "…", "1 line", `Note: ${"x".repeat(39)}…. Click to write`],
  ])("%j", async (text, chip, first, lines, label) => {
    const v = fake_vask({
      config: {
        topWidgets: [
          { id: "pad", size: "large", view: "chip" },
          { id: "pad", size: "large", view: "tile" },
        ],
      },
    });
    v.answer("note_load", JSON.stringify({ text, at: 1 }));
    const note = mount_note(v.ctx);
    let opened = 0;
    const c = mount_note_chip(
      v.ctx,
      { chips: document.createElement("div"), tiles: document.createElement("div") },
      note,
      () => void opened++,
    );
    note.on_config?.({});
    c.on_config?.({});
    await v.settle();
    expect([c.chip.hidden, c.chip.textContent, c.chip.title]).toEqual([false, chip, label]);
    expect([c.tile.querySelector(".tval")!.textContent, c.tile.querySelector(".tline")!.textContent]).toEqual([
      first,
      lines,
    ]);
    c.tile.click();
    expect(opened).toBe(1);
  });
});
