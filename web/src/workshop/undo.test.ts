import { describe, expect, it } from "vitest";
import { UNDO_LIMIT, UndoStack } from "./undo";

describe("undo", () => {
  it("keeps fifty designs, the very first among them", () => {
    const stack = new UndoStack();
    for (let i = 0; i < 51; i++) stack.push({ n: i });
    expect(stack.size).toBe(UNDO_LIMIT);
    const popped: unknown[] = [];
    for (let i = 0; i < 51; i++) {
      const d = stack.pop();
      if (d) popped.push(d.n);
    }
    expect(popped).toHaveLength(50);
    expect(popped[0]).toBe(50);
    expect(popped[48]).toBe(2);
    expect(popped[49]).toBe(0);
    expect(stack.pop()).toBeNull();
  });
});
