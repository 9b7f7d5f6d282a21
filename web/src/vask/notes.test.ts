import { describe, expect, it } from "vitest";
import { NOTE_MAX, note_lines, note_title, read_note, write_note } from "./notes";

describe("note", () => {
  it("stores at most 20,000 characters with the save time", () => {
    const long = "x".repeat(25_000);
    const text = write_note(long, 1234);
    expect(JSON.parse(text)).toEqual({ text: "x".repeat(NOTE_MAX), at: 1234 });
    expect(read_note(text)).toBe("x".repeat(NOTE_MAX));
    // A longer stored text is cut on reading too, never through a surrogate pair.
    const emoji = "x".repeat(NOTE_MAX - 1) + "😀tail";
    expect(read_note(JSON.stringify({ text: emoji, at: 1 }))).toBe("x".repeat(NOTE_MAX - 1));
  });

  it.each([["not json"], ["null"], ['{"text": 5}'], ["[]"]])("unreadable %j reads as empty", (t) =>
    expect(read_note(t)).toBe(""),
  );

  it.each([
    ["\n  \n  Shopping list  \nmilk", 40, "Shopping list"],
    ["A title that is much longer than the limit allows", 20, "A title that is muc…"],
    ["Exactly twenty chars", 20, "Exactly twenty chars"],
    ["word and more words here", 10, "word and…"],
    ["   \n\n", 40, ""],
  ])("note_title(%j, %i) = %j", (text, limit, out) => expect(note_title(text, limit)).toBe(out));

  it.each([
    ["", ""],
    ["  \n\t\n", ""],
    ["one", "1 line"],
    ["one\n\n two \r\nthree", "3 lines"],
  ])("note_lines(%j) = %j", (text, out) => expect(note_lines(text)).toBe(out));
});
