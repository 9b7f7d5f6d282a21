// Page build: one HTML entry per window, scripts and styles under /assets/. The output is
// embedded into the executable (cmake/parts/pages.cmake), so file names are stable per content
// and nothing is loaded from outside the bundle.
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import stylex from "@stylexjs/unplugin/vite";
import { resolve } from "node:path";

const root = import.meta.dirname;
const pages = ["index", "top", "settings", "workshop", "setup", "terminal", "preview"];

export default defineConfig({
  base: "/",
  plugins: [stylex({ useCSSLayers: true, devMode: "off" }), react()],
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
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // The StyleX compiler runs only in builds; components under test get a stand-in.
    alias: { "@stylexjs/stylex": resolve(root, "test/stylex_shim.ts") },
    watch: false,
  },
});
