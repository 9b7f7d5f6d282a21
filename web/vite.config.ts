// Page build: one HTML entry per window, scripts and styles under /assets/. The output is
// embedded into the executable (cmake/parts/pages.cmake), so file names are stable per content
// and nothing is loaded from outside the bundle.
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import stylex from "@stylexjs/unplugin/vite";
import { resolve } from "node:path";

const root = import.meta.dirname;
const pages = ["index", "top", "settings", "workshop", "setup", "terminal", "preview"];
const test_files = ["src/**/*.test.ts", "src/**/*.test.tsx"];
const own_world = [
  "src/shared/bridge.test.ts",
  "src/dock/tray.test.ts",
  "src/preview/dock_hover.test.ts",
  "src/settings/connections_*.test.{ts,tsx}",
];

// StyleX writes every page's rules into one style sheet; it must be the one every page links
// (the sheet holding shared/base.css), or the pages other than the dock would draw unstyled.
let shared_sheet = "";
const find_shared_sheet = {
  name: "velmoth-shared-sheet",
  enforce: "pre" as const,
  generateBundle(_options: unknown, bundle: Record<string, { type: string; fileName: string; source?: unknown }>) {
    for (const asset of Object.values(bundle)) {
      if (
        asset.type === "asset" &&
        asset.fileName.endsWith(".css") &&
        String(asset.source).includes(":root:not([data-kb])")
      ) {
        shared_sheet = asset.fileName;
      }
    }
  },
};

export default defineConfig({
  base: "/",
  plugins: [
    find_shared_sheet,
    stylex({ useCSSLayers: true, devMode: "off", cssInjectionTarget: (file: string) => file === shared_sheet }),
    react(),
  ],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "chrome111",
    // Everything is served from memory; inlining assets as data: URLs would only defeat the
    // content security policy's script rules.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rollupOptions: {
      input: Object.fromEntries(pages.map((p) => [p, resolve(root, `${p}.html`)])),
    },
  },
  test: {
    environment: "happy-dom",
    // The StyleX compiler runs only in builds; components under test get a stand-in.
    alias: { "@stylexjs/stylex": resolve(root, "test/stylex_shim.ts") },
    watch: false,
    // A hang guard, not a speed check: rendering a designer step takes seconds on a loaded
    // two-core machine, past the default five.
    testTimeout: 30000,
    setupFiles: [resolve(root, "test/fresh_page.ts")],
    // Making a file's page environment and loading its modules afresh is most of a test file's
    // time (two minutes of the suite's two and a half on two cores), so most files share their
    // worker's (each still begins with an empty document: test/fresh_page.ts). The files in
    // `own_world` test modules whose state a page keeps for its life (the bridge's listeners, the
    // settings window's connection rows, the dock's tray pictures and hover cards): each gets a
    // fresh page and fresh modules, as a page has at its start.
    projects: [
      { extends: true, test: { name: "shared", include: test_files, exclude: own_world, isolate: false } },
      { extends: true, test: { name: "own", include: own_world } },
    ],
  },
});
