// The Wi-Fi networks under the quick-settings grid: "Networks" opens the list (`wifi_list` from
// the last report at once, then after a fresh scan), a row joins its network (`wifi_connect`),
// with a password field for a secured network the machine does not know yet.
//
// An answer that arrives after the list was closed or opened again is dropped. One join runs at
// a time; "ok" reloads the list and the grid's tiles.

import { call } from "../shared/core";
import { launch_item } from "../shared/launch";
import type { DockPage } from "./page";
import type { QuickGrid } from "./quick_grid";

export interface WifiNet {
  ssid: string;
  bars: number;
  secure: boolean;
  known: boolean;
  connected: boolean;
}

export interface WifiListAnswer {
  status: string;
  nets: WifiNet[];
}

/** A `wifi_list` answer read with a type check; "error" when it is not one. */
export function read_wifi_list(v: unknown): WifiListAnswer {
  if (!v || typeof v !== "object") return { status: "error", nets: [] };
  const o = v as Record<string, unknown>;
  const nets = Array.isArray(o.nets)
    ? o.nets
        .filter((n): n is Record<string, unknown> => !!n && typeof n === "object" && typeof n.ssid === "string")
        .map((n) => ({
          ssid: n.ssid as string,
          bars: typeof n.bars === "number" ? Math.max(0, Math.min(4, n.bars)) : 0,
          secure: n.secure === true,
          known: n.known === true,
          connected: n.connected === true,
        }))
    : [];
  return { status: typeof o.status === "string" ? o.status : "error", nets };
}

/** The line shown instead of the list for a status other than "ok". */
export function status_line(status: string): string {
  switch (status) {
    case "none":
      return "No Wi-Fi adapter";
    case "off":
      return "Turn on Wi-Fi to see networks";
    case "denied":
      return "Windows lets apps see networks only with location access on.";
    default:
      return "Networks could not be read";
  }
}

/** A row's accessible label: the SSID, "Connected", "Secured" or "Open", "signal N of 4". */
export function net_label(n: WifiNet): string {
  return [n.ssid, ...(n.connected ? ["Connected"] : []), n.secure ? "Secured" : "Open", `signal ${n.bars} of 4`].join(
    ", ",
  );
}

const SVG = "http://www.w3.org/2000/svg";

/** A small padlock (drawn, so that it needs no icon font). */
function lock_icon(): SVGSVGElement {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", "0 0 10 12");
  svg.setAttribute("class", "qlock");
  svg.setAttribute("aria-hidden", "true");
  const body = document.createElementNS(SVG, "rect");
  for (const [k, v] of Object.entries({ x: "1", y: "5", width: "8", height: "6.5", rx: "1.2" }))
    body.setAttribute(k, v);
  const shackle = document.createElementNS(SVG, "path");
  shackle.setAttribute("d", "M3 5V3.5a2 2 0 0 1 4 0V5");
  shackle.setAttribute("fill", "none");
  shackle.setAttribute("stroke", "currentColor");
  shackle.setAttribute("stroke-width", "1.3");
  body.setAttribute("fill", "currentColor");
  svg.append(shackle, body);
  return svg;
}

const JOIN_NOTES: Record<string, string> = { gone: "Out of range", failed: "Could not connect" };

