import { describe, expect, it } from "vitest";
import { lay_out_words, spoken, weather_groups, type WordsInput } from "./words_layout";

// A fixed measure: 9 pixels a character at the starting size.
const measure = (t: string) => t.length * 9;
const input = (f: Partial<WordsInput> = {}): WordsInput => ({
  temp: "12°",
  words: "",
  city: "",
  feels: null,
  outlook: null,
  ...f,
});

describe("weather in words", () => {
  it("a temperature and a city only: two lines, without a comma", () => {
    const l = lay_out_words(weather_groups(input({ city: "Porto" })), 200, 19, measure)!;
    expect(l.lines.map((x) => x.map((p) => p.text).join(" "))).toEqual(["12° now", "in Porto"]);
    expect(spoken(l.lines)).toBe("12° now, in Porto");
  });

  it("puts a comma where one group's phrase follows another's on a line", () => {
    const l = lay_out_words(weather_groups(input({ words: "Overcast", feels: "9°" })), 400, 19, measure)!;
    const text = spoken(l.lines);
    expect(text).toMatch(/,/);
    expect(l.lines.length).toBeLessThanOrEqual(4);
  });

  it("cuts a long city only when its line fits with the city at three times the size", () => {
    const long = "Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch";
    const l = lay_out_words(weather_groups(input({ city: long })), 120, 19, measure)!;
    expect(l.capped).not.toBeNull();
    expect(l.score).toBeLessThan(0.5); // a capped layout pays for it
    expect(lay_out_words(weather_groups(input({ city: long })), 40, 19, measure)).toBeNull();
  });

  it("a later day's outlook doubles every option with tomorrow", () => {
    const groups = weather_groups(
      input({ outlook: { kind: "soon", what: "rain", glyph: "rain", amount: 20, at: "", tomorrow: true } }),
    );
    expect(groups.find((x) => x.id === "N")!.options).toHaveLength(6);
  });
});
