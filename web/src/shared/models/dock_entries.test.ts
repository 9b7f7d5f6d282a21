import { describe, expect, it } from "vitest";
import {
  type AppEntry,
  add_to_folder,
  dissolve_folder,
  type Config,
  type WindowRecord,
  add_aumids,
  app_keys,
  changed_keys,
  drop_on_entry,
  file_kind,
  folder_name,
  group_windows,
  initial_letter,
  launch_path,
  make_folder,
  move_entry,
  next_window,
  normalise_config,
  overflow,
  pin,
  pin_at,
  pin_terminal,
  rename_folder,
  same_app,
  split_windows,
  sync_taskbar_pins,
  take_out_of_folder,
  unpin,
  window_key,
} from "./dock_entries";

const app = (name: string, path: string, exe: string, extra: Partial<AppEntry> = {}): AppEntry => ({
  name,
  path,
  exe,
  ...extra,
});
const win = (hwnd: number, exe: string, extra: Partial<WindowRecord> = {}): WindowRecord => ({
  hwnd,
  pid: hwnd * 10,
  title: "",
  exe,
  ...extra,
});

const chrome = app("Google Chrome", "C:\\Users\\u\\Chrome.lnk", "C:\\Program Files\\Google\\Chrome\\chrome.exe");
const code = app("Visual Studio Code", "C:\\Code.lnk", "C:\\Code\\Code.exe");
const notepad = app("Notepad", "C:\\Windows\\notepad.exe", "C:\\Windows\\notepad.exe");
const calc = app("Calculator", "shell:AppsFolder\\Microsoft.WindowsCalculator_8wekyb3d8bbwe!App", "", {
  aumid: "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App",
});
const names = (c: Config): unknown[] =>
  (c.main as Array<Record<string, unknown>>).map((i) =>
    i.group ? [i.group, (i.apps as AppEntry[]).map((a) => a.name)] : i.name,
  );

describe("reading the configuration", () => {
  it("normalises styles, lists, folders and former terminal names", () => {
    const cfg = normalise_config({
      style: "glass",
      topStyle: "frost",
      other: 7,
      main: [
        chrome,
        { group: "", apps: [code, notepad, { name: "bad" }] },
        { group: "Solo", apps: [calc] },
        { group: "Empty", apps: [] },
        { name: "no path", path: "", exe: "" },
        { name: "Brisleaf Terminal", path: "velmoth:terminal", exe: "velmoth.exe" },
      ],
    });
    expect(cfg.style).toBe("white");
    expect(cfg.topStyle).toBe("midnight");
    expect(cfg.other).toBe(7);
    expect(cfg.secondary).toEqual([]);
    expect(names(cfg)).toEqual([
      "Google Chrome",
      ["Folder", ["Visual Studio Code", "Notepad"]],
      "Calculator",
      "Larkspan Terminal",
    ]);
  });

  it("without a configuration gives the default look and empty lists", () => {
    expect(normalise_config(null)).toEqual({
      style: "invisible",
      topStyle: "black",
      topShape: "capsule",
      main: [],
      secondary: [],
    });
    expect(normalise_config({ main: "junk" })).toEqual({ main: [], secondary: [] });
  });

  it.each([
    [{ exe: "C:\\x\\chrome.exe" }, "chrome.exe"],
    [{ exe: "C:\\x\\ApplicationFrameHost.exe", title: "Settings" }, "uwp:Settings"],
    [{ exe: "C:\\x\\velmoth.exe", title: "Larkspan Settings" }, "velmoth-settings"],
    [{ exe: "C:\\x\\velmoth.exe", title: "larkspan setup" }, "velmoth-setup"],
    [{ exe: "C:\\x\\velmoth.exe", title: "Terminal" }, "velmoth.exe"],
  ])("window_key %o", (w, key) => {
    expect(window_key({ hwnd: 1, pid: 1, title: "", ...w })).toBe(key);
  });

  it("app keys come from the exe and a guess from the name", () => {
    expect(app_keys(chrome)).toEqual(["chrome.exe", "googlechrome.exe"]);
    expect(app_keys(app("File Explorer", "x.lnk", ""))).toEqual(["explorer.exe"]);
    expect(app_keys(app("", "x.lnk", ""))).toEqual([]);
    expect(app_keys(app("Settings", "ms-settings:", "C:\\W\\SystemSettings.exe"))).toContain("uwp:Settings");
  });

  it.each([
    [
      app("Calc", "C:\\Program Files\\WindowsApps\\calc\\calc.exe", "", { aumid: "Calc_x!App" }),
      "shell:AppsFolder\\Calc_x!App",
    ],
    [app("Calc", "C:/Windows/ApplicationFrameHost.exe", "", { aumid: "Calc_x!App" }), "shell:AppsFolder\\Calc_x!App"],
    [app("Calc", "C:\\Calc.lnk", "", { aumid: "Calc_x!App" }), "C:\\Calc.lnk"],
    [
      app("Odd", "C:\\Program Files\\WindowsApps\\odd.exe", "", { aumid: "C:\\odd.exe" }),
      "C:\\Program Files\\WindowsApps\\odd.exe",
    ],
  ])("launch_path %#", (a, path) => expect(launch_path(a)).toBe(path));

  it.each([
    [app("  édith", "x", ""), "É"],
    [app("", "C:\\a\\zed.lnk", "C:\\b\\code.exe"), "C"],
    [app("", "C:\\a\\zed.lnk", ""), "Z"],
    [app("👩‍👩‍👧 family", "x", ""), "👩‍👩‍👧"],
    [app("ß", "x", ""), "ß"],
    [app("e\u0301dith", "x", ""), "E\u0301"],
    [app("k\u200dx", "x", ""), "K\u200d"],
    [app(" ", "", ""), "?"],
  ])("initial_letter %#", (a, letter) => expect(initial_letter(a)).toBe(letter));

  it.each([
    ["C:\\a", true, "folder"],
    ["C:\\a\\b.PDF", false, "pdf"],
    ["x.numbers", false, "sheet"],
    ["x.md", false, "doc"],
    ["x.HEIC", false, "image"],
    ["x.toolongext1", false, "file"],
    ["noext", false, "file"],
  ])("file_kind %s", (p, f, kind) => expect(file_kind(p, f)).toBe(kind));
});

