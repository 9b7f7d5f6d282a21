// The vask's Device batteries: the connected Bluetooth devices with their levels from
// `devbat_list`, as a card of at most four rows in the tiles (view "list"; with more devices
// three rows and a "+N more" button that opens every device in the drawer), a tile with the
// first device that has a level (view "tile"), and the same device on the closed face. Read
// while shown, at most every 5 minutes, and again on opening when the last read is a minute old;
// never two reads at once. A failed read shows no devices.
import { widgets_of } from "../shared/models/widgets";
import type { ClosedItems } from "./closed_items";
import type { VaskContext, VaskModule } from "./context";
import type { Drawer } from "./drawer";
import { button, el, record, tile_lines, view_shell } from "./dom";
import { icon } from "./icons";

export const DEVBAT_EVERY_MS = 5 * 60_000;
export const DEVBAT_STALE_MS = 60_000;
export const LOW_LEVEL = 20;
const MAX_ROWS = 4;

export type DeviceKind = "controller" | "keyboard" | "mouse" | "headphones" | "other";

export interface Device {
  name: string;
  connected: boolean;
  /** The battery as sent: a number, or null. */
  battery: number | null;
}

export interface DeviceList {
  status: string;
  devs: Device[];
}

/** A `devbat_list` answer read with a type check; "error" with no devices when it is not one. */
export function read_devices(v: unknown): DeviceList {
  const r = record(v);
  if (!r || typeof r.status !== "string") return { status: "error", devs: [] };
  const devs = Array.isArray(r.devs)
    ? r.devs.flatMap((d) => {
        const x = record(d);
        if (!x || typeof x.name !== "string") return [];
        const battery = typeof x.battery === "number" && Number.isFinite(x.battery) ? x.battery : null;
        return [{ name: x.name, connected: x.connected === true, battery }];
      })
    : [];
  return { status: r.status, devs };
}

const KIND_RULES: Array<[DeviceKind, RegExp]> = [
  ["controller", /controller|gamepad|dualsense|dualshock|joy-?con|xbox|8bitdo|joystick/],
  ["keyboard", /keyboard|\bkeys\b|keychron|\bk\d{1,3}\b/],
  ["mouse", /mouse|mice|anywhere|master|trackball|trackpad|\bmx ?ergo\b/],
  ["headphones", /headphone|headset|earbud|earphone|airpods|\bbuds\b|\bqc\b|wh-1000|wf-1000|jabra|\bbose\b|beats/],
];

/** The kind of a device from its name; the first rule that matches wins. */
export function device_kind(name: string): DeviceKind {
  const n = name.toLowerCase();
  return KIND_RULES.find(([, re]) => re.test(n))?.[0] ?? "other";
}

/** The level shown: rounded and capped at 100; none when absent or negative. */
export function device_level(battery: number | null): number | null {
  if (battery === null || battery < 0) return null;
  return Math.min(100, Math.round(battery));
}

export interface CardRow {
  name: string;
  kind: DeviceKind;
  level: number | null;
  low: boolean;
}

/** The card's devices: connected ones with a name, those with a level first (lowest first), then by name. */
export function card_devices(devs: readonly Device[]): CardRow[] {
  return devs
    .filter((d) => d.connected && d.name.trim() !== "")
    .map((d) => {
      const level = device_level(d.battery);
      return { name: d.name, kind: device_kind(d.name), level, low: level !== null && level < LOW_LEVEL };
    })
    .sort((a, b) => {
      if ((a.level === null) !== (b.level === null)) return a.level === null ? 1 : -1;
      if (a.level !== null && b.level !== null && a.level !== b.level) return a.level - b.level;
      return a.name.localeCompare(b.name);
    });
}

export function row_label(r: CardRow): string {
  return r.level === null ? `${r.name}, no level` : `${r.name}, ${r.level} percent${r.low ? ", low" : ""}`;
}

/** What the card says without devices. */
export function empty_line(status: string): string {
  if (status === "off") return "Bluetooth is off";
  if (status === "none") return "No Bluetooth on this PC";
  return "No connected devices";
}

const KIND_ICONS: Record<DeviceKind, string> = {
  controller:
    "M4 5h8a3 3 0 0 1 3 3v2a2 2 0 0 1-3.5 1.3L10 10H6l-1.5 1.3A2 2 0 0 1 1 10V8a3 3 0 0 1 3-3zM4.5 7v2M3.5 8h2M11 7.5h.5M10.5 9h.5",
  keyboard: "M1.5 4.5h13v7h-13zM4 7h1M7 7h1M10 7h2M5 9.5h6",
  mouse: "M8 1.5a4 4 0 0 1 4 4v5a4 4 0 0 1-8 0v-5a4 4 0 0 1 4-4zM8 1.5V6",
  headphones: "M3 10V8a5 5 0 0 1 10 0v2M3 10h2v4H3zM11 10h2v4h-2z",
  other: "M5 3l6 5-3 3V1l3 3-6 5",
};

