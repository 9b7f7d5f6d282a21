// Run before each test file. The files of the "shared" project (vite.config.ts) share their
// worker's page environment and modules: each begins as a fresh page would, with an empty
// document, real timers, none of the file before's timers or fetches still to come, and no mock
// or stubbed global left by it.
import { vi } from "vitest";

await (globalThis as { happyDOM?: { abort(): Promise<void> } }).happyDOM?.abort();
vi.useRealTimers();
vi.restoreAllMocks();
vi.unstubAllGlobals();
vi.unstubAllEnvs();
if (typeof document !== "undefined") {
  document.head.replaceChildren();
  document.body.replaceChildren();
  for (const element of [document.documentElement, document.body])
    for (const name of element.getAttributeNames()) element.removeAttribute(name);
}
