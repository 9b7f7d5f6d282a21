import { describe, expect, it } from "vitest";
import { ClosedItems } from "./closed_items";
import { bytes_text, disk_nudge, mount_stats, watch_mode } from "./stats";
import { fake_vask } from "./test_context";

const SAMPLE = {
  cpu: 12.4,
  memPct: 61,
  memUsed: 10 * 1024 ** 3,
  memTotal: 16 * 1024 ** 3,
  down: 2048,
  up: 512,
  disks: [{ path: "C:\\", free: 100 * 1024 ** 3, total: 400 * 1024 ** 3 }],
  gpu: null,
  gpuNone: true,
};

describe("system statistics", () => {
  it("watches in the mode the layout needs and draws the capsule's figures and the panel's tiles", async () => {
    const cfg = {
      topWidgets: [
        { id: "clock", size: "compact" },
        { id: "cpu", size: "compact" },
        { id: "mem", size: "large" },
        { id: "disk", size: "large" },
      ],
    };
    const v = fake_vask({ config: cfg, main: false });
    v.answer("sysstat_watch", SAMPLE);
    const tiles = document.createElement("div");
    const strip = document.createElement("span");
    const items = new ClosedItems(strip);
    items.apply(v.config);
    const stats = mount_stats(v.ctx, tiles, items);
    stats.on_config?.(v.config);
    await v.settle();
    expect(v.calls.filter((c) => c[0] === "sysstat_watch").map((c) => c[1])).toEqual([{ mode: 1 }]);
    expect(strip.querySelector('[data-item="cpu"]')?.textContent).toBe("12%");
    v.open = true;
    stats.on_open?.();
    await v.settle();
    expect(v.calls.filter((c) => c[0] === "sysstat_watch").at(-1)?.[1]).toEqual({ mode: 2 });
    const shown = [...tiles.querySelectorAll<HTMLElement>(".tile")].filter((t) => !t.hidden);
    expect(shown.map((t) => t.textContent)).toEqual(["Memory61% · 10 GB of 16 GB", "Disk75% C:\\ · 100 GB free"]);
    v.emit("sysstat", { ...SAMPLE, memPct: 90 });
    expect(tiles.querySelector(".mem .tval")?.textContent).toBe("90% · 10 GB of 16 GB");
  });

  it("nudges when less than a tenth of the disk is free", async () => {
    const v = fake_vask();
    v.answer("disk_free", { path: "C:\\", free: 5 * 1024 ** 3, total: 100 * 1024 ** 3 });
    mount_stats(v.ctx, document.createElement("div"), new ClosedItems(document.createElement("span")));
    await v.settle();
    expect(v.posted.map((m) => [m.kind, m.text])).toEqual([["disk", "Disk C:\\ 5 GB free"]]);
  });

  it.each([
    [999, "999 B"],
    [1000, "1.0 KB"],
    [1536 * 1024, "1.5 MB"],
    [20 * 1024 ** 3, "20 GB"],
  ])("%s bytes read %s", (n, text) => expect(bytes_text(n)).toBe(text));

  it.each([
    [{ path: "D:\\", free: 600 * 1024 ** 2, total: 10 * 1024 ** 3 }, "Disk D:\\ 600 MB free"],
    [{ path: "C:\\", free: 50, total: 100 }, ""],
  ])("disk_free %o nudges %s", (v, text) => expect(disk_nudge(v)).toBe(text));

  it("asks for the graphics processor only when it is shown", () => {
    expect(watch_mode({ topWidgets: [{ id: "gpu", size: "large" }] }, true)).toBe(6);
    expect(watch_mode({ topWidgets: [{ id: "gpu", size: "large" }] }, false)).toBe(0);
  });
});
