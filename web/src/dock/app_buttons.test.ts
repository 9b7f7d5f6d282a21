// The app buttons follow the window list: one per app as the entry model groups the windows,
// redrawn from the `windows` event, and a click activates the app's window or starts the app.
import { afterEach, describe, expect, it, vi } from "vitest";
import { mount_app_buttons } from "./app_buttons";
import { FakeHost, fresh_page, settle } from "./fake_host";

const notepad = {
  name: "Notepad",
  path: "C:\\Windows\\System32\\notepad.exe",
  exe: "C:\\Windows\\System32\\notepad.exe",
};
afterEach(() => vi.useRealTimers());

const win = (hwnd: number, exe: string, title: string) => ({ hwnd, pid: hwnd, title, exe });

describe("the app buttons", () => {
  it("draw the pins and the running apps, and follow the windows event", async () => {
    const host = new FakeHost();
    host.answers.set("windows_list", { windows: [win(11, notepad.exe, "a.txt - Notepad")], active: 0 });
    const page = fresh_page({}, { main: [notepad], secondary: [] });
    const buttons = mount_app_buttons(page);
    await buttons.refresh_windows();
    const titles = () => [...page.el.apps.querySelectorAll("button.app")].map((b) => (b as HTMLElement).title);
    expect(titles()).toEqual(["Notepad"]);
    expect(page.el.apps.querySelector("button.app")!.classList.contains("run")).toBe(true);

    host.fire("windows", {
      windows: [
        win(11, notepad.exe, "a.txt - Notepad"),
        win(12, notepad.exe, "b.txt - Notepad"),
        win(20, "C:\\Tools\\mapper.exe", "Mapper"),
      ],
      active: 12,
    });
    expect(titles()).toEqual(["Notepad (2 windows)", "Mapper"]);
    expect(page.el.apps.querySelector("button.app")!.classList.contains("active")).toBe(true);
    expect(page.el.apps.querySelector(".sep")).not.toBeNull();
  });

  it.each([
    ["a running app activates its window", [win(11, notepad.exe, "a.txt - Notepad")], "activate", { hwnd: 11 }],
    ["a pin without a window starts the app", [], "launch", { path: notepad.path }],
  ])("%s, and the window list is read again 200 ms later", async (_, windows, cmd, args) => {
    const host = new FakeHost();
    host.answers.set("windows_list", { windows, active: 0 });
    host.answers.set(cmd, null);
    const page = fresh_page({}, { main: [notepad] });
    const buttons = mount_app_buttons(page);
    await buttons.refresh_windows();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    page.el.apps.querySelector<HTMLButtonElement>("button.app")!.click();
    await settle();
    expect(host.args_of(cmd)).toEqual([args]);
    expect(host.args_of("windows_list")).toHaveLength(1);
    vi.advanceTimersByTime(200);
    await settle();
    expect(host.args_of("windows_list")).toHaveLength(2);
  });
});

describe("custom pictures", () => {
  it("show a listed app's own picture, and the usual one when it cannot be read", async () => {
    const host = new FakeHost();
    host.answers.set("windows_list", { windows: [], active: 0 });
    host.answers.set("icon_custom_get", new Uint8Array([137, 80, 78, 71]));
    const other = { ...notepad, name: "Other", path: "C:\\other.exe", exe: "C:\\other.exe" };
    const page = fresh_page({}, { main: [notepad, other], customIcons: [notepad.path.toLowerCase(), "c:\\other.exe"] });
    host.answers.set("icon_custom_get", (args: Record<string, unknown>) => {
      if (args.key === "c:\\other.exe") throw "not found";
      return new Uint8Array([137, 80, 78, 71]);
    });
    const buttons = mount_app_buttons(page);
    await buttons.refresh_windows();
    await settle();
    const [first, second] = buttons.row.list();
    expect(first!.el.querySelector(".icon img")?.getAttribute("src")).toMatch(/^blob:/);
    expect(first!.el.dataset.pic).toMatch(/^c:/);
    expect(second!.el.dataset.pic).not.toMatch(/^c:/);
  });
});

describe("packaged apps", () => {
  it("are named by the shell's label of their app id", async () => {
    const host = new FakeHost();
    const aumid = "Microsoft.WindowsTerminal_8wekyb3d8bbwe!App";
    const exe = "C:\\Program Files\\WindowsApps\\Microsoft.WindowsTerminal\\WindowsTerminal.exe";
    host.answers.set("windows_list", { windows: [{ ...win(9, exe, "Windows PowerShell"), aumid }], active: 0 });
    host.answers.set("app_label", (args: Record<string, unknown>) => (args.id === aumid ? "Terminal" : ""));
    const page = fresh_page({}, { main: [] });
    const buttons = mount_app_buttons(page);
    await buttons.refresh_windows();
    await settle();
    expect(buttons.row.list().map((b) => b.el.title)).toEqual(["Terminal"]);
    expect(host.args_of("app_label")).toEqual([{ id: aumid }]);
  });
});
