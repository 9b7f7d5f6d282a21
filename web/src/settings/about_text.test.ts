import { describe, expect, it } from "vitest";
import {
  clashes_text,
  file_size_text,
  fix_action,
  fix_label,
  read_update_state,
  update_text,
  type StatusEntry,
} from "./about_text";

describe("status entries", () => {
  it.each<[StatusEntry, string | null, ReturnType<typeof fix_action>]>([
    [
      { code: "sound", line: "", fix: { kind: "open", to: "ms-settings:sound" } },
      "Open Windows settings",
      { kind: "command", cmd: "launch", path: "ms-settings:sound" },
    ],
    [
      { code: "x", line: "", fix: { kind: "open", to: "C:\\Tools\\a.exe" } },
      "Fix",
      { kind: "command", cmd: "launch", path: "C:\\Tools\\a.exe" },
    ],
    [
      { code: "hotkeys", line: "", fix: { kind: "settings", to: "general:shortcuts" } },
      "Fix",
      { kind: "tab", tab: "general", section: "shortcuts" },
    ],
    [
      { code: "p", line: "", fix: { kind: "settings", to: "privacy" } },
      "Fix",
      { kind: "tab", tab: "privacy", section: null },
    ],
    [{ code: "disk", line: "", fix: { kind: "folder" } }, "Open folder", { kind: "command", cmd: "open_data_folder" }],
    [
      { code: "weather", line: "", fix: { kind: "retry" } },
      "Try again",
      { kind: "command", cmd: "status_retry", code: "weather" },
    ],
    [{ code: "update_check", line: "", fix: { kind: "retry" } }, "Try again", { kind: "command", cmd: "update_check" }],
    [{ code: "terminal", line: "", fix: { kind: "retry" } }, "Try again", { kind: "command", cmd: "open_terminal" }],
    [{ code: "tray", line: "", fix: { kind: "report" } }, "Report", { kind: "report" }],
    [{ code: "busy", line: "", fix: { kind: "none" } }, null, { kind: "none" }],
  ])("%j", (entry, label, action) => {
    expect(fix_label(entry.fix)).toBe(label);
    expect(fix_action(entry)).toEqual(action);
  });
});

describe("update text", () => {
  const state = (over: Record<string, unknown>) => read_update_state({ enabled: true, newVersion: "2.1.0", ...over })!;
  it.each([
    [{ status: "ready" }, "Version 2.1.0 is ready. It installs when Larkspan quits."],
    [{ status: "needs-newer" }, "Version 2.1.0 needs a newer Windows. This version keeps running."],
    [{ status: "checking" }, ""],
    [{ status: "downloading", downloaded: 50, total: 200 }, "Downloading version 2.1.0: 25%."],
    [{ status: "downloading", downloaded: 999, total: 1000 }, "Downloading version 2.1.0: 99%."],
    [{ status: "downloading", downloaded: 300, total: 200 }, "Downloading version 2.1.0: 100%."],
    [{ status: "downloading", downloaded: 300 }, "Downloading version 2.1.0."],
    [{ status: "error" }, "Checks daily."],
    [{ status: "current" }, "Checks daily. You have the latest version."],
    [{ status: "idle" }, "Checks daily."],
  ])("%j", (over, text) => {
    expect(update_text(state(over))).toBe(text);
  });

  it("names the last check's date and time", () => {
    const text = update_text(state({ status: "current", lastCheck: 1_700_000_000 }), "en-US");
    expect(text).toMatch(/^Last checked Nov 1[45], 2023, .+\. You have the latest version\.$/);
  });
});

describe("report and tools", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [1535, "1 KB"],
  ])("%d bytes", (bytes, text) => {
    expect(file_size_text(bytes)).toBe(text);
  });

  it("lists the clashing tools", () => {
    expect(
      clashes_text([
        { name: "StartAll", running: true },
        { name: "BarTweak", running: false },
      ]),
    ).toBe("StartAll (running), BarTweak (installed). They clash with Larkspan: use one.");
    expect(clashes_text([])).toBeNull();
    expect(clashes_text("nonsense")).toBeNull();
  });
});
