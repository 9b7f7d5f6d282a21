import { describe, expect, it } from "vitest";
import type { DockEntry } from "../shared/models/dock_entries";
import {
  SETTINGS_PIN,
  click_target,
  entry_menu_items,
  fresh_config,
  may_go_away,
  seed_settings,
  shell_menu_items,
} from "./shell_rules";

const notepad = { name: "Notepad", path: "C:\\Windows\\notepad.exe", exe: "C:\\Windows\\notepad.exe" };

describe("seed_settings", () => {
  it.each([
    [
      "adds the pin last and sets the flag",
      { main: [notepad] },
      { main: [notepad, SETTINGS_PIN], seededSettings: true },
    ],
    [
      "keeps an entry that already has the path (any case, inside a folder)",
      { main: [{ group: "Tools", apps: [notepad, { ...SETTINGS_PIN, path: "MS-Settings:" }] }] },
      { main: [{ group: "Tools", apps: [notepad, { ...SETTINGS_PIN, path: "MS-Settings:" }] }], seededSettings: true },
    ],
    ["starts a missing list", {}, { main: [SETTINGS_PIN], seededSettings: true }],
  ])("%s", (_name, cfg, expected) => {
    expect(seed_settings(cfg)).toEqual(expected);
  });

  it("does nothing once seeded, even when the user removed the pin", () => {
    expect(seed_settings({ main: [], seededSettings: true })).toBeNull();
  });

  it("a fresh configuration takes the taskbar's pins, the default look and the first run's vask", () => {
    expect(fresh_config([notepad])).toEqual({
      style: "invisible",
      topStyle: "black",
      topShape: "capsule",
      topWidgets: [
        { id: "clock", size: "compact" },
        { id: "media", size: "compact", view: "none" },
        { id: "clock", size: "large" },
        { id: "clock", size: "large", view: "today" },
        { id: "mic", size: "large" },
        { id: "tasks", size: "large", view: "chip" },
        { id: "dial", size: "large", view: "dots" },
      ],
      topStacks: { left: "todayw", right: "ddots" },
      main: [notepad],
      secondary: [],
    });
  });
});

describe("may_go_away", () => {
  const idle = {
    auto_hide: true,
    pointer_inside: false,
    preview_hovered: false,
    panel_open: false,
    menu_open: false,
    dragging: false,
    focus_inside: false,
  };
  it("goes when nothing holds it", () => expect(may_go_away(idle)).toBe(true));
  it.each(Object.keys(idle).filter((k) => k !== "auto_hide"))("%s keeps it", (key) => {
    expect(may_go_away({ ...idle, [key]: true })).toBe(false);
  });
  it("auto-hide switched off keeps it", () => expect(may_go_away({ ...idle, auto_hide: false })).toBe(false));
});

describe("context menu", () => {
  const labels = (items: Array<{ label: string }>) => items.map((i) => i.label);
  it("lists the dock's items in order, each toggle saying what it will do", () => {
    expect(labels(shell_menu_items({ cfg: {}, autostart: true, autostart_failed: false }))).toEqual([
      "Add apps…",
      "Edit dock",
      "Terminal",
      "Settings…",
      "Open Workshop…",
      "Hide the vask",
      "Show Windows taskbar",
      "✓ Start at sign-in",
      "Quit Larkspan",
    ]);
    const off = labels(
      shell_menu_items({ cfg: { top: false, hideTaskbar: false }, autostart: false, autostart_failed: false }),
    );
    expect(off.slice(5, 8)).toEqual(["Show the vask", "Hide Windows taskbar", "Start at sign-in"]);
  });

  it("after a failed change of start at sign-in offers a retry", () => {
    const items = shell_menu_items({ cfg: {}, autostart: null, autostart_failed: true });
    expect(labels(items).slice(7)).toEqual(["Could not change start at sign-in.", "Retry", "Quit Larkspan"]);
    expect(items[7]!.disabled).toBe(true);
    expect(items[8]!.action).toBe("autostart_retry");
  });

  it("on an entry: its own items, then the dock's in a submenu starting with Settings", () => {
    const items = entry_menu_items([{ label: "Close window" }], { cfg: {}, autostart: false, autostart_failed: false });
    expect(labels(items)).toEqual(["Close window", "Larkspan"]);
    const sub = labels(items[1]!.items!);
    expect(sub[0]).toBe("Settings…");
    expect(sub).toHaveLength(9);
    expect(sub.filter((l) => l === "Settings…")).toHaveLength(1);
  });
});

describe("click_target", () => {
  const win = (hwnd: number, minimized = false) => ({ hwnd, pid: 1, title: "", exe: "", minimized });
  const entry = (...wins: ReturnType<typeof win>[]): DockEntry => ({ app: notepad, wins });
  it.each([
    ["no window: nothing to activate", entry(), 5, null],
    ["the active window, so that a second click minimises it", entry(win(2), win(5)), 5, 5],
    ["else the first window that is not minimised", entry(win(2, true), win(3)), 9, 3],
    ["else the first", entry(win(2, true), win(3, true)), 9, 2],
  ] as const)("%s", (_name, e, active, expected) => {
    expect(click_target(e, active)).toBe(expected);
  });
});
