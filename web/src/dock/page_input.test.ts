import { describe, expect, it } from "vitest";
import { dropped_paths, read_windows_payload } from "./page_input";

describe("read_windows_payload", () => {
  it("reads the records and the active window, leaving out records that do not read", () => {
    const good = { hwnd: 10, pid: 4, title: "a", exe: "C:\\a.exe", aumid: "", minimized: true, endable: false };
    const payload = {
      windows: [
        good,
        { hwnd: "11", pid: 4, title: "b", exe: "" },
        { hwnd: 12, pid: 4, title: 5, exe: "" },
        null,
        { hwnd: 0, pid: 1, title: "", exe: "" },
      ],
      active: 10,
    };
    expect(read_windows_payload(payload)).toEqual({
      windows: [{ hwnd: 10, pid: 4, title: "a", exe: "C:\\a.exe", minimized: true }],
      active: 10,
    });
  });

  it.each([null, [], "x", { windows: {} }, { active: 3 }])("refuses %j", (payload) => {
    expect(read_windows_payload(payload)).toBeNull();
  });

  it("reads a missing or wrong active window as none", () => {
    expect(read_windows_payload({ windows: [], active: "7" })).toEqual({ windows: [], active: 0 });
  });

  it("bounds the list", () => {
    const windows = Array.from({ length: 1500 }, (_, i) => ({ hwnd: i + 1, pid: 1, title: "", exe: "" }));
    expect(read_windows_payload({ windows, active: 0 })!.windows).toHaveLength(1000);
  });
});

describe("dropped_paths", () => {
  it.each([
    ["a local file", "file:///C:/Users/me/a%20b.txt", ["C:\\Users\\me\\a b.txt"]],
    ["a share", "file://server/share/x.docx", ["\\\\server\\share\\x.docx"]],
    [
      "comments, web addresses and host paths are left out",
      "# c\r\nhttps://a.example/x\nfile:///tmp/x\nfile:///D:/y.png",
      ["D:\\y.png"],
    ],
    ["bad escapes are left out", "file:///C:/%E0%A4%A.txt", []],
  ])("%s", (_name, list, expected) => {
    expect(dropped_paths(list)).toEqual(expected);
  });
});
