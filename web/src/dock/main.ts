import "../shared/base.css";
import "./dock.css";
import { call, listen, log_unhandled_rejections, page_mode, window_label } from "../shared/core";
import { mark_keyboard_use } from "../shared/display";
import { placement_sender } from "../shared/placement_sender";
import { apply_look } from "../shared/look";
import { dock_align, dock_edge, dock_full, dock_placement } from "./geometry";

log_unhandled_rejections("bar");
mark_keyboard_use();

type Config = Record<string, unknown>;

// The shell: the panel (opening above or beside the row) and the row, the dock itself.
const root = document.getElementById("root") ?? document.body;
const shell = document.createElement("div");
shell.className = "shell";
const panel = document.createElement("div");
panel.className = "panel";
const inner = document.createElement("div");
inner.className = "inner";
panel.append(inner);
const row = document.createElement("div");
row.className = "row";
row.setAttribute("role", "toolbar");
row.setAttribute("aria-label", "Dock");
shell.append(panel, row);
root.append(shell);

let config: Config = {};
const placing = placement_sender((args: ReturnType<typeof dock_placement>) => call("place", args));
let started = false;

function apply_root_attributes(cfg: Config): void {
  const el = document.documentElement;
  el.dataset.edge = dock_edge(cfg);
  el.dataset.align = dock_align(cfg);
  el.dataset.shape = dock_full(cfg) ? "full" : "pill";
}

/** Tells native code the window's size and strip when they changed since the last time. */
function lay_out(): void {
  apply_root_attributes(config);
  const floating = (document.documentElement.dataset.style ?? "invisible") === "invisible";
  const rect = row.getBoundingClientRect();
  const screen_size = { w: window.screen.width || 1920, h: window.screen.height || 1080 };
  const placement = dock_placement(config, floating, { w: rect.width, h: rect.height }, screen_size);
  placing.send(placement);
}

async function start(): Promise<void> {
  // A look change lays out again (once the start has placed the window).
  await apply_look(() => {
    if (started) lay_out();
  });
  try {
    const cfg = await call("load_config");
    if (cfg && typeof cfg === "object" && !Array.isArray(cfg)) config = cfg as Config;
  } catch {
    // No configuration: the defaults.
  }
  // Only the main dock switches the Windows taskbar and the vask; the docks of further monitors
  // only place themselves.
  if (window_label() === "bar" && !page_mode.preview) {
    await call("set_taskbar_hidden", { hide: config.hideTaskbar !== false }).catch(() => {});
    await call("set_top_bar", { on: config.top !== false }).catch(() => {});
  }
  started = true;
  lay_out();
  // The shell's news of windows, the session and Explorer (the program's hidden shell-hook
  // window) starts with the first dock that asks.
  call("watch_flash").catch(() => {});
  void listen(
    "rescale",
    () => {
      placing.forget();
      lay_out();
    },
    { target: window_label() },
  );
}

void start();