describe("same_app", () => {
  const AFH = "C:\\Windows\\System32\\ApplicationFrameHost.exe";
  const lnk = (args?: string) =>
    app("Tool", `C:\\Tool${args ?? "none"}.lnk`, "C:\\Tool\\tool.exe", args === undefined ? {} : { args });
  it.each([
    [
      "equal packaged ids",
      calc,
      app("Calc", "other", "x.exe", { aumid: "microsoft.windowscalculator_8wekyb3d8bbwe!app" }),
      true,
    ],
    ["frame host: aumids differ", app("A", "p1", AFH, { aumid: "A" }), app("A", "p1", AFH, { aumid: "B" }), false],
    ["frame host: path only is not enough", app("A", "p1", AFH), app("A", "p2", AFH), false],
    ["equal paths ignoring case", app("A", "C:\\X.lnk", "a.exe"), app("B", "c:\\x.LNK", "b.exe"), true],
    ["different exe", app("A", "p1", "a.exe"), app("A", "p2", "b.exe"), false],
    ["no exe", app("A", "p1", ""), app("A", "p2", ""), false],
    ["same exe, other folders", app("A", "p1", "C:\\x\\a.exe"), app("A", "p2", "D:\\a.exe"), true],
    [
      "same exe, aumids differ",
      app("A", "p1", "a.exe", { aumid: "one" }),
      app("A", "p2", "a.exe", { aumid: " ONE " }),
      true,
    ],
    [
      "same exe, other aumid",
      app("A", "p1", "a.exe", { aumid: "one" }),
      app("A", "p2", "a.exe", { aumid: "two" }),
      false,
    ],
    ["shortcuts with different args", lnk("--a"), lnk("--b"), false],
    ["shortcut without args equals args ''", lnk(), lnk(""), true],
    ["args ignoring case and blanks", lnk(" --A"), lnk("--a "), true],
  ])("%s", (_label, a, b, same) => {
    expect(same_app(a, b)).toBe(same);
    expect(same_app(b, a)).toBe(same);
  });
});

