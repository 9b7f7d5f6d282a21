// The running program's browser and pages as the benches reach them: the browser on the test
// rig's debugging port (the program runs with VELMOTH_RIG_CDP=1 and the rig's account), and one
// of our pages once it has loaded and has its bridge.
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const { chromium } = createRequire(join(root, "tests", "e2e", "package.json"))("playwright-core");

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The program's browser, waited for up to `tries` tenths of a second. */
export async function program_browser(tries = 600) {
  for (let i = 0; i < tries; i++) {
    try {
      return await chromium.connectOverCDP("http://127.0.0.1:9222");
    } catch {
      await sleep(100);
    }
  }
  throw new Error("the program's browser did not come up");
}

/** The page whose address's path ends with `path` ("/top.html"), once loaded with its bridge. */
export async function program_page(browser, path, tries = 600) {
  for (let i = 0; i < tries; i++) {
    const p = browser
      .contexts()
      .flatMap((c) => c.pages())
      .find((x) => new URL(x.url(), "http://x").pathname.endsWith(path));
    const ready = () => document.readyState === "complete" && !!window.__velmoth;
    if (p && (await p.evaluate(ready).catch(() => false))) return p;
    await sleep(100);
  }
  throw new Error(`no page ${path}`);
}