export function mount_quick_wifi(page: DockPage, grid: QuickGrid): void {
  const toggle = document.createElement("button");
  toggle.type = "button";
  toggle.className = "q-nets-toggle";
  toggle.textContent = "Networks";
  toggle.setAttribute("aria-expanded", "false");
  const box = document.createElement("div");
  box.className = "qnets";
  box.hidden = true;
  grid.el.append(toggle, box);

  let generation = 0;
  let answer: WifiListAnswer | null = null;
  let scanning = false;
  let joining: string | null = null;
  let note: { ssid: string; text: string } | null = null;
  let asking: { ssid: string; label: string } | null = null;

  function load(): void {
    const mine = ++generation;
    scanning = true;
    call("wifi_list", { scan: false }).then(
      (v) => {
        if (mine === generation && scanning) answer = read_wifi_list(v);
        draw();
      },
      () => {},
    );
    call("wifi_list", { scan: true }).then(
      (v) => {
        if (mine !== generation) return;
        answer = read_wifi_list(v);
        scanning = false;
        draw();
      },
      () => {
        if (mine !== generation) return;
        answer = { status: "error", nets: [] };
        scanning = false;
        draw();
      },
    );
    draw();
  }

  function join(ssid: string, password: string | null): void {
    if (joining !== null) return;
    joining = ssid;
    note = null;
    asking = null;
    draw();
    call("wifi_connect", { ssid, password }).then(
      (word) => {
        joining = null;
        if (word === "ok") {
          load();
          void grid.refresh();
          return;
        }
        if (word === "password") {
          note = { ssid, text: password ? "Wrong password" : "Enter the password" };
          asking = { ssid, label: `Password for ${ssid}` };
        } else note = { ssid, text: JOIN_NOTES[typeof word === "string" ? word : "failed"] ?? "Could not connect" };
        draw();
      },
      () => {
        joining = null;
        note = { ssid, text: "Could not connect" };
        draw();
      },
    );
  }

  function row(n: WifiNet): HTMLElement {
    const wrap = document.createElement("div");
    wrap.className = "qnet-wrap";
    const b = document.createElement("button");
    b.type = "button";
    b.className = "qnet";
    b.setAttribute("aria-label", net_label(n));
    const name = document.createElement("span");
    name.className = "qnet-name";
    name.textContent = n.ssid;
    const marks = document.createElement("span");
    marks.className = "qnet-marks";
    if (n.secure) marks.append(lock_icon());
    if (n.connected) marks.append("✓");
    const meter = document.createElement("span");
    meter.className = "qnet-bars";
    for (let i = 1; i <= 4; i++) {
      const bar = document.createElement("i");
      if (i <= n.bars) bar.className = "on";
      meter.append(bar);
    }
    const state = document.createElement("span");
    state.className = "qnet-note";
    state.textContent = joining === n.ssid ? "Connecting…" : note?.ssid === n.ssid ? note.text : "";
    b.append(name, marks, state, meter);
    b.addEventListener("click", () => {
      if (n.connected || joining !== null) return;
      if (n.secure && !n.known) {
        asking = { ssid: n.ssid, label: `Password for ${n.ssid}` };
        draw();
        box.querySelector<HTMLInputElement>(".qnet-pass input")?.focus();
        return;
      }
      join(n.ssid, null);
    });
    wrap.append(b);
    if (asking?.ssid === n.ssid) {
      const form = document.createElement("form");
      form.className = "qnet-pass";
      const field = document.createElement("input");
      field.type = "password";
      field.setAttribute("aria-label", asking.label);
      field.placeholder = asking.label;
      const go = document.createElement("button");
      go.type = "submit";
      go.textContent = "Connect";
      form.append(field, go);
      form.addEventListener("submit", (e) => {
        e.preventDefault();
        if (field.value === "") {
          field.focus();
          return;
        }
        join(n.ssid, field.value);
      });
      wrap.append(form);
    }
    return wrap;
  }

  function draw(): void {
    if (box.hidden) return;
    const parts: HTMLElement[] = [];
    const line = (text: string) => {
      const p = document.createElement("div");
      p.className = "qnets-line";
      p.textContent = text;
      parts.push(p);
      return p;
    };
    if (answer === null) line("Looking for networks…");
    else if (answer.status !== "ok") {
      const p = line(status_line(answer.status));
      if (answer.status === "denied") {
        const link = document.createElement("button");
        link.type = "button";
        link.className = "qlink";
        link.textContent = "Location settings";
        link.addEventListener("click", () => void launch_item("ms-settings:privacy-location"));
        p.append(" ", link);
      }
    } else if (answer.nets.length === 0) line(scanning ? "Looking for networks…" : "No networks found");
    else for (const n of answer.nets) parts.push(row(n));
    const settings = document.createElement("button");
    settings.type = "button";
    settings.className = "qlink";
    settings.textContent = "Network settings";
    settings.addEventListener("click", () => void launch_item("ms-settings:network-wifi"));
    parts.push(settings);
    box.replaceChildren(...parts);
    page.lay_out();
  }

  toggle.addEventListener("click", () => {
    box.hidden = !box.hidden;
    toggle.setAttribute("aria-expanded", String(!box.hidden));
    if (box.hidden) {
      generation++;
      return;
    }
    answer = null;
    note = null;
    asking = null;
    load();
  });
  page.panel_openers.push(() => {
    if (!box.hidden) load();
  });
}
