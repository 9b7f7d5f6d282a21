// The paired Bluetooth devices under the quick-settings grid: "Devices" opens the list
// (`bt_list`), each row with its battery level and a tick when connected; a row and the button
// under the list open the Bluetooth page of Windows Settings. An answer that arrives after the
// list was closed or opened again is dropped.

import { call } from "../shared/core";
import { launch_item } from "../shared/launch";
import type { DockPage } from "./page";
import type { QuickGrid } from "./quick_grid";

export interface PairedDevice {
  name: string;
  connected: boolean;
  battery: number | null;
}

/** A `bt_list` / `devbat_list` answer read with a type check; "error" when it is not one. */
export function read_device_list(v: unknown): { status: string; devs: PairedDevice[] } {
  if (!v || typeof v !== "object") return { status: "error", devs: [] };
  const o = v as Record<string, unknown>;
  const devs = Array.isArray(o.devs)
    ? o.devs
        .filter((d): d is Record<string, unknown> => !!d && typeof d === "object" && typeof d.name === "string")
        .map((d) => ({
          name: d.name as string,
          connected: d.connected === true,
          battery: typeof d.battery === "number" && d.battery >= 0 && d.battery <= 100 ? d.battery : null,
        }))
    : [];
  return { status: typeof o.status === "string" ? o.status : "error", devs };
}

const STATUS_LINES: Record<string, string> = {
  none: "No Bluetooth adapter",
  off: "Turn on Bluetooth to see devices",
};

/** A row's accessible label. */
export function device_label(d: PairedDevice): string {
  const parts = [d.name, d.connected ? "Connected" : "Not connected"];
  if (d.battery !== null) parts.push(`battery ${d.battery}%`);
  return `${parts.join(", ")}. ${d.connected ? "Opens Windows Settings" : "Opens Windows Settings to connect"}`;
}

export function mount_quick_bt(page: DockPage, grid: QuickGrid): void {
  const toggle = document.createElement("button");
  toggle.type = "button";
  toggle.className = "q-nets-toggle q-devs-toggle";
  toggle.textContent = "Devices";
  toggle.setAttribute("aria-expanded", "false");
  const box = document.createElement("div");
  box.className = "qnets qdevs";
  box.hidden = true;
  grid.el.append(toggle, box);
  let generation = 0;

  const settings = (): void => void launch_item("ms-settings:bluetooth");

  function draw(answer: { status: string; devs: PairedDevice[] } | null): void {
    const parts: HTMLElement[] = [];
    const line = (text: string) => {
      const p = document.createElement("div");
      p.className = "qnets-line";
      p.textContent = text;
      parts.push(p);
    };
    if (answer === null) line("Looking for devices…");
    else if (answer.status !== "ok") line(STATUS_LINES[answer.status] ?? "Devices could not be read");
    else if (answer.devs.length === 0) line("No paired devices");
    else
      for (const d of answer.devs) {
        const b = document.createElement("button");
        b.type = "button";
        b.className = "qnet qdev";
        b.setAttribute("aria-label", device_label(d));
        const name = document.createElement("span");
        name.className = "qnet-name";
        name.textContent = d.name;
        const mark = document.createElement("span");
        mark.className = "qnet-marks";
        mark.textContent = d.connected ? "✓" : "";
        const level = document.createElement("span");
        level.className = "qnet-note qdev-level";
        level.textContent = d.battery === null ? "" : `${d.battery}%`;
        b.append(name, mark, level);
        b.addEventListener("click", settings);
        parts.push(b);
      }
    const add = document.createElement("button");
    add.type = "button";
    add.className = "qlink";
    add.textContent = "Add device (opens Windows Settings)";
    add.addEventListener("click", settings);
    parts.push(add);
    box.replaceChildren(...parts);
    page.lay_out();
  }

  toggle.addEventListener("click", () => {
    box.hidden = !box.hidden;
    toggle.setAttribute("aria-expanded", String(!box.hidden));
    const mine = ++generation;
    if (box.hidden) return;
    draw(null);
    call("bt_list").then(
      (v) => {
        if (mine === generation) draw(read_device_list(v));
      },
      () => {
        if (mine === generation) draw({ status: "error", devs: [] });
      },
    );
  });
}
