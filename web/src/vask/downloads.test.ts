import { describe, expect, it } from "vitest";
import { cut_name, mount_downloads } from "./downloads";
import { fake_vask } from "./test_context";

describe("downloads", () => {
  it("shows a live download's progress with pause and cancel, and a failure", async () => {
    const v = fake_vask();
    const tab = document.createElement("div");
    mount_downloads(v.ctx, { tab, tside: tab });
    expect(v.names()).toEqual(["watch_downloads"]);
    v.emit("download-progress", { src: 3, ev: "start", id: 7, name: "setup.exe" });
    expect(v.held.has("downloads")).toBe(false);
    v.emit("download-progress", { src: 3, ev: "progress", items: [{ id: 7, got: 450, total: 1000, paused: false }] });
    expect([v.held.get("downloads")?.text, v.held.get("downloads")?.action]).toEqual(["setup.exe · 45%", "Pause"]);
    expect(tab.querySelector<HTMLElement>(".tdl")?.style.width).toBe("45%");
    v.actions.get("dlprog")?.();
    tab.querySelector<HTMLButtonElement>(".tdlx")?.click();
    expect(v.calls.filter((c) => c[0] === "download_control").map((c) => c[1])).toEqual([
      { src: 3, id: 7, op: "pause" },
      { src: 3, id: 7, op: "cancel" },
    ]);
    v.emit("download-progress", { src: 3, ev: "progress", items: [{ id: 7, got: 450, total: 1000, paused: true }] });
    expect(v.held.get("downloads")?.text).toBe("setup.exe · 45% · paused");
    v.emit("download-progress", { src: 3, ev: "end", id: 7, failed: true });
    expect(v.held.has("downloads")).toBe(false);
    expect(v.posted.map((m) => m.text)).toEqual(["Download failed · setup.exe"]);
  });

  it("drops a source's downloads 10 s after it went silent", async () => {
    const v = fake_vask();
    mount_downloads(v.ctx, { tab: document.createElement("div"), tside: document.createElement("span") });
    v.emit("download-progress", { src: 1, ev: "progress", items: [{ id: 1, got: 1, total: 0, paused: false }] });
    expect(v.held.get("downloads")?.text).toBe("file");
    await v.advance(10_000);
    expect(v.held.has("downloads")).toBe(false);
  });

  it("announces a finished download with Show for a runnable file, Open otherwise, and folds several", () => {
    const v = fake_vask();
    mount_downloads(v.ctx, { tab: document.createElement("div"), tside: document.createElement("span") });
    v.emit("download-done", { name: "setup.exe", path: "C:\\D\\setup.exe", size: 2e6, runnable: true, count: 1 });
    v.emit("download-done", {
      name: "a very long report name for the team.pdf",
      path: "C:\\D\\r.pdf",
      size: 2e6,
      runnable: false,
      count: 1,
    });
    v.emit("download-done", { name: "x.zip", path: "C:\\D\\x.zip", size: 2e6, runnable: false, count: 2 });
    expect(v.posted.map((m) => [m.text, m.action])).toEqual([
      ["Downloaded · setup.exe", "Show"],
      ["Downloaded · a very long report name…", "Open"],
      ["2 files downloaded", ""],
    ]);
    v.actions.get("done|C:\\D\\setup.exe")?.();
    v.actions.get("done|C:\\D\\r.pdf")?.();
    expect(v.calls.slice(1).map((c) => c)).toEqual([
      ["open_location", { path: "C:\\D\\setup.exe" }],
      ["launch", { path: "C:\\D\\r.pdf" }],
    ]);
    expect(cut_name("exactly twenty chars", 20)).toBe("exactly twenty chars");
  });
});
