import { describe, expect, it } from "vitest";
import {
  check_paste,
  folder_from_osc,
  folder_from_prompt,
  folder_from_title,
  home_short,
  last_segment,
  mix,
  path_links,
  resolve_path,
  theme_colours,
  theme_for_style,
} from "./text_rules";

describe("folder hints", () => {
  it.each([
    ["PS C:\\Users\\me\\src> ", "C:\\Users\\me\\src"],
    ["C:\\>", "C:\\"],
    ["c:\\work\\\\>", "c:\\work"],
    ['PS C:\\a"b>', null],
    ["PS C:\\x> ls", null],
    ["PS> ", null],
  ])("prompt %j gives %j", (line, folder) => expect(folder_from_prompt(line)).toBe(folder));

  it.each([
    ["MINGW64:/c/Users/me", "C:\\Users\\me"],
    ["  mingw32:/d  ", "D:\\"],
    ["MINGW64:/c/", "C:\\"],
    ["MINGW16:/c/x", null],
    ["bash", null],
  ])("title %j gives %j", (title, folder) => expect(folder_from_title(title)).toBe(folder));

  it.each([
    [7, "file://pc/C:/My%20Work", "C:\\My Work"],
    [7, "file:///C:/x", "C:\\x"],
    [7, "file://pc/C:/bad%zz", null],
    [7, "http://pc/C:/x", null],
    [9, '9;"C:\\Program Files"', "C:\\Program Files"],
    [9, "9;C:\\x", "C:\\x"],
    [9, "4;C:\\x", null],
  ] as const)("code %i %j gives %j", (code, data, folder) => expect(folder_from_osc(code, data)).toBe(folder));
});

describe("path links", () => {
  const links = (line: string) => path_links(line).map((l) => [line.slice(l.start, l.end), l.path]);
  it.each([
    ["src/main.txt:12:5 has an error", [["src/main.txt:12:5", "src/main.txt"]]],
    ['open "C:\\My Work\\a.txt" now', [["C:\\My Work\\a.txt", "C:\\My Work\\a.txt"]]],
    ["open C:\\My Work\\a.txt now", []],
    ["see C:\\work\\repo, then", [["C:\\work\\repo", "C:\\work\\repo"]]],
    ["at ./lib/x.ts:3.", [["./lib/x.ts:3", "./lib/x.ts"]]],
    ["http://host/a/b.txt", []],
    ["plain words only.", []],
    [
      "\\\\server\\share\\f.log and b/c.md",
      [
        ["\\\\server\\share\\f.log", "\\\\server\\share\\f.log"],
        ["b/c.md", "b/c.md"],
      ],
    ],
  ])("%j", (line, expected) => expect(links(line)).toEqual(expected));

  it.each([
    ["src/a.ts", "C:\\work\\", "C:\\work\\src\\a.ts"],
    [".\\a.ts", "C:\\work", "C:\\work\\a.ts"],
    ["D:/x/y", "C:\\work", "D:\\x\\y"],
    ["\\\\srv\\s", "C:\\work", "\\\\srv\\s"],
  ])("resolve %j in %j", (p, folder, out) => expect(resolve_path(p, folder)).toBe(out));

  it.each([
    ["C:\\work\\repo\\", "repo"],
    ["C:/a/b", "b"],
    ["\\", "\\"],
  ])("last segment of %j", (p, out) => expect(last_segment(p)).toBe(out));

  it.each([
    ["C:\\Users\\me\\src", "c:\\users\\me\\", "~\\src"],
    ["C:\\Users\\me", "C:\\Users\\me", "~"],
    ["C:\\Users\\meg", "C:\\Users\\me", "C:\\Users\\meg"],
    ["C:\\x", "", "C:\\x"],
  ])("home of %j under %j", (p, home, out) => expect(home_short(p, home)).toBe(out));
});

describe("paste guard", () => {
  it.each([
    ["ls\r\n", false, "paste", ""],
    ["a\nb", false, "ask", "Paste 2 lines? Each line may run as a command."],
    ["a\nb\n", true, "paste", ""],
    ["x".repeat(6000), false, "ask", "Paste 6 KB of text?"],
    ["a\u0007b", false, "ask", "Paste text that held hidden control characters? They were removed."],
    ["\u0000", false, "none", ""],
  ])("%j (bracketed %j)", (text, bracketed, kind, question) => {
    const r = check_paste(text, bracketed);
    expect(r.kind).toBe(kind);
    if (r.kind === "ask") expect(r.question).toBe(question);
  });

  it("shows the first six lines and a mark for more", () => {
    const r = check_paste("1\n2\n3\n4\n5\n6\n7\n8", false);
    expect(r.kind === "ask" && r.preview).toEqual(["1", "2", "3", "4", "5", "6", "…"]);
  });
});

describe("colours", () => {
  it.each([
    ["paper", "#3b4cca"],
    ["graphite", "#7682da"],
    ["midnight", "#6c79d7"],
  ] as const)("the %s cursor for the accent #3b4cca is %s", (key, cursor) =>
    expect(theme_colours(key, "#3B4CCA").cursor).toBe(cursor),
  );

  it("falls back to the default accent and mixes selections from the cursor", () => {
    const c = theme_colours("paper", "blue");
    expect(c.cursor).toBe("#3b4cca");
    expect(c.selectionBackground).toBe(mix("#ffffff", "#3b4cca", 0.16));
    expect(c.cursorAccent).toBe("#ffffff");
    expect(c.brightWhite).toBe("#f2f4f7");
    expect(c.scrollbarSliderBackground).toBe("rgba(29, 29, 31, 0.14)");
  });

  it.each([
    ["white", "paper"],
    ["black", "graphite"],
    ["midnight", "midnight"],
    ["invisible", "paper"],
    [null, "paper"],
    ["neon", "paper"],
  ])("style %j follows %s", (style, key) => expect(theme_for_style(style)).toBe(key));

  it("rounds halves upwards", () => expect(mix("#000000", "#010101", 0.5)).toBe("#010101"));
});
