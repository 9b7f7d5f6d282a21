// The designer's undo: earlier working designs, at most fifty. When a fifty-first is pushed the
// oldest but one goes, so the very first design (how the page opened) can always be reached.
import type { Design } from "./step_api";

export const UNDO_LIMIT = 50;

export class UndoStack {
  private entries: Design[] = [];

  get size(): number {
    return this.entries.length;
  }

  push(design: Design): void {
    this.entries.push(design);
    if (this.entries.length > UNDO_LIMIT) this.entries.splice(1, 1);
  }

  /** The last design pushed, taken off; null when there is none. */
  pop(): Design | null {
    return this.entries.pop() ?? null;
  }

  clear(): void {
    this.entries = [];
  }
}
