import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { page_bridge } from "./bridge";
import { launch_display_name, launch_item, on_launch_failed } from "./launch";
import { mark_keyboard_use, meter_dots, round_up_minutes, split_number } from "./display";
import { shift_clock } from "./preview";

describe("launch", () => {
  it.each([
    ["ms-settings:sound", "that page"],
    ["https://example.com/a.exe", "that page"],
    ["C:\\Tools\\App.exe\\", "App"],
    ["C:\\Tools\\App.EXE", "App"],
    ["C:/Users/me/Desktop/Notes.lnk", "Notes"],
    ["D:\\Games\\Play.appref-ms", "Play"],
    ["\\\\server\\share\\Report.url", "Report"],
    ["C:\\Data\\archive.tar.gz", "archive.tar.gz"],
    ["C:\\", "C:"],
    ["\\\\", "that item"],
    [".exe", "that item"],
  ])("%s shows as %s", (path, name) => {
    expect(launch_display_name(path)).toBe(name);
  });

  describe("on failure", () => {
    let sent: Array<{ id: number; cmd: string; args: Record<string, unknown> }>;
    beforeEach(() => {
      sent = [];
      (globalThis as Record<string, unknown>).__velmothPost = (text: string) => {
        const m = JSON.parse(text) as (typeof sent)[number];
        sent.push(m);
        queueMicrotask(() => {
          if (m.cmd === "launch") page_bridge().reply(m.id, false, "The system cannot find the file specified.");
          else page_bridge().reply(m.id, true, null);
        });
      };
    });
    afterEach(() => {
      delete (globalThis as Record<string, unknown>).__velmothPost;
      on_launch_failed(null);
    });

    it("logs it and tells the vask the display name", async () => {
      expect(await launch_item("C:\\Tools\\App.exe\\")).toBe(false);
      await Promise.resolve();
      expect(sent.map((m) => [m.cmd, m.args])).toEqual([
        ["launch", { path: "C:\\Tools\\App.exe\\" }],
        ["log", { msg: "launch C:\\Tools\\App.exe\\: The system cannot find the file specified." }],
        ["__emit", { event: "launch-failed", target: "top", payload: "App" }],
      ]);
    });

    it("leaves it to the page when its own handler says so; a given name wins", async () => {
      const names: string[] = [];
      on_launch_failed((n) => {
        names.push(n);
        return n === "Mail";
      });
      await launch_item("ms-settings:sound", "Mail");
      await launch_item("ms-settings:sound");
      expect(names).toEqual(["Mail", "that page"]);
      expect(sent.filter((m) => m.cmd === "__emit").map((m) => m.args.payload)).toEqual(["that page"]);
    });
  });
});

describe("display routines", () => {
  it("sizes meters, splits numbers and rounds durations", () => {
    expect([0, 1, 2, 5, 6, 100].map(meter_dots)).toEqual([0, 0, 1, 1, 2, 25]);
    expect(split_number(12.53, "GB", 1)).toEqual({ main: "12", muted: ".5", unit: "GB" });
    expect(split_number(7, "%")).toEqual({ main: "7", muted: "", unit: "%" });
    expect([0, 4, 5.05, 5.06, 9.99, 10.05, 12, 25.05, 25.06, 61.2].map(round_up_minutes)).toEqual([
      5, 5, 5, 10, 10, 10, 25, 25, 26, 62,
    ]);
  });

  it("marks keyboard use on the root, and a pointer clears it", () => {
    mark_keyboard_use(document);
    const root = document.documentElement;
    const input = document.createElement("input");
    document.body.appendChild(input);
    const key = (k: string, target: EventTarget = document.body, mods: KeyboardEventInit = {}) =>
      target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, ...mods }));

    key("ArrowLeft", input);
    key("a");
    key("Tab", document.body, { ctrlKey: true });
    expect(root.hasAttribute("data-kb")).toBe(false);
    key("ArrowLeft");
    expect(root.hasAttribute("data-kb")).toBe(true);
    document.dispatchEvent(new Event("pointerdown"));
    expect(root.hasAttribute("data-kb")).toBe(false);
    key("Tab", input);
    expect(root.hasAttribute("data-kb")).toBe(true);
    document.dispatchEvent(new Event("pointermove"));
    expect(root.hasAttribute("data-kb")).toBe(false);
  });
});

describe("gallery clock", () => {
  it("starts at the given moment and runs on; dates with arguments are untouched", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      const scope = { Date: globalThis.Date };
      const restore = shift_clock(new Date(2026, 10, 9, 10, 10), scope);
      const D = scope.Date;
      expect(new D().getHours()).toBe(10);
      expect(new D().getDate()).toBe(9);
      vi.advanceTimersByTime(60_000);
      expect(new D(D.now()).getMinutes()).toBe(11);
      expect(new D(2020, 0, 1).getFullYear()).toBe(2020);
      expect(new D() instanceof Date).toBe(true);
      restore();
      expect(scope.Date).toBe(globalThis.Date);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("load-in marker", () => {
  const script = readFileSync(resolve(import.meta.dirname, "../../public/li-pre.js"), "utf8");
  const run = () => new Function(script)();

  beforeEach(() => {
    sessionStorage.clear();
    document.documentElement.classList.remove("li");
  });

  it("marks only the first load of the session", () => {
    run();
    expect(document.documentElement.classList.contains("li")).toBe(true);
    expect(sessionStorage.getItem("vm-li")).toBe("1");
    document.documentElement.classList.remove("li");
    run();
    expect(document.documentElement.classList.contains("li")).toBe(false);
  });

  it("never marks a designer preview", () => {
    history.replaceState(null, "", "/index.html?preview");
    try {
      run();
      expect(document.documentElement.classList.contains("li")).toBe(false);
      expect(sessionStorage.getItem("vm-li")).toBeNull();
    } finally {
      history.replaceState(null, "", "/");
    }
  });
});
