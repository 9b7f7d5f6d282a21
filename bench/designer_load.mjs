// The designer's load time: from the dock's "Open Workshop…" (`open_workshop`) to the designer
// drawn in the settings window with the real dock in its preview, over several starts of the
// program, each in a fresh stand-in machine (so each opening also starts the settings window's
// own browser, as a user's first opening does). Prints every figure, the median and the load
// average.
//
//   flock /tmp/larkspan-chromium.lock node bench/designer_load.mjs [path/to/velmoth] [starts]
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { program_browser, program_page, settings_browser, sleep, start_program } from "./program_pages.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const exe = process.argv[2] ?? join(root, "build", "velmoth");
const starts = Number(process.argv[3] ?? 3);

// The designer framed in the settings page has drawn its dock step with the dock in its preview.
const designer_drawn = () => {
  const f = document.querySelector('iframe[title="Design your bar"]');
  const doc = f && f.contentDocument;
  const p = doc && doc.querySelector('iframe[title="Dock preview"]');
  return (
    !!doc &&
    !!doc.querySelector(".ds") &&
    !!p &&
    !!p.contentDocument &&
    p.contentDocument.querySelectorAll(".row button.app").length > 0
  );
};

async function open_and_wait(dock, settings_of) {
  const t0 = Date.now();
  await dock.evaluate(() => {
    window.__velmothPost(JSON.stringify({ id: 2e9 + Math.floor(Math.random() * 1e6), cmd: "open_workshop", args: {} }));
  });
  for (;;) {
    const settings = await settings_of();
    if (settings && (await settings.evaluate(designer_drawn).catch(() => false))) return Date.now() - t0;
    if (Date.now() - t0 > 60_000) throw new Error("the designer was not drawn within 60 s");
    await sleep(20);
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const first = [];
for (let i = 0; i < starts; i++) {
  const run = start_program(exe, "velmoth-designer-");
  try {
    const browser = await program_browser();
    const dock = await program_page(browser, "/index.html");
    let sb = null;
    const settings_of = async () => {
      sb ??= await settings_browser(1).catch(() => null);
      return (
        sb
          ?.contexts()
          .flatMap((c) => c.pages())
          .find((p) => p.url().includes("settings")) ?? null
      );
    };
    first.push(await open_and_wait(dock, settings_of));
    console.log(`start ${i + 1}: ${first.at(-1)} ms`);
    await sb?.close().catch(() => {});
    await browser.close().catch(() => {});
  } finally {
    await run.stop();
  }
}
console.log(
  `designer drawn after open_workshop, median of ${starts} starts: ${median(first)} ms (load average ${(
    await import("node:os")
  )
    .loadavg()
    .map((x) => x.toFixed(2))
    .join(" ")})`,
);