describe("group_windows", () => {
  it("puts windows under pins, folders, More and running entries", () => {
    const pwa = app("Mail PWA", "C:\\mail.lnk", "C:\\chrome\\chrome.exe", { aumid: "Chrome._mail" });
    const cfg = normalise_config({
      main: [chrome, pwa, { group: "Dev", apps: [code, notepad] }],
      secondary: [app("Paint", "C:\\paint.lnk", "C:\\W\\mspaint.exe")],
    });
    const wins = [
      win(30, "C:\\chrome\\chrome.exe"),
      win(10, "C:\\chrome\\chrome.exe"),
      win(20, "C:\\chrome\\chrome.exe", { aumid: "chrome._mail" }),
      win(40, "C:\\code\\code.exe"),
      win(35, "C:\\W\\notepad.exe"),
      win(50, "C:\\W\\mspaint.exe"),
      win(60, "C:\\W\\ApplicationFrameHost.exe", { title: "Photos", aumid: "Photos_x!App" }),
      win(70, "C:\\x\\velmoth.exe", { title: "Larkspan settings" }),
      win(80, "C:\\x\\velmoth.exe", { title: "tab 1" }),
      win(90, "C:\\x\\slack.exe", { aumid: "s1" }),
      win(91, "C:\\x\\slack.exe", { aumid: "s1" }),
    ];
    const g = group_windows(cfg, wins);
    const hw = (e: { wins: WindowRecord[] }) => e.wins.map((w) => w.hwnd);
    // The PWA window is pinned under another app, so Chrome only gets its own windows.
    expect(hw(g.main[0]!)).toEqual([10, 30]);
    // An app that matches by exe also takes that exe's windows without a pinned aumid.
    expect(hw(g.main[1]!)).toEqual([10, 20, 30]);
    expect(g.main[2]!.app).toEqual({ name: "Dev", path: "group:Dev", exe: "" });
    expect(hw(g.main[2]!)).toEqual([35, 40]);
    expect(g.main[2]!.members!.map(hw)).toEqual([[40], [35]]);
    expect(g.secondary.map(hw)).toEqual([[50]]);
    expect(g.running.map((e) => [e.app.name, hw(e)])).toEqual([
      ["Paint", [50]],
      ["Photos", [60]],
      ["Larkspan settings", [70]],
      ["Larkspan Terminal", [80]],
      ["Slack", [90, 91]],
    ]);
    expect(g.running[1]!.app.aumid).toBe("Photos_x!App");
    expect(g.running[4]!.app.aumid).toBe("s1");
    expect(g.running[4]!.app.path).toBe("C:\\x\\slack.exe");
  });

  it("a packaged app behind the frame host is matched by aumid only", () => {
    const cfg = normalise_config({ main: [calc] });
    const g = group_windows(cfg, [
      win(5, "C:\\W\\ApplicationFrameHost.exe", {
        title: "Calculator",
        aumid: "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App",
      }),
      win(6, "C:\\W\\ApplicationFrameHost.exe", { title: "Calculator" }),
    ]);
    expect(g.main[0]!.wins.map((w) => w.hwnd)).toEqual([5]);
    expect(g.running.map((e) => [e.app.name, e.wins.map((w) => w.hwnd)])).toEqual([["Calculator", [6]]]);
  });

  it("an app without aumid takes its windows' one common aumid", () => {
    const cfg = normalise_config({ main: [code] });
    const one = group_windows(cfg, [win(1, "code.exe", { aumid: "X" }), win(2, "code.exe", { aumid: "X" })]);
    expect(one.main[0]!.app.aumid).toBe("X");
    const two = group_windows(cfg, [win(1, "code.exe", { aumid: "X" }), win(2, "code.exe")]);
    expect(two.main[0]!.app.aumid).toBeUndefined();
  });

  it("split_windows and next_window", () => {
    const e = { app: chrome, wins: [win(1, "a"), win(2, "a")] };
    const folder = { app: chrome, wins: [win(3, "a"), win(4, "a")], group: "G", members: [] };
    const split = split_windows([e, folder]);
    expect(split.map((s) => [s.wins[0]!.hwnd, !!s.solo, !!s.extra])).toEqual([
      [1, true, false],
      [2, true, true],
      [3, false, false],
    ]);
    expect(next_window(e.wins, 1)?.hwnd).toBe(2);
    expect(next_window(e.wins, 2)?.hwnd).toBe(1);
    expect(next_window(e.wins, 9)?.hwnd).toBe(1);
    expect(next_window([], 1)).toBeUndefined();
  });
});

