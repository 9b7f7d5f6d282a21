import "../shared/base.css";
import "../shared/core";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { mark_keyboard_use } from "../shared/display";
import { invoke } from "../shared/core";
import { Frame, call_native, log } from "./frame";
import { PageStore } from "./page_store";
import { tab_from_fragment } from "./tabs";

const started = performance.now();

window.addEventListener("error", (e) => log(`settings: ${e.message} @${e.lineno}`));
window.addEventListener("unhandledrejection", (e) => {
  const r: unknown = e.reason;
  log(`settings: ${typeof r === "string" ? r : r instanceof Error ? r.message : String(r)}`);
});

mark_keyboard_use();
const store = new PageStore(call_native, log);
const loaded = store.load(true);
// The window shows once the first reads are done, or after 1,200 ms at the latest.
const ready = Promise.race([loaded, new Promise<void>((r) => setTimeout(r, 1200))]).then(() =>
  invoke("settings_ready").then(
    () => undefined,
    () => undefined,
  ),
);

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <Frame store={store} first={tab_from_fragment(location.hash)} started={started} ready={ready} />
    </StrictMode>,
  );
}
