// System statistics: processor, memory, network, the system disk and the graphics processor,
// as closed items (capsule) and as tiles (open panel). The page watches with `sysstat_watch`
// in the mode its layout needs (closed: 1 when the capsule shows any of them; open: 2 when the
// panel does; plus 4 for the graphics processor; 0 while the page is hidden) and follows
// `sysstat`. Every 10 minutes the main vask reads `disk_free` and nudges when less than a tenth
// of the system disk is free.
import { make_message } from "../shared/models/messages";
import { widgets_of } from "../shared/models/widgets";
import type { ClosedItems } from "./closed_items";
import type { Config, VaskContext, VaskModule } from "./context";
import { el, record } from "./dom";

export const STAT_IDS = ["cpu", "mem", "net", "disk", "gpu"] as const;
export const DISK_CHECK_MS = 10 * 60_000;

/** Bytes with B, KB, MB, GB, TB, PB: dividing by 1,024, stepping up from 1,000. */
export function bytes_text(n: number): string {
  const units = ["B", "KB", "MB", "GB", "TB", "PB"];
  let v = Math.max(0, n);
  let i = 0;
  while (v >= 1000 && i < units.length - 1) {
    v /= 1024;
    i++;
  }
  return `${v >= 10 || i === 0 ? Math.round(v) : v.toFixed(1)} ${units[i]}`;
}

/** The watch mode the layout needs. */
export function watch_mode(cfg: Readonly<Config>, open: boolean): number {
  const list = widgets_of({ ...cfg }).filter((x) => x.view !== "none" && x.size === (open ? "large" : "compact"));
  const ids = new Set(list.map((x) => x.id));
  const any = STAT_IDS.some((id) => ids.has(id)) || (open && ids.has("system"));
  if (!any) return 0;
  return (open ? 2 : 1) + (ids.has("gpu") ? 4 : 0);
}

interface Figures {
  cpu: string;
  mem: string;
  net: string;
  disk: string;
  gpu: string;
}

export function figures(v: unknown): Figures | null {
  const r = record(v);
  if (!r) return null;
  const n = (x: unknown) => (typeof x === "number" && Number.isFinite(x) ? x : 0);
  const disk = Array.isArray(r.disks) ? record(r.disks[0]) : null;
  const gpu = record(r.gpu);
  const total = n(disk?.total);
  return {
    cpu: `${Math.round(n(r.cpu))}%`,
    mem: `${Math.round(n(r.memPct))}% · ${bytes_text(n(r.memUsed))} of ${bytes_text(n(r.memTotal))}`,
    net: `${bytes_text(n(r.down))}/s ↑ ${bytes_text(n(r.up))}/s`,
    disk:
      disk && total > 0
        ? `${Math.round(((total - n(disk.free)) / total) * 100)}% ${String(disk.path ?? "")} · ${bytes_text(n(disk.free))} free`
        : "",
    gpu: r.gpuNone === true ? "No reading" : gpu ? `${Math.round(n(gpu.pct))}%` : "",
  };
}

/** The disk nudge's words, or "" when a tenth or more is free. */
export function disk_nudge(v: unknown): string {
  const r = record(v);
  const free = typeof r?.free === "number" ? r.free : NaN;
  const total = typeof r?.total === "number" ? r.total : NaN;
  if (!(total > 0) || !(free / total < 0.1)) return "";
  const GIB = 1024 ** 3;
  const amount = free >= GIB ? `${Math.round(free / GIB)} GB` : `${Math.max(1, Math.round(free / 1024 ** 2))} MB`;
  return `Disk ${String(r?.path ?? "")} ${amount} free`;
}

const SYSTEM_IDS: ReadonlySet<string> = new Set(["cpu", "mem", "net"]);
const NAMES: Record<string, string> = { cpu: "CPU", mem: "Memory", net: "Network", disk: "Disk", gpu: "GPU" };

export function mount_stats(ctx: VaskContext, tiles: HTMLElement, items: ClosedItems): VaskModule {
  let mode = 0;
  let shown: Figures | null = null;
  const tile_of = new Map<string, HTMLElement>();
  for (const id of STAT_IDS) {
    const t = el("div", `tile stat ${id}`);
    // The system view shows the processor, memory and network tiles together.
    t.dataset.view = SYSTEM_IDS.has(id) ? `${id}/large/ system/large/` : `${id}/large/`;
    t.hidden = true;
    t.append(el("span", "tname", NAMES[id]), el("span", "tval"));
    tiles.append(t);
    tile_of.set(id, t);
  }

  function draw(): void {
    const large = new Set(
      widgets_of({ ...ctx.config() })
        .filter((x) => x.size === "large" && x.view !== "none")
        .map((x) => x.id),
    );
    for (const id of STAT_IDS) {
      const t = tile_of.get(id)!;
      const text = shown?.[id] ?? "";
      t.hidden = !(large.has(id) || (large.has("system") && SYSTEM_IDS.has(id))) || text === "";
      t.querySelector(".tval")!.textContent = text;
      items.redraw(id);
    }
    ctx.lay_out();
  }
  function watch(): void {
    const next = document.hidden ? 0 : watch_mode(ctx.config(), ctx.is_open());
    if (next === mode) return;
    mode = next;
    void ctx.call("sysstat_watch", { mode }).then(
      (v) => {
        if (v !== null && mode !== 0) {
          shown = figures(v);
          draw();
        }
      },
      () => {},
    );
  }
  for (const id of STAT_IDS)
    items.register(id, (span) => {
      span.textContent = shown?.[id].split(" · ")[0] ?? "";
    });
  ctx.listen("sysstat", (v) => {
    if (mode === 0) return;
    shown = figures(v);
    draw();
  });
  document.addEventListener("visibilitychange", watch);
  window.addEventListener("pageshow", (e) => {
    if (e.persisted) {
      mode = -1;
      watch();
    }
  });

  if (ctx.is_main) {
    const check = () => {
      void ctx.call("disk_free").then(
        (v) => {
          const text = disk_nudge(v);
          if (text) ctx.messages.post(make_message("disk", { id: `disk|${text}`, text }));
        },
        () => {},
      );
      ctx.later(check, DISK_CHECK_MS);
    };
    check();
  }
  return { on_open: watch, on_close: watch, on_config: () => (watch(), draw()) };
}
