// The app buttons follow the window list: one per app as the entry model groups the windows,
// redrawn from the `windows` event, and a click activates the app's window or starts the app.
import { afterEach, describe, expect, it, vi } from "vitest";
import { mount_app_buttons } from "./app_buttons";
import { FakeHost, fresh_page, settle } from "./fake_host";
import type { PanelContent } from "./panel";
import { MORE_NAME, RUNNING_SHOWN } from "./row";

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
    await page.rendered();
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
    await page.rendered();
    expect(titles()).toEqual(["Notepad (2 windows)", "Mapper"]);
    expect(page.el.apps.querySelector("button.app")!.classList.contains("active")).toBe(true);
    expect(page.el.apps.querySelector(".sep")).not.toBeNull();

    // The same list again draws nothing; a changed title or active window draws.
    let draws = 0;
    page.on_draw(() => draws++);
    const same = [
      win(11, notepad.exe, "a.txt - Notepad"),
      win(12, notepad.exe, "b.txt - Notepad"),
      win(20, "C:\\Tools\\mapper.exe", "Mapper"),
    ];
    host.fire("windows", { windows: same, active: 12 });
    await page.rendered();
    expect(draws).toBe(0);
    host.fire("windows", { windows: same, active: 11 });
    await page.rendered();
    expect(draws).toBe(1);
    // Lists that follow each other before the redraw draw once, the last of them.
    host.fire("windows", { windows: [...same.slice(0, 2), win(20, "C:\\Tools\\mapper.exe", "Mapper 2")], active: 11 });
    host.fire("windows", { windows: [...same.slice(0, 2), win(20, "C:\\Tools\\mapper.exe", "Mapper 3")], active: 11 });
    await page.rendered();
    expect(draws).toBe(2);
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
    await page.rendered();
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
    await page.rendered();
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
    await page.rendered();
    await settle();
    expect(buttons.row.list().map((b) => b.el.title)).toEqual(["Terminal"]);
    expect(host.args_of("app_label")).toEqual([{ id: aumid }]);
  });
});

describe("thousands of running apps", () => {
  it("draw a bounded row: the active app's button, and one folder whose panel brings the others forward", async () => {
    const host = new FakeHost();
    const windows = Array.from({ length: 1000 }, (_, i) => win(1000 + i, `C:\\Apps\\app${i}.exe`, `Document ${i}`));
    host.answers.set("windows_list", { windows, active: 1000 + 900 });
    host.answers.set("activate", null);
    const page = fresh_page({}, { main: [notepad] });
    let opened: PanelContent | null = null;
    page.toggle_panel = (content) => (opened = content);
    const buttons = mount_app_buttons(page);
    await buttons.refresh_windows();
    await page.rendered();
    const drawn = buttons.row.list();
    expect(page.el.apps.querySelectorAll("button.app")).toHaveLength(1 + RUNNING_SHOWN + 1);
    expect(drawn.filter((b) => b.el.classList.contains("active")).map((b) => b.el.title)).toEqual(["App900"]);
    const more = drawn.at(-1)!;
    expect([more.el.title, more.el.textContent]).toEqual([`${MORE_NAME} (${1000 - RUNNING_SHOWN} apps)`, "99+"]);

    // Every app not drawn is in the folder, once.
    more.el.click();
    const folder = opened as unknown as Extract<PanelContent, { kind: "folder" }>;
    const on_row = new Set(drawn.map((b) => b.entry.app.path));
    expect(folder.apps).toHaveLength(1000 - RUNNING_SHOWN);
    expect(folder.apps.every((a) => !on_row.has(a.path))).toBe(true);
    const i = folder.apps.findIndex((a) => a.name === "App500");
    folder.open!(i);
    await settle();
    expect(host.args_of("activate")).toEqual([{ hwnd: 1500 }]);

    // Fewer windows again: every running app has its own button and the folder is gone.
    host.fire("windows", { windows: windows.slice(0, 3), active: 0 });
    await page.rendered();
    expect(buttons.row.list().map((b) => b.el.title)).toEqual(["Notepad", "App0", "App1", "App2"]);
  });
});
