// End-to-end check of the designer's vask gallery in the real browser: the vask step runs in its
// development harness beside the real vask page (both built by Vite), in the "ahead" mode that
// pictures every view. The studio frames must capture every view the gallery offers (each
// picture showing its view's content), report the end, go away afterwards, and a fresh page
// must show the pictures from the browser's cache without making a studio frame again.
//
// Run: node --test tests/e2e/vask_gallery.spec.mjs
// Needs playwright-core (resolved from the web folder, or from the current folder) and Chromium
// at /usr/bin/chromium (or CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const web = join(here, "..", "..", "web");

async function load_playwright() {
  for (const base of [join(web, "package.json"), join(process.cwd(), "package.json")]) {
    try {
      return createRequire(base)("playwright-core");
    } catch {
      // try the next place
    }
  }
  throw new Error("playwright-core is not installed");
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

function serve(root) {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname));
    try {
      const body = await readFile(join(root, path));
      res.writeHead(200, { "content-type": TYPES[extname(path)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

let browser;
let context;
let server;
let dir;
let url;

before(async () => {
  dir = await mkdtemp(join(tmpdir(), "vask-gallery-"));
  const { build } = await import(pathToFileURL(join(web, "node_modules/vite/dist/node/index.js")).href);
  await build({
    configFile: join(web, "src/workshop/dev/vite.config.ts"),
    logLevel: "silent",
    build: { outDir: join(dir, "out") },
  });
  server = await serve(join(dir, "out"));
  url = `http://127.0.0.1:${server.address().port}/src/workshop/dev/vask.html`;
  const { chromium } = await load_playwright();
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", headless: true });
  context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

// Whether a picture frame shows something of its view: a text, drawing or image that is drawn
// (not hidden) and lies within the picture's crop. The crop is the frame's shift and the size
// the gallery keeps for the view.
function shows_content(frame, size) {
  const doc = frame.contentDocument;
  if (!doc || doc.readyState !== "complete" || !doc.body) return false;
  const shift = /translate\((-?[\d.]+)px,\s*(-?[\d.]+)px\)/.exec(frame.style.transform);
  if (!shift) return false;
  const [x, y, w, h] = [-Number(shift[1]), -Number(shift[2]), size[0], size[1]];
  const win = doc.defaultView;
  const inside = (r) => r.width > 0 && r.height > 0 && r.right > x && r.left < x + w && r.bottom > y && r.top < y + h;
  const drawn = (e) => win.getComputedStyle(e).visibility === "visible";
  const texts = doc.createTreeWalker(doc.body, 4 /* text nodes */);
  for (let n = texts.nextNode(); n; n = texts.nextNode()) {
    if (!n.textContent.trim() || !drawn(n.parentElement)) continue;
    const range = doc.createRange();
    range.selectNodeContents(n);
    if ([...range.getClientRects()].some(inside)) return true;
  }
  return [...doc.querySelectorAll("svg, canvas, img")].some((e) => drawn(e) && inside(e.getBoundingClientRect()));
}

const studios = (page) => page.locator('iframe[src*="gallery&s="]');
const picture = (page, key) => page.locator(`[data-key="${key}"] iframe[sandbox]`);

test("ahead, the studio pictures every view the gallery offers, reports the end and leaves; the cache serves a fresh page", async () => {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${url}#ahead`);
  await page.locator('[aria-label="Which vask the screen shows"] [role="radio"]').nth(1).click();
  await page.getByTestId("toast").filter({ hasText: "ahead done" }).waitFor({ timeout: 60_000 });

  // Every view the gallery offers is pictured from the gallery's sample data.
  const offered = await page.locator("[data-key]").evaluateAll((tiles) => tiles.map((t) => t.dataset.key));
  assert.ok(offered.length >= 80, `the gallery offers every view (${offered.length})`);
  const blank = [];
  for (const key of offered) {
    const frame = picture(page, key);
    try {
      await frame.waitFor({ timeout: 10_000 });
    } catch {
      blank.push(`${key}: no picture`);
      continue;
    }
    const html = await frame.getAttribute("srcdoc");
    assert.match(html, /<base href=/, key);
    assert.doesNotMatch(html, /<script/i, key);
    // Once drawn (the frame shows itself when its fonts and layout have settled), the crop holds
    // the view's own content, not the background beside it.
    await frame.evaluate(
      (el) =>
        new Promise((resolve) => {
          const seen = () => (el.style.opacity === "1" ? resolve() : requestAnimationFrame(seen));
          seen();
        }),
    );
    const size = await page.evaluate((k) => JSON.parse(localStorage.getItem("velmoth.galSizes") ?? "{}")[k], key);
    assert.ok(Array.isArray(size), `${key}: the picture's size is kept`);
    if (!(await frame.evaluate(shows_content, size))) blank.push(`${key}: blank`);
  }
  assert.deepEqual(blank, [], "every view the gallery offers is pictured");
  const clock = await picture(page, "clock/compact/").getAttribute("srcdoc");
  assert.match(clock, /10:10/, "the gallery's clock reads 10:10");
  // The studio frames go once nothing is wanted.
  await studios(page).first().waitFor({ state: "detached", timeout: 10_000 });
  assert.equal(await studios(page).count(), 0);
  // The gallery as the user sees it (on a screen tall enough for all of it), kept beside the
  // other end-to-end pictures for people to look at.
  const pictures = join(here, "..", "..", "build", "e2e-pictures");
  await mkdir(pictures, { recursive: true });
  await page.setViewportSize({ width: 1280, height: 3200 });
  await page.screenshot({ path: join(pictures, "vask-gallery.png") });
  await page.close();

  // A fresh page with the same look: the pictures come from the cache, no studio is made.
  const again = await context.newPage();
  again.on("pageerror", (e) => errors.push(String(e)));
  await again.goto(url);
  await again.locator('[aria-label="Which vask the screen shows"] [role="radio"]').nth(1).click();
  await picture(again, "clock/compact/").waitFor({ timeout: 10_000 });
  assert.equal(await studios(again).count(), 0);
  await again.close();
  assert.deepEqual(errors, []);
});
