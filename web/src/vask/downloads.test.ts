import { beforeEach, describe, expect, it } from "vitest";
import { cut_name, mount_downloads } from "./downloads";
import { mount_message_strip } from "./message_strip";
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
    v.actions.get(v.held.get("downloads")!.id)?.();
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
    for (const m of v.posted.slice(0, 2)) v.actions.get(m.id)?.();
    expect(v.calls.slice(1).map((c) => c)).toEqual([
      ["open_location", { path: "C:\\D\\setup.exe" }],
      ["launch", { path: "C:\\D\\r.pdf" }],
    ]);
    expect(cut_name("exactly twenty chars", 20)).toBe("exactly twenty chars");
  });
});

// What the closed face draws as download events arrive, with the real message strip: the text in
// place of the clock (or "clock"), then its visible buttons: the action, a reminder ("•" and what
// it stands for) and the download's cancel button.
describe("the closed face over a sequence of download events", () => {
  beforeEach(() => localStorage.clear());

  function page() {
    const v = fake_vask();
    const p = {
      tinfo: document.createElement("span"),
      tmsg: document.createElement("span"),
      tside: document.createElement("span"),
      bell: document.createElement("span"),
      tab: document.createElement("span"),
    };
    p.tmsg.hidden = true;
    v.ctx.messages = mount_message_strip(v.ctx, p);
    mount_downloads(v.ctx, p);
    const face = () => {
      const shown = [...p.tside.querySelectorAll("button")].filter((b) => !b.hidden);
      const buttons = shown.map((b) => (b.classList.contains("trem") ? `• ${b.title}` : b.textContent));
      return [p.tmsg.hidden ? "clock" : p.tmsg.textContent, ...buttons].join(" | ");
    };
    const click = (cls: string) => p.tside.querySelector<HTMLButtonElement>(`.${cls}`)?.click();
    return { v, face, click };
  }

  const done = (name: string, count = 1) => ({
    name,
    path: `C:\\U\\Downloads\\${name}`,
    size: 2e6,
    runnable: false,
    count,
  });
  const progress = (src: number, id: number, pct: number, paused = false) => ({
    src,
    ev: "progress",
    items: [{ id, got: pct, total: 100, paused }],
  });
  const live = (src: number, id: number, name: string, pct: number) => [
    { src, ev: "start", id, name },
    progress(src, id, pct),
  ];
  const failed = (src: number, id: number, name: string) => [
    { src, ev: "start", id, name },
    { src, ev: "end", id, failed: true },
  ];
  type Step =
    { done: ReturnType<typeof done> } | { dl: object[] } | { wait: number } | { click: string } | { restart: true };
  const x_shown = "Downloaded · x.bin | Open";
  const x_reminder = "clock | • Downloaded · x.bin";
  const cases: Array<{ name: string; steps: Array<[Step, string]> }> = [
    {
      name: "a finished download gives the face back to the clock and stays a reminder",
      steps: [
        [{ done: done("x.bin") }, x_shown],
        [{ wait: 8_000 }, x_reminder],
        [{ wait: 360_000 }, x_reminder],
        [{ click: "trem" }, x_shown],
        [{ wait: 8_000 }, x_reminder],
      ],
    },
    {
      name: "a later live download shows its own progress",
      steps: [
        [{ done: done("x.bin") }, x_shown],
        [{ wait: 20_000 }, x_reminder],
        [{ dl: live(5, 1, "song.mp3", 25) }, "song.mp3 · 25% | Pause | ✕"],
        [{ dl: [{ src: 5, ev: "end", id: 1, failed: false }] }, x_reminder],
      ],
    },
    {
      name: "each run of live downloads shows its progress",
      steps: [
        [{ dl: live(5, 1, "a.iso", 10) }, "a.iso · 10% | Pause | ✕"],
        [{ dl: [{ src: 5, ev: "end", id: 1, failed: false }] }, "clock"],
        [{ wait: 30_000 }, "clock"],
        [{ dl: live(5, 2, "b.iso", 50) }, "b.iso · 50% | Pause | ✕"],
      ],
    },
    {
      name: "pausing and resuming shows the button that undoes it",
      steps: [
        [{ dl: live(5, 1, "a.iso", 10) }, "a.iso · 10% | Pause | ✕"],
        [{ click: "tact" }, "a.iso · 10% | ✕"],
        [{ dl: [progress(5, 1, 10, true)] }, "a.iso · 10% · paused | Resume | ✕"],
        [{ wait: 8_000 }, "a.iso · 10% · paused | ✕"],
        [{ dl: [progress(5, 1, 10, true)] }, "a.iso · 10% · paused | ✕"],
        [{ dl: [progress(5, 1, 20, false)] }, "a.iso · 20% | Pause | ✕"],
      ],
    },
    {
      name: "the count of folded downloads follows the first",
      steps: [
        [{ done: done("x.bin") }, x_shown],
        [{ wait: 10_000 }, x_reminder],
        [{ done: done("y.bin", 2) }, "2 files downloaded"],
        [{ wait: 8_000 }, x_reminder],
      ],
    },
    {
      name: "a failure follows an earlier message",
      steps: [
        [{ done: done("x.bin") }, x_shown],
        [{ wait: 20_000 }, x_reminder],
        [{ dl: live(5, 3, "broken-archive.zip", 40) }, "broken-archive.zip · 40% | Pause | ✕"],
        [{ dl: [{ src: 5, ev: "end", id: 3, failed: true }] }, "Download failed · broken-archive.zip"],
      ],
    },
    {
      // The page keeps what it showed across a restart; the same file finished again and the same
      // browser ids failing again are new messages all the same.
      name: "the same events after a restart of the page",
      steps: [
        [{ done: done("x.bin") }, x_shown],
        [{ done: done("y.bin", 2) }, x_shown],
        [{ dl: failed(5, 3, "a.zip") }, x_shown],
        [{ wait: 60_000 }, x_reminder],
        [{ restart: true }, "clock"],
        [{ done: done("x.bin") }, x_shown],
        [{ wait: 8_000 }, x_reminder],
        [{ done: done("y.bin", 2) }, "2 files downloaded"],
        [{ wait: 8_000 }, x_reminder],
        [{ dl: failed(5, 3, "a.zip") }, "Download failed · a.zip"],
      ],
    },
  ];
  it.each(cases)("$name", async ({ steps }) => {
    let p = page();
    for (const [i, [step, want]] of steps.entries()) {
      if ("done" in step) p.v.emit("download-done", step.done);
      if ("dl" in step) for (const e of step.dl) p.v.emit("download-progress", e);
      if ("wait" in step) await p.v.advance(step.wait);
      if ("click" in step) p.click(step.click);
      if ("restart" in step) p = page();
      expect(`${i}: ${p.face()}`).toBe(`${i}: ${want}`);
    }
  });
});
