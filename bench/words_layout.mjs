// The worst case of the "Weather in words" layout search: every phrase group with all its
// options (a sky word, a felt temperature, a rain outlook on a later day), a long city and a
// 240-pixel box, measured with a fixed width per character. Prints the median of the runs;
// the search should take at most one frame (16 ms).
//
//   node bench/words_layout.mjs        (BENCH_RUNS, default 200)
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

// The page code is TypeScript: the page build's compiler turns it into a module here.
const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const ts = createRequire(join(root, "web", "package.json"))("typescript");
const source = readFileSync(join(root, "web/src/vask/words_layout.ts"), "utf8");
const { outputText } = ts.transpileModule(source, {
  compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
});
const { lay_out_words, weather_groups } = await import(`data:text/javascript,${encodeURIComponent(outputText)}`);
const runs = Number(process.env.BENCH_RUNS ?? 200);

const groups = weather_groups({
  temp: "12°",
  words: "Partly cloudy",
  city: "San Cristóbal de La Laguna",
  feels: "8°",
  outlook: { kind: "for", what: "rain", glyph: "rain", amount: 3, at: "14:00", tomorrow: true },
});
const measure = (t) => t.length * 9.5;
// A box under 280 pixels gives all its width to the words.
const W = 240;

const times = [];
let layout = null;
for (let i = 0; i < runs; i++) {
  const t0 = performance.now();
  layout = lay_out_words(groups, W, 19, measure);
  times.push(performance.now() - t0);
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(
  `words layout: median ${median.toFixed(2)} ms, worst ${times[times.length - 1].toFixed(2)} ms over ${runs} runs` +
    ` (${groups.map((g) => g.options.length).join("×")} options, size ${layout?.size ?? "none"})`,
);
