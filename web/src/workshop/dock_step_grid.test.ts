import { describe, expect, it } from "vitest";
import { grid_items } from "./dock_step";

const app = (name: string, path: string, exe: string, extra: Record<string, string> = {}) => ({
  name,
  path,
  exe,
  ...extra,
});

describe("the dock step's app grid", () => {
  const pinned = [
    app("Velmoth Terminal", "velmoth:terminal", "velmoth.exe"),
    app(
      "Firefox",
      "C:\\Users\\me\\AppData\\Roaming\\Taskbar\\Firefox.lnk",
      "C:\\Program Files\\Mozilla Firefox\\firefox.exe",
    ),
    app("Calculator", "C:\\Users\\me\\Taskbar\\Calculator.lnk", "", {
      aumid: "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App",
    }),
  ];
  const catalogue = [
    app("Calculator", "shell:AppsFolder\\Microsoft.WindowsCalculator_8wekyb3d8bbwe!App", "", {
      aumid: "microsoft.windowscalculator_8wekyb3d8bbwe!app",
    }),
    app("Firefox", "C:\\ProgramData\\Start Menu\\Firefox.lnk", "c:\\program files\\mozilla firefox\\FIREFOX.EXE"),
    app(
      "Firefox Private",
      "C:\\ProgramData\\Start Menu\\Firefox Private.lnk",
      "C:\\Program Files\\Mozilla Firefox\\firefox.exe",
      {
        args: "-private-window",
      },
    ),
    app("Paint", "C:\\ProgramData\\Start Menu\\Paint.lnk", "C:\\Windows\\mspaint.exe"),
  ];

  it("lists an app pinned under another shortcut once, in its pinned place", () => {
    const names = grid_items(pinned, catalogue, pinned, "").map((g) => (g.kind === "app" ? g.app.path : "folder"));
    expect(names).toEqual([
      "velmoth:terminal",
      pinned[1]?.path,
      pinned[2]?.path,
      "C:\\ProgramData\\Start Menu\\Firefox Private.lnk",
      "C:\\ProgramData\\Start Menu\\Paint.lnk",
    ]);
  });
});
