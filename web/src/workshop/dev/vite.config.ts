// Builds the vask step's development harness beside the vask page into a folder of its own:
//   npx vite build --config src/workshop/dev/vite.config.ts --outDir /tmp/vask-dev
// then serve that folder and open /src/workshop/dev/vask.html. The harness's own CSS file
// takes the StyleX rules.
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import stylex from "@stylexjs/unplugin/vite";
import { resolve } from "node:path";

const web = resolve(import.meta.dirname, "../../..");

export default defineConfig({
  root: web,
  base: "/",
  plugins: [
    stylex({ useCSSLayers: true, devMode: "off", cssInjectionTarget: (name: string) => name.includes("vask_dev") }),
    react(),
  ],
  build: {
    emptyOutDir: true,
    target: "chrome111",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: { top: resolve(web, "top.html"), vask_dev: resolve(import.meta.dirname, "vask.html") },
      output: { assetFileNames: "assets/[name]-[hash][extname]" },
    },
  },
});
