import "../shared/base.css";
import "./vask.css";
import { call, listen, log_unhandled_rejections, window_label } from "../shared/core";
import { mark_keyboard_use } from "../shared/display";
import { placement_sender } from "../shared/placement_sender";
import { apply_look } from "../shared/look";
import { CLOSED_HEIGHT, CLOSED_MIN_WIDTH, vask_placement, vask_shape, type VaskShape } from "./placement";

log_unhandled_rejections("top");
mark_keyboard_use();

// The island, closed: the capsule's face with its (for now empty) items strip.
const root = document.getElementById("root") ?? document.body;
const island = document.createElement("div");
island.id = "island";
island.setAttribute("role", "toolbar");
island.setAttribute("aria-label", "Vask");
const tab = document.createElement("div");
tab.className = "tab";
const items = document.createElement("div");
items.className = "tinfo";
tab.append(items);
island.append(tab);
root.append(island);
island.style.minWidth = `${CLOSED_MIN_WIDTH}px`;
island.style.height = `${CLOSED_HEIGHT}px`;

let shape: VaskShape = "capsule";
const placing = placement_sender((args: ReturnType<typeof vask_placement>) => call("place_top_bar", args));
let started = false;

/** Tells native code the window's size and strip when they changed since the last time. */
function lay_out(): void {
  document.documentElement.setAttribute("ishape", shape);
  const placement = vask_placement(island.getBoundingClientRect().height, shape);
  placing.send(placement);
}

async function start(): Promise<void> {
  // A look change lays out again (once the start has placed the window).
  await apply_look(() => {
    if (started) lay_out();
  });
  let cfg: Record<string, unknown> | null = null;
  try {
    const answer = await call("load_config");
    if (answer && typeof answer === "object" && !Array.isArray(answer)) cfg = answer as Record<string, unknown>;
  } catch {
    // No configuration: the defaults.
  }
  shape = vask_shape(cfg);
  started = true;
  lay_out();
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