describe("pins", () => {
  it("moves apps between main and More and never pins the settings", () => {
    let cfg = normalise_config({ main: [chrome, { group: "G", apps: [code, notepad] }] });
    cfg = pin(cfg, code, "secondary");
    expect(names(cfg)).toEqual(["Google Chrome", "Notepad"]);
    expect((cfg.secondary as AppEntry[]).map((a) => a.name)).toEqual(["Visual Studio Code"]);
    cfg = pin(cfg, code, "main");
    expect(names(cfg)).toEqual(["Google Chrome", "Notepad", "Visual Studio Code"]);
    expect(cfg.secondary).toEqual([]);
    expect(pin(cfg, chrome, "main").main).toEqual(cfg.main);
    expect(pin(cfg, app("Larkspan settings", "velmoth:settings", "velmoth.exe"), "main")).toBe(cfg);
    expect(names(unpin(cfg, notepad))).toEqual(["Google Chrome", "Visual Studio Code"]);
  });

  it("a packaged app is pinned by its shell address", () => {
    const packed = app(
      "Calc",
      "C:\\Program Files\\WindowsApps\\c\\calc.exe",
      "C:\\Program Files\\WindowsApps\\c\\calc.exe",
      { aumid: "Calc_x!App" },
    );
    const cfg = pin(normalise_config({}), packed, "main");
    expect(cfg.main).toEqual([{ ...packed, path: "shell:AppsFolder\\Calc_x!App", exe: "" }]);
  });

  it("pins the terminal only for the apps template", () => {
    expect(names(pin_terminal({ dockTemplate: "apps", main: [] }))).toEqual(["Larkspan Terminal"]);
    expect(names(pin_terminal({ dockTemplate: "media", main: [] }))).toEqual([]);
    const once = pin_terminal({ dockTemplate: "apps", main: [] });
    expect(pin_terminal(once)).toBe(once);
  });

  it("syncs the Windows taskbar pins", () => {
    const a = app("A", "C:\\Pins\\A.lnk", "a.exe");
    const b = app("B", "C:\\Pins\\B.lnk", "b.exe");
    const c = app("C", "C:\\Pins\\C.lnk", "c.exe");
    // First sight is only recorded.
    let cfg = sync_taskbar_pins({ main: [] }, [a, b]);
    expect(cfg.taskbarSeen).toEqual(["c:\\pins\\a.lnk", "c:\\pins\\b.lnk"]);
    expect(cfg.main).toEqual([]);
    cfg = { ...cfg, main: [a, b] };
    // An empty read after a non-empty one is ignored.
    expect(sync_taskbar_pins(cfg, [])).toBe(cfg);
    // New pins are added, removed ones unpinned.
    cfg = sync_taskbar_pins(cfg, [a, c]);
    expect(names(cfg)).toEqual(["A", "C"]);
    expect(cfg.taskbarSeen).toEqual(["c:\\pins\\a.lnk", "c:\\pins\\c.lnk"]);
    // A pin the user already has in More is not pinned again.
    const more = sync_taskbar_pins({ taskbarSeen: [], main: [], secondary: [b] }, [b]);
    expect(more.main).toEqual([]);
  });

  it("fills missing aumids by shortcut path", () => {
    const cfg = add_aumids(normalise_config({ main: [chrome, { group: "G", apps: [code, calc] }] }), {
      "c:\\code.lnk": "Code.Id",
      "c:\\users\\u\\chrome.lnk": "Chrome",
    });
    const m = cfg.main as Array<Record<string, unknown>>;
    expect(m[0]!.aumid).toBe("Chrome");
    expect((m[1]!.apps as AppEntry[]).map((a) => a.aumid)).toEqual(["Code.Id", calc.aumid]);
  });

  it("changed_keys lists changed and removed keys", () => {
    expect(changed_keys({ a: 1, b: { x: 1, y: 2 }, c: 3 }, { a: 1, b: { y: 2, x: 1 }, d: [1] })).toEqual({
      d: [1],
      c: null,
    });
  });
});

