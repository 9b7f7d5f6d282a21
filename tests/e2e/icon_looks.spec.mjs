// End-to-end check of the app icon looks in the real browser: the icon module is bundled into a
// small test page, three synthetic icons (a full square tile, a round icon and a dark tile with a
// large glyph) go through show_icon in each shape and tone, and the pixels of what the page then
// shows are checked. Canvas decoding and PNG encoding are the browser's own here.
//
// Run: node --test tests/e2e/icon_looks.spec.mjs
// Needs playwright-core (resolved from the web folder, or from the current folder) and Chromium
// at /usr/bin/chromium (or CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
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

async function bundle(dir) {
  const entry = join(dir, "entry.ts");
  await writeFile(
    entry,
    `import { show_icon, redraw_icons } from ${JSON.stringify(join(web, "src/shared/models/icon_looks.ts"))};\n` +
      `import { pack_map } from ${JSON.stringify(join(web, "src/shared/models/icon_pack/index.ts"))};\n` +
      `(window as any).__icons = { show_icon, redraw_icons, pack_map };\n`,
  );
  const { build } = await import(pathToFileURL(join(web, "node_modules/vite/dist/node/index.js")).href);
  await build({
    configFile: false,
    root: web,
    logLevel: "silent",
    build: {
      outDir: join(dir, "out"),
      emptyOutDir: true,
      minify: false,
      lib: { entry, formats: ["iife"], name: "icons", fileName: () => "icons.js" },
    },
  });
  return readFile(join(dir, "out", "icons.js"), "utf8");
}

let browser;
let page;
let dir;

before(async () => {
  dir = await mkdtemp(join(tmpdir(), "icon-looks-"));
  const script = await bundle(dir);
  const { chromium } = await load_playwright();
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", headless: true });
  page = await browser.newPage();
  await page.setContent(`<!doctype html><html><body></body></html>`);
  await page.addScriptTag({ content: script });
  // The three synthetic icons, drawn by the page as PNG pictures of 256 x 256.
  await page.evaluate(() => {
    const draw = (paint) => {
      const c = document.createElement("canvas");
      c.width = c.height = 256;
      paint(c.getContext("2d"));
      return c.toDataURL("image/png");
    };
    window.__pics = {
      tile: draw((g) => {
        g.fillStyle = "#1e5ac8";
        g.beginPath();
        g.roundRect(0, 0, 256, 256, 24);
        g.fill();
        g.fillStyle = "#ffffff";
        g.fillRect(100, 118, 56, 20);
      }),
      round: draw((g) => {
        g.fillStyle = "#dc2828";
        g.beginPath();
        g.arc(128, 128, 100, 0, Math.PI * 2);
        g.fill();
      }),
      dark: draw((g) => {
        g.fillStyle = "#14161e";
        g.fillRect(0, 0, 256, 256);
        g.fillStyle = "#fafafa";
        g.fillRect(26, 26, 204, 204);
      }),
    };
    // Reads back what an image element shows, as RGBA at 96 x 96.
    window.__read = async (img) => {
      await img.decode();
      const c = document.createElement("canvas");
      c.width = c.height = 96;
      const g = c.getContext("2d", { willReadFrequently: true });
      g.drawImage(img, 0, 0, 96, 96);
      return Array.from(g.getImageData(0, 0, 96, 96).data);
    };
  });
});

