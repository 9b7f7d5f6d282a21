// "Weather in words": the phrase groups a weather reading gives, and the search for the layout
// that sets them into a box at the largest size that fits and reads evenly. Widths come from a
// measuring function (the page measures with the box's face; tests and the benchmark use a
// fixed one).

export type PartKind = "w" | "v" | "g";
export interface Part {
  k: PartKind;
  text: string;
  /** The value is the city (cut in drawing when its line is capped). */
  city?: boolean;
}
export type Segment = Part[];
export type Option = Segment[];
export interface Group {
  id: "T" | "C" | "F" | "N";
  options: Option[];
}

const w = (text: string): Part => ({ k: "w", text });
const v = (text: string): Part => ({ k: "v", text });
const g = (text: string): Part => ({ k: "g", text });

const SKY: Record<string, string> = {
  clear: "clear",
  "mostly clear": "mostly clear",
  "partly cloudy": "partly cloudy",
  overcast: "overcast",
  fog: "foggy",
  drizzle: "drizzly",
  rain: "rainy",
  snow: "snowy",
  thunderstorm: "stormy",
  cloudy: "cloudy",
};

export interface WordsInput {
  /** The temperature text ("12°"). */
  temp: string;
  /** The reply's words ("Overcast"). */
  words: string;
  city: string;
  /** The felt temperature text, when it differs enough from the real one. */
  feels: string | null;
  outlook: WordsOutlook | null;
}

export interface WordsOutlook {
  kind: "soon" | "stops" | "for" | "allday" | "until" | "from" | "clear" | "dryday";
  /** "rain", "snow" or "storm" (not used by the dry kinds). */
  what: string;
  glyph: string;
  /** Minutes (soon, stops) or hours (for) to it. */
  amount: number;
  /** Its time in the clock format (until, from). */
  at: string;
  /** It lies on a later day. */
  tomorrow: boolean;
}

/** The phrase groups of a reading. */
export function weather_groups(i: WordsInput): Group[] {
  const t = v(i.temp);
  const groups: Group[] = [];
  const T: Option[] = [[[t, w("now")]], [[w("it is"), t, w("now")]]];
  const sky = SKY[i.words.trim().toLowerCase()];
  if (sky && !(i.outlook?.kind === "clear" && sky.includes("clear"))) {
    const s = v(sky);
    T.push(
      [[t, w("and"), s]],
      [
        [t, w("now")],
        [w("and"), s],
      ],
      [[s, w("and"), t]],
    );
  }
  groups.push({ id: "T", options: T });
  if (i.city.trim()) groups.push({ id: "C", options: [[[w("in"), { k: "v", text: i.city.trim(), city: true }]]] });
  if (i.feels) {
    const f = v(i.feels);
    groups.push({ id: "F", options: [[[w("feels"), f]], [[w("feels like"), f]], [[w("it feels like"), f]]] });
  }
  if (i.outlook) groups.push({ id: "N", options: outlook_options(i.outlook) });
  return groups;
}

function outlook_options(o: WordsOutlook): Option[] {
  const gl = g(o.glyph);
  const k = v(o.what);
  const k2 = v(o.what === "storm" ? "a storm" : o.what);
  const x = v(o.kind === "for" ? `${o.amount} h` : `${o.amount} min`);
  const p = o.kind === "for" ? [w("next"), x] : [w("in"), x];
  const at = v(o.at);
  const dry = v("dry");
  const rain = v("rain");
  let opts: Option[];
  switch (o.kind) {
    case "soon":
      opts = [[[gl, k, ...p]], [[gl, k, w("due")], p], [[w("expect"), gl, k2], p]];
      break;
    case "stops":
      opts = [[[gl, dry, ...p]], [[w("it turns"), gl, dry], p], [[gl, k, w("stops")], p]];
      break;
    case "for":
      opts = [
        [[gl, k, ...p]],
        [[gl, k, w("for the")], p],
        [[gl, k, w("for the next"), x]],
        [
          [gl, k, w("for")],
          [w("the next"), x],
        ],
      ];
      break;
    case "allday":
      opts = [[[gl, k, w("all day")]], [[gl, k, w("all day long")]], [[w("expect"), gl, k2], [w("all day")]]];
      break;
    case "until":
      opts = [
        [[gl, dry, w("until"), at]],
        [
          [w("it stays"), gl, dry],
          [w("until"), at],
        ],
        [[w("no"), gl, rain, w("before"), at]],
        [
          [w("no"), gl, rain],
          [w("before"), at],
        ],
      ];
      break;
    case "from":
      opts = [
        [[gl, k, w("from"), at]],
        [
          [w("expect"), gl, k2],
          [w("from"), at],
        ],
        [[gl, k, w("due from"), at]],
      ];
      break;
    case "clear":
      opts = [
        [[gl, v("clear"), w("tonight")]],
        [[gl, v("clear skies")], [w("tonight")]],
        [[gl, v("clear skies")], [w("after dark")]],
        [[gl, v("clear"), w("after dark")]],
      ];
      break;
    default:
      opts = [[[gl, dry, w("all day")]], [[w("it stays"), gl, dry], [w("all day")]], [[gl, dry, w("all day long")]]];
  }
  if (!o.tomorrow) return opts;
  return opts.flatMap((opt) => [
    [...opt.slice(0, -1), [...opt[opt.length - 1]!, v("tomorrow")]],
    [...opt, [v("tomorrow")]],
  ]);
}

export interface Choice {
  combo: number[];
  cuts: number[];
  size: number;
}

