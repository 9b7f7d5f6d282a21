// Opening items for the user, and what the page says when that fails.
import { call } from "./commands";
import { emit_to } from "./events";
import { page_mode } from "./preview";

let failed_handler: ((name: string) => boolean | void) | null = null;

/** Registers the page's own handler for a failed launch; returning true keeps the vask quiet. */
export function on_launch_failed(handler: ((name: string) => boolean | void) | null): void {
  failed_handler = handler;
}

const SCHEME = /^[A-Za-z][A-Za-z0-9_.+-]+:/;
const LAUNCH_SUFFIX = /\.(exe|lnk|url|appref-ms)$/i;

/** The name to show for an item that failed to open. */
export function launch_display_name(path: string): string {
  if (SCHEME.test(path)) return "that page";
  const trimmed = path.replace(/[\\/]+$/, "");
  const last = trimmed.slice(Math.max(trimmed.lastIndexOf("\\"), trimmed.lastIndexOf("/")) + 1);
  const name = last.replace(LAUNCH_SUFFIX, "");
  return name === "" ? "that item" : name;
}

function error_text(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

/**
 * Asks native code to open an item. On failure: logs it, and unless this is a preview or the
 * page's own handler took care of it, tells the vask (`launch-failed` to `top`). Resolves
 * with whether the item was opened.
 */
export async function launch_item(path: string, name?: string): Promise<boolean> {
  try {
    await call("launch", { path });
    return true;
  } catch (e) {
    call("log", { msg: `launch ${path}: ${error_text(e)}` }).catch(() => {});
    const shown = name && name !== "" ? name : launch_display_name(path);
    if (!page_mode.preview && failed_handler?.(shown) !== true) {
      emit_to("top", "launch-failed", shown).catch(() => {});
    }
    return false;
  }
}

/** Opens the Bluetooth and devices settings page that this Windows build has. */
export async function open_device_settings(): Promise<void> {
  let build = 0;
  try {
    const answer = await call("term_build");
    build = typeof answer === "number" && Number.isFinite(answer) ? answer : 0;
  } catch {
    build = 0;
  }
  if (build > 0 && build < 22000) {
    await launch_item("ms-settings:connecteddevices");
    return;
  }
  try {
    await call("launch", { path: "ms-settings-connectabledevices:devicediscovery" });
  } catch {
    await launch_item("ms-settings:connecteddevices");
  }
}