after(async () => {
  await browser?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

// Shows one picture with the given look and returns the pixels shown and the holder's classes.
async function show(pic, app, icons, itone = "colour", pack = "off", accent = "#3b4cca") {
  return page.evaluate(
    async ({ pic, app, icons, itone, pack, accent }) => {
      const root = document.documentElement;
      root.dataset.icons = icons;
      root.dataset.itone = itone;
      root.dataset.pack = pack;
      root.style.setProperty("--accent", accent);
      const holder = document.createElement("div");
      holder.className = "icon";
      const img = document.createElement("img");
      holder.append(img);
      document.body.append(holder);
      await window.__icons.show_icon(img, window.__pics[pic], app, false);
      const src = img.getAttribute("src");
      return { raw: src === window.__pics[pic], classes: holder.className, px: await window.__read(img) };
    },
    { pic, app, icons, itone, pack, accent },
  );
}

const at = (px, x, y) => px.slice((y * 96 + x) * 4, (y * 96 + x) * 4 + 4);
const near = (a, b, tol = 6) => a.every((v, i) => Math.abs(v - b[i]) <= tol);

test("original colour icons are shown as they are", async () => {
  const r = await show("tile", { exe: "a.exe" }, "original");
  assert.equal(r.raw, true);
});

test("square: a full tile covers the square on its border colour", async () => {
  const r = await show("tile", { exe: "a.exe" }, "square");
  assert.equal(r.raw, false);
  assert.match(r.classes, /\bsq\b/);
  assert.ok(near(at(r.px, 0, 0), [30, 90, 200, 255]), `corner ${at(r.px, 0, 0)}`);
  assert.ok(near(at(r.px, 48, 48), [255, 255, 255, 255]));
});

test("square: a round icon is scaled to 76 per cent and centred", async () => {
  const r = await show("round", { exe: "a.exe" }, "square");
  assert.doesNotMatch(r.classes, /\bsq\b/);
  assert.equal(at(r.px, 2, 2)[3], 0);
  assert.ok(near(at(r.px, 48, 48), [220, 40, 40, 255]));
  assert.ok(at(r.px, 48 + 34, 48)[3] > 200);
  assert.ok(at(r.px, 48 + 39, 48)[3] < 30);
});

test("plate: the bounds fill the output", async () => {
  const r = await show("round", { exe: "a.exe" }, "plate");
  assert.ok(at(r.px, 48, 1)[3] > 200, "disc reaches the top edge");
  assert.equal(at(r.px, 1, 1)[3], 0);
});

test("mono and tinted recolour every pixel", async () => {
  const mono = await show("round", { exe: "a.exe" }, "original", "mono");
  const c = at(mono.px, 48, 48);
  assert.ok(c[0] === c[1] && c[1] === c[2], `grey ${c}`);
  const tinted = await show("tile", { exe: "a.exe" }, "plate", "tinted", "off", "#c4281c");
  const t = at(tinted.px, 10, 48);
  assert.ok(t[0] > t[1] && t[0] > t[2], `red-tinted ${t}`);
});

test("refit: a dark tile's large glyph is redrawn at 61 per cent", async () => {
  const r = await show("dark", { exe: "C:\\Cavalry\\cavalry.exe" }, "square", "colour", "on");
  assert.match(r.classes, /\bpacked\b/);
  let x0 = 96;
  let x1 = -1;
  for (let x = 0; x < 96; x++) {
    const [red] = at(r.px, x, 48);
    if (red > 150) [x0, x1] = [Math.min(x0, x), Math.max(x1, x)];
  }
  const width = x1 - x0 + 1;
  assert.ok(width >= 56 && width <= 62, `glyph width ${width}`);
  assert.ok(at(r.px, 8, 48)[0] < 60, "ground where the old glyph was");
});

test("the pack picture wins while the pack is on", async () => {
  const r = await show("tile", { exe: "chrome.exe" }, "square", "colour", "on");
  assert.equal(r.raw, false);
  assert.match(r.classes, /\bpacked\b/);
  assert.doesNotMatch(r.classes, /\bsq\b/);
});

test("every pack picture decodes at 256 x 256", async () => {
  const [bad, count] = await page.evaluate(async () => {
    const pics = [...new Set(window.__icons.pack_map().values())];
    let bad = 0;
    for (const src of pics) {
      const img = new Image();
      img.src = src;
      try {
        await img.decode();
        if (img.naturalWidth !== 256 || img.naturalHeight !== 256) bad++;
      } catch {
        bad++;
      }
    }
    return [bad, pics.length];
  });
  assert.equal(bad, 0);
  assert.ok(count > 100);
});