function kind_icon(kind: DeviceKind): SVGSVGElement {
  const svg = icon("");
  svg.querySelector("path")?.setAttribute("d", KIND_ICONS[kind]);
  return svg;
}

function device_row(r: CardRow): HTMLElement {
  const row = el("div", "drow");
  row.dataset.kind = r.kind;
  row.dataset.low = String(r.low);
  row.setAttribute("role", "listitem");
  row.setAttribute("aria-label", row_label(r));
  row.append(
    kind_icon(r.kind),
    el("span", "dname", r.name),
    el("span", "dlevel", r.level === null ? "no level" : `${r.level}%`),
  );
  return row;
}

export interface DeviceBatteries extends VaskModule {
  /** Reads now (unless a read is in flight). */
  read(): void;
}

export function mount_device_batteries(
  ctx: VaskContext,
  tiles: HTMLElement,
  items: ClosedItems,
  drawer: Drawer,
): DeviceBatteries {
  const card = view_shell("div", "tile devbat-card", "devbat/large/list", tiles);
  card.dataset.cells = "4";
  const title = el("span", "tname", "Device batteries");
  const list = el("div", "drows");
  list.setAttribute("role", "list");
  card.append(title, list);
  const tile = view_shell("div", "tile devbat", "devbat/large/tile", tiles);
  const { value: tile_value, line: tile_line } = tile_lines(tile, "Device battery");

  let answer: DeviceList | null = null;
  let read_at = -Infinity;
  let in_flight = false;
  let next: (() => void) | null = null;

  const views = (): { card: boolean; tile: boolean; compact: boolean } => {
    const list = widgets_of({ ...ctx.config() }).filter((x) => x.id === "devbat" && x.view !== "none");
    return {
      card: list.some((x) => x.size === "large" && x.view === "list"),
      tile: list.some((x) => x.size === "large" && x.view === "tile"),
      compact: list.some((x) => x.size === "compact"),
    };
  };
  const placed = (): boolean => {
    const v = views();
    return v.card || v.tile || v.compact;
  };
  const first_with_level = (): CardRow | undefined => card_devices(answer?.devs ?? []).find((r) => r.level !== null);

  function show_all(rows: CardRow[]): void {
    drawer.show("devbat", "Device batteries", rows.map(device_row));
  }

  function draw(): void {
    const v = views();
    const rows = card_devices(answer?.devs ?? []);
    card.hidden = !v.card;
    if (rows.length === 0) list.replaceChildren(el("p", "empty", empty_line(answer?.status ?? "ok")));
    else if (rows.length <= MAX_ROWS) list.replaceChildren(...rows.map(device_row));
    else {
      const more = button("dmore", `Show all ${rows.length} devices`);
      more.title = "Show every device";
      more.textContent = `+${rows.length - 3} more`;
      more.addEventListener("click", () => show_all(rows));
      list.replaceChildren(...rows.slice(0, 3).map(device_row), more);
    }
    if (drawer.owner() === "devbat") drawer.fill("devbat", rows.map(device_row));
    const first = first_with_level();
    tile.hidden = !v.tile || !first;
    tile.dataset.low = String(first?.low === true);
    tile_value.textContent = first ? `${first.level}%` : "";
    tile_line.textContent = first?.name ?? "";
    items.redraw("devbat");
    ctx.lay_out();
  }

  function read(): void {
    if (in_flight) return;
    in_flight = true;
    read_at = ctx.now();
    void ctx
      .call("devbat_list")
      .then(
        (v) => void (answer = read_devices(v)),
        () => void (answer = { status: "error", devs: [] }),
      )
      .finally(() => {
        in_flight = false;
        draw();
      });
  }

  function follow(): void {
    next?.();
    next = null;
    if (!placed()) return;
    if (ctx.now() - read_at >= DEVBAT_EVERY_MS) read();
    next = ctx.later(follow, Math.max(1000, read_at + DEVBAT_EVERY_MS - ctx.now()));
  }

  items.register("devbat", (span) => {
    const first = first_with_level();
    span.textContent = first ? `${first.name.split(" ")[0]} ${first.level}%` : "";
  });
  return {
    read,
    on_open: () => {
      if (placed() && ctx.now() - read_at >= DEVBAT_STALE_MS) read();
    },
    on_config: () => {
      draw();
      if (placed() && next === null) follow();
      else if (!placed()) {
        next?.();
        next = null;
      }
    },
  };
}
