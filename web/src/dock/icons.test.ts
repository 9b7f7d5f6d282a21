// Where an app's picture comes from, and the extension a file's picture is asked for.
import { describe, expect, it } from "vitest";
import { file_ext, icon_source } from "./icons";

describe("icon sources", () => {
  it.each([
    [
      { name: "T", path: "C:\\T.lnk", exe: "", aumid: "Microsoft.WindowsTerminal_8wekyb3d8bbwe!App" },
      "shell:AppsFolder\\Microsoft.WindowsTerminal_8wekyb3d8bbwe!App",
    ],
    [{ name: "N", path: "C:/Windows/notepad.exe", exe: "" }, "C:\\Windows\\notepad.exe"],
    [{ name: "S", path: "ms-settings:", exe: "C:\\Windows\\SystemSettings.exe" }, "C:\\Windows\\SystemSettings.exe"],
  ])("%j", (app, source) => expect(icon_source(app)).toBe(source));

  it.each([
    ["Plan.DOCX", "docx"],
    ["archive.tar.gz", "gz"],
    ["README", ""],
    ["x.abcdefghijklmnopq", ""],
  ])("%s asks for %j", (name, ext) => expect(file_ext(name)).toBe(ext));
});