describe("folders", () => {
  const base = () => normalise_config({ main: [chrome, code, notepad, calc] });

  it.each([
    [["Photoshop CC 2024", "Photoshop Elements"], [], "Photoshop"],
    [["Photoshop CC 2024", "Photoshop Elements"], ["photoshop"], "Photoshop 2"],
    [["Photoshop CC", "Photoshop Elements"], ["Photoshop", "Photoshop 2"], "Photoshop 3"],
    [["Adobe Illustrator", "Adobe Illustrator Beta"], [], "Adobe Illustrator"],
    [["Visual Studio Code", "Microsoft Visual Studio 2022"], [], "Visual"],
    [["Notepad", "Paint"], [], "Folder"],
    [["The App", "Desktop app"], [], "Folder"],
    [["微 信", "微 博"], [], "微"],
    [["x (64-bit)", "x"], [], "Folder"],
  ])("folder_name %j with %j is %s", (ns, existing, name) => expect(folder_name(ns, existing)).toBe(name));

  it("drops an app onto an app and onto a folder", () => {
    const made = drop_on_entry(base(), 1, 0)!;
    expect(made.made).toBe(true);
    expect(made.name).toBe("Folder");
    expect(names(made.cfg)).toEqual([["Folder", ["Google Chrome", "Visual Studio Code"]], "Notepad", "Calculator"]);
    const added = drop_on_entry(made.cfg, 2, 0)!;
    expect(added).toMatchObject({ name: "Folder", made: false });
    expect(names(added.cfg)).toEqual([["Folder", ["Google Chrome", "Visual Studio Code", "Calculator"]], "Notepad"]);
    // Folders are never dragged into something; missing and equal indexes do nothing.
    expect(drop_on_entry(added.cfg, 0, 1)).toBeNull();
    expect(drop_on_entry(added.cfg, 1, 1)).toBeNull();
    expect(drop_on_entry(added.cfg, 1, 9)).toBeNull();
  });

  it("make_folder refuses the same app and missing targets", () => {
    expect(make_folder(base(), chrome, { ...chrome, name: "copy" }, "X")).toEqual(base());
    expect(make_folder(base(), app("Z", "z", "z.exe"), code, "X")).toEqual(base());
  });

  it("takes apps out and collapses folders of one", () => {
    let cfg = make_folder(base(), chrome, code, "Web");
    cfg = take_out_of_folder(cfg, code);
    expect(names(cfg)).toEqual(["Google Chrome", "Visual Studio Code", "Notepad", "Calculator"]);
    cfg = normalise_config({ main: [{ group: "G", apps: [chrome, code, notepad] }, calc] });
    expect(names(take_out_of_folder(cfg, code))).toEqual([
      ["G", ["Google Chrome", "Notepad"]],
      "Visual Studio Code",
      "Calculator",
    ]);
    expect(names(unpin(unpin(cfg, chrome), code))).toEqual(["Notepad", "Calculator"]);
  });

  it("adds to a folder from another folder, and dissolves folders in place", () => {
    const cfg = normalise_config({
      main: [
        { group: "A", apps: [chrome, code] },
        notepad,
        { group: "B", apps: [calc, app("Paint", "p.lnk", "mspaint.exe")] },
      ],
    });
    // Chrome leaves A (which collapses to Code) and joins B.
    expect(names(add_to_folder(cfg, chrome, "b"))).toEqual([
      "Visual Studio Code",
      "Notepad",
      ["B", ["Calculator", "Paint", "Google Chrome"]],
    ]);
    expect(add_to_folder(cfg, chrome, "Nope")).toBe(cfg);
    expect(names(dissolve_folder(cfg, "B"))).toEqual([
      ["A", ["Google Chrome", "Visual Studio Code"]],
      "Notepad",
      "Calculator",
      "Paint",
    ]);
  });

  it.each([
    ["  Work  ", "Work"],
    ["a".repeat(45), "a".repeat(40)],
    ["🇬🇧".repeat(41), "🇬🇧".repeat(40)],
    ["other", null],
    ["OTHER", null],
    ["   ", null],
    ["Web", null],
    ["web", "web"],
  ])("rename_folder to %j", (to, result) => {
    const cfg = normalise_config({
      main: [
        { group: "Web", apps: [chrome, code] },
        { group: "Other", apps: [notepad, calc] },
      ],
    });
    const out = rename_folder(cfg, "Web", to);
    expect((out.main as Array<{ group: string }>)[0]!.group).toBe(result ?? "Web");
  });

  it("moves entries and pins at a place", () => {
    expect(names(move_entry(base(), 0, 99))).toEqual(["Visual Studio Code", "Notepad", "Calculator", "Google Chrome"]);
    expect(names(move_entry(base(), 3, -5))).toEqual(["Calculator", "Google Chrome", "Visual Studio Code", "Notepad"]);
    // Moving right: the index counts the gap before the move.
    expect(names(pin_at(base(), chrome, 2))).toEqual(["Visual Studio Code", "Google Chrome", "Notepad", "Calculator"]);
    const paint = app("Paint", "p.lnk", "mspaint.exe");
    expect(names(pin_at(base(), paint, 1))).toEqual([
      "Google Chrome",
      "Paint",
      "Visual Studio Code",
      "Notepad",
      "Calculator",
    ]);
  });

  it("overflow keeps cap entries and sends the rest to More", () => {
    const e = (n: string) => ({ app: app(n, n, ""), wins: [] });
    const folder = { ...e("F"), group: "F", members: [e("f1"), e("f2")] };
    const { row, more } = overflow([e("a"), e("b"), folder], [e("r1"), e("r2")], 2);
    expect(row.map((x) => x.app.name)).toEqual(["a", "b"]);
    expect(more.map((x) => [x.app.name, !!x.fromGroup])).toEqual([
      ["f1", true],
      ["f2", true],
      ["r1", false],
      ["r2", false],
    ]);
    const wide = overflow([e("a")], [e("r1"), e("r2")], 2);
    expect(wide.row.map((x) => x.app.name)).toEqual(["a", "r1"]);
    expect(wide.more.map((x) => x.app.name)).toEqual(["r2"]);
  });
});