export interface Layout {
  lines: Part[][];
  size: number;
  capped: number | null;
  ratio: number;
  score: number;
  choice: Choice;
}

const MIN_SIZE = 16;

/**
 * Finds the layout for a box `W` pixels wide starting at size `A`. `measure(text)` gives a
 * text's width at size `A`. `previous` is the last choice (kept when still good enough).
 */
export function lay_out_words(
  groups: Group[],
  W: number,
  A: number,
  measure: (text: string) => number,
  previous: Choice | null = null,
): Layout | null {
  if (W <= 0 || groups.length === 0) return null;
  const cache = new Map<string, number>();
  const width_at_A = (t: string) => {
    let x = cache.get(t);
    if (x === undefined) cache.set(t, (x = measure(t)));
    return x;
  };
  const counts = groups.map((gr) => gr.options.length);
  const most = groups.reduce((n, gr) => n + Math.max(...gr.options.map((o) => o.length)), 0);
  const L = Math.min(4, most);

  // Every combination, the last group's option changing fastest.
  const combos: number[][] = [];
  const walk = (i: number, acc: number[]) => {
    if (i === groups.length) return void combos.push(acc);
    for (let k = 0; k < counts[i]!; k++) walk(i + 1, [...acc, k]);
  };
  walk(0, []);

  // The segments of a combination, with the group each came from, commas added between groups.
  const segs_of = (combo: number[]) => {
    const out: Array<{ parts: Part[]; group: number }> = [];
    combo.forEach((k, gi) => {
      for (const s of groups[gi]!.options[k]!) out.push({ parts: s, group: gi });
    });
    return out;
  };
  const cuttings = new Map<number, number[][]>();
  const cuts_for = (n: number): number[][] => {
    let c = cuttings.get(n);
    if (c) return c;
    c = [];
    const rec = (from: number, left: number, acc: number[]) => {
      if (left === 0) return void c!.push(acc);
      for (let p = from; p <= n - left; p++) rec(p + 1, left - 1, [...acc, p]);
    };
    rec(1, L - 1, []);
    cuttings.set(n, c);
    return c;
  };

  function candidate(combo: number[], cuts: number[], size: number): Layout | null {
    const segs = segs_of(combo);
    if (
      segs.length < L ||
      cuts.length !== L - 1 ||
      cuts.some((c, i) => c < 1 || c >= segs.length || (i > 0 && c <= cuts[i - 1]!))
    )
      return null;
    const bounds = [0, ...cuts, segs.length];
    const scale = size / A;
    const lines: Part[][] = [];
    const widths: number[] = [];
    let capped: number | null = null;
    let city_line = -1;
    let city_width = 0;
    for (let li = 0; li < L; li++) {
      const line: Part[] = [];
      for (let si = bounds[li]!; si < bounds[li + 1]!; si++) {
        const seg = segs[si]!;
        if (si > bounds[li]!) {
          const prev = segs[si - 1]!;
          const ids = [groups[prev.group]!.id, groups[seg.group]!.id].join("");
          if (prev.group !== seg.group && ids !== "TC") {
            for (let j = line.length - 1; j >= 0; j--)
              if (line[j]!.k !== "g") {
                line[j] = { ...line[j]!, text: `${line[j]!.text},` };
                break;
              }
          }
        }
        line.push(...seg.parts);
      }
      let width = 0;
      line.forEach((p, j) => {
        width += p.k === "g" ? 0.86 * size : width_at_A(p.text) * scale;
        if (j > 0) width += 0.26 * size;
        if (p.city) {
          city_line = li;
          city_width = width_at_A(p.text) * scale;
        }
      });
      lines.push(line);
      widths.push(width);
    }
    if (city_line >= 0 && widths[city_line]! > W + 0.5) {
      if (widths[city_line]! - city_width + 3 * size > W) return null;
      widths[city_line] = W;
      capped = city_line;
    }
    if (widths.some((x) => x > W + 0.5)) return null;
    const widest = Math.max(...widths);
    const ratio = Math.min(...widths) / widest;
    const moved = combo.filter((k) => k !== 0).length;
    const single = lines.filter((l) => {
      const texts = l.filter((p) => p.k !== "g");
      return texts.length === 1 && !/\s/.test(texts[0]!.text.replace(/,$/, ""));
    }).length;
    const score = ratio + (0.15 * widest) / W - 0.02 * moved - 0.05 * single - (capped !== null ? 1 : 0);
    return { lines, size, capped, ratio, score, choice: { combo, cuts, size } };
  }

  let best = null as Layout | null;
  for (let size = A; size >= MIN_SIZE; size--) {
    for (const combo of combos) {
      const n = segs_of(combo).length;
      if (n < L) continue;
      for (const cuts of cuts_for(n)) {
        const c = candidate(combo, cuts, size);
        if (c && (!best || c.score > best.score + 1e-9)) best = c;
      }
    }
    if (best && best.ratio >= 0.6) break;
  }
  if (!best) return null;
  if (previous && previous.combo.length === groups.length && previous.combo.every((k, i) => k < counts[i]!)) {
    const kept = candidate(previous.combo, previous.cuts, previous.size);
    if (kept && kept.ratio >= 0.6 && kept.score >= best.score - 0.12 && kept.size === best.size) return kept;
  }
  return best;
}

/** The spoken form: each line's texts (glyphs left out) joined by blanks, lines by ", ". */
export function spoken(lines: Part[][]): string {
  return lines
    .map((l) =>
      l
        .filter((p) => p.k !== "g")
        .map((p) => p.text)
        .join(" "),
    )
    .join(", ");
}
