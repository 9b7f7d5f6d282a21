import { describe, expect, it } from "vitest";
import {
  click_action,
  drop_action,
  drop_position,
  end_task_step,
  hover_step,
  reorder_position,
  wheel_volume,
  window_menu_extras,
} from "./dock_decisions";
import type { WindowRecord } from "../shared/models/dock_entries";

const win = (hwnd: number, exe: string, extra: Partial<WindowRecord> = {}): WindowRecord => ({
  hwnd,
  pid: hwnd * 10,
  title: "",
  exe,
  ...extra,
});

describe("dock decisions", () => {
  const two = [win(1, "a"), win(2, "a")];
  it.each([
    [{ button: 0 }, { group: "G" }, "group"],
    [{ button: 1 }, { group: "G" }, "none"],
    [{ button: 1 }, { path: "a.exe" }, "new"],
    [{ button: 2 }, { path: "a.exe" }, "none"],
    [{ button: 0, shift: true, ctrl: true }, { path: "C:\\A.LNK" }, "admin"],
    [{ button: 0, shift: true, ctrl: true }, { path: "shell:AppsFolder\\x!App" }, "new"],
    [{ button: 0, shift: true }, { path: "a.exe" }, "new"],
    [{ button: 0, ctrl: true }, { path: "a.exe", wins: two }, "cycle"],
    [{ button: 0, ctrl: true }, { path: "a.exe", wins: [two[0]] }, "open"],
    [{ button: 0 }, { path: "a.exe", wins: two }, "open"],
  ])("click %o on %o is %s", (ev, entry, action) => expect(click_action(ev, entry)).toBe(action));

  it("end task closes, then forces within 30 s, then closes again after the arm expires", () => {
    const wins = [win(1, "a", { endable: true }), win(2, "a", { endable: false })];
    const first = end_task_step([], wins, 1000);
    expect(first.step).toBe("close");
    expect(first.wins).toEqual([[1, 10]]);
    const second = end_task_step(first.arms, wins, 1000 + 29_000);
    expect(second.step).toBe("force");
    expect(second.arms).toEqual([]);
    const late = end_task_step(first.arms, wins, 1000 + 31_000);
    expect(late.step).toBe("close");
    // The window was replaced by a new one with the same handle but another process: close again.
    const reused = end_task_step(first.arms, [win(1, "a", { endable: true, pid: 99 })], 2000);
    expect(reused.step).toBe("close");
    expect(reused.arms).toHaveLength(1);
    expect(end_task_step(first.arms, [win(3, "a")], 2000).step).toBeNull();
  });

  it("window menu extras only with more than one window", () => {
    expect(window_menu_extras({ wins: two }).map((x) => x[0])).toEqual([61728, 61472, 61536]);
    expect(window_menu_extras({ wins: [1] })).toEqual([]);
  });

  it.each([
    ["entry", ["C:\\a.txt"], "C:\\Tools\\edit.exe", "open"],
    ["entry", ["C:\\a.txt", "C:\\evil.EXE"], "C:\\Tools\\edit.exe", "no"],
    ["entry", ["C:\\evil.bat. . "], "C:\\Tools\\edit.exe", "no"],
    ["entry", ["C:\\x.appref-ms"], "C:\\Tools\\edit.exe", "no"],
    ["entry", ["C:\\x.psm1"], "C:\\Tools\\edit.exe", "no"],
    ["entry", ["C:\\a.txt"], "C:\\Windows\\System32\\cmd.exe", "no"],
    ["entry", ["C:\\a.txt"], "C:\\x\\Velmoth.exe", "no"],
    ["entry", ["C:\\a.txt"], "C:\\Program Files\\WindowsApps\\pkg\\app.exe", "no"],
    ["entry", ["C:\\a.txt"], "shell:AppsFolder\\x!App", "no"],
    ["entry", [], "C:\\Tools\\edit.exe", "no"],
    ["gap", ["C:\\a.txt", "C:\\b.LNK"], "", "pin"],
    ["gap", ["C:\\a.txt"], "", "no"],
  ] as const)("drop onto %s %j with %s: %s", (target, paths, exe, action) => {
    expect(drop_action(target, [...paths], exe)).toBe(action);
  });

  it("drop and reorder positions", () => {
    const row = { x: 0, y: 0, w: 300, h: 50 };
    const entries = [
      { x: 0, y: 0, w: 50, h: 50, wins: true, pinned: true },
      { x: 50, y: 0, w: 50, h: 50, wins: false, pinned: true },
      { x: 100, y: 0, w: 50, h: 50, wins: true, pinned: false },
    ];
    expect(drop_position(entries, row, 25, 10)).toEqual({ entry: 0 });
    expect(drop_position(entries, row, 5, 10)).toEqual({ gap: 0 });
    expect(drop_position(entries, row, 75, 10)).toEqual({ gap: 1 });
    expect(drop_position(entries, row, 80, 10)).toEqual({ gap: 2 });
    expect(drop_position(entries, row, 125, 10)).toEqual({ entry: 2 });
    expect(drop_position(entries, row, 200, 10)).toEqual({ gap: 2 });
    expect(drop_position(entries, row, 25, 60)).toBeNull();

    const spans = [
      { start: 10, end: 50 },
      { start: 60, end: 100 },
    ];
    expect(reorder_position(spans, 0)).toEqual({ slot: 0 });
    expect(reorder_position(spans, 15)).toEqual({ slot: 0 });
    expect(reorder_position(spans, 30)).toEqual({ merge: 0 });
    expect(reorder_position(spans, 45)).toEqual({ slot: 1 });
    expect(reorder_position(spans, 55)).toEqual({ slot: 1 });
    expect(reorder_position(spans, 110)).toEqual({ slot: 2 });
  });

  it("hover opens after 400 ms on the same item", () => {
    let h = hover_step(null, "a", 0);
    expect(h.open).toBe(false);
    h = hover_step(h.hover, "a", 399);
    expect(h.open).toBe(false);
    expect(hover_step(h.hover, "a", 400).open).toBe(true);
    expect(hover_step(h.hover, "b", 400).open).toBe(false);
  });

  it.each([
    [0.5, 3, 1, 0.48],
    [0.5, -3, 1, 0.52],
    [0.5, 1, 1, 0.48],
    [0.5, -9, 1, 0.56],
    [0.5, 100, 0, 0.48],
    [0.5, -40, 0, 0.52],
    [0.5, -20, 0, 0.5],
    [0.5, -30, 0, 0.51],
    [0.99, -300, 0, 1],
    [0.01, 9, 1, 0],
  ])("wheel_volume(%f, %f, %i) = %f", (v, d, m, out) => expect(wheel_volume(v, d, m)).toBeCloseTo(out, 10));
});
