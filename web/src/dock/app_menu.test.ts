// An app button's own menu: what it offers for the app's windows, and what its items send.
import { describe, expect, it } from "vitest";
import { app_menu_items } from "./app_menu";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { type Button, RUNNING_SHOWN, fit_running } from "./row";
import type { MenuItem } from "./shell_rules";

const app = { name: "Notepad", path: "C:\\notepad.exe", exe: "C:\\notepad.exe" };
const win = (hwnd: number, title = "a.txt - Notepad", endable = false) => ({
  hwnd,
  pid: 40 + hwnd,
  title,
  exe: app.exe,
  endable,
});
const button = (wins: ReturnType<typeof win>[]) =>
  ({ el: document.createElement("button"), entry: { app, wins }, kind: "main" }) as Button;
const labels = (items: MenuItem[]): unknown[] => items.map((i) => (i.items ? [i.label, labels(i.items)] : i.label));

function setup(cfg: Record<string, unknown> = { main: [app] }) {
  const host = new FakeHost();
  host.answers.set("window_menu", [
    [61728, "&Restore"],
    [61536, "&Close\tAlt+F4"],
  ]);
  for (const c of ["sys_command", "activate", "end_task", "icon_custom_clear", "set_prefs", "launch_admin"])
    host.answers.set(c, null);
  const announced: string[] = [];
  const page = fresh_page({}, cfg);
  const hooks = { refresh: () => {}, announce: (t: string) => announced.push(t), now: () => 1000 };
  return { host, page, hooks, announced };
}

describe("an app button's menu", () => {
  it.each([
    [
      "a pin without windows",
      [],
      ["Open", "Unpin from dock", "Run as administrator", "Open file location", "Change icon…"],
    ],
    [
      "one window",
      [win(5)],
      [
        "New window",
        "Unpin from dock",
        ["Window menu…", ["&&Restore", "&&Close\tAlt+F4"]],
        "Run as administrator",
        "Open file location",
        "Close window",
        "Change icon…",
      ],
    ],
    [
      "two windows, one endable",
      [win(5, "Tom & Jerry.txt"), win(6, "b.txt", true)],
      [
        "Tom && Jerry.txt",
        "b.txt",
        "-",
        "New window",
        "Unpin from dock",
        ["Window menu…", ["Restore all windows", "Minimise all windows", "Close all windows"]],
        "Run as administrator",
        "Open file location",
        "End task",
        "Close all windows",
        "Change icon…",
      ],
    ],
  ])("%s", async (_, wins, want) => {
    const { page, hooks } = setup();
    expect(labels(await app_menu_items(page, button(wins), hooks))).toEqual(want);
  });

  it("offers nothing of its own on the row's folder of the other running apps", async () => {
    const { page, hooks } = setup();
    const more = fit_running(
      Array.from({ length: RUNNING_SHOWN + 2 }, (_, i) => ({
        app: { ...app, path: `C:\\a${i}.exe` },
        wins: [win(i + 1)],
      })),
      0,
    ).at(-1)!;
    const b = { el: document.createElement("button"), entry: more, kind: "running" } as Button;
    expect(labels(await app_menu_items(page, b, hooks))).toEqual([]);
  });

  it("sends the window menu's choice and ends a task, then asks to end it at once", async () => {
    const { host, page, hooks } = setup();
    const one = await app_menu_items(page, button([win(5, "a", true)]), hooks);
    one.find((i) => i.label === "Window menu…")!.items![0]!.run!();
    one.find((i) => i.label === "End task")!.run!();
    await settle();
    expect(host.args_of("sys_command")).toEqual([{ hwnd: 5, cmd: 61728 }]);
    expect(host.args_of("end_task")).toEqual([{ targets: [[5, 45]], force: false }]);
    const again = await app_menu_items(page, button([win(5, "a", true)]), hooks);
    again.find((i) => i.label === "End task now: unsaved work is lost")!.run!();
    await settle();
    expect(host.args_of("end_task")[1]).toEqual({ targets: [[5, 45]], force: true });
  });

  it("resets a custom icon and takes the key out of the configuration", async () => {
    const { host, page, hooks } = setup({ main: [app], customIcons: ["c:\\notepad.exe"] });
    const items = await app_menu_items(page, button([]), hooks);
    items.find((i) => i.label === "Reset icon")!.run!();
    await settle();
    expect(host.args_of("icon_custom_clear")).toEqual([{ key: "c:\\notepad.exe" }]);
    expect(host.args_of("set_prefs")).toEqual([{ prefs: { customIcons: null } }]);
    expect(page.config.customIcons).toBeUndefined();
  });

  it.each([
    ["a picture that is too big", "too big", "That picture is too big (8 MB at most)"],
    [
      "a file that is no picture",
      new Uint8Array(new TextEncoder().encode("just some text here")),
      "That picture cannot be used as an icon",
    ],
    ["a cancelled choice", "cancel", null],
  ])("Change icon with %s", async (_, answer, said) => {
    const { host, page, hooks, announced } = setup();
    if (typeof answer === "string")
      host.answers.set("icon_custom_pick", () => {
        throw answer;
      });
    else host.answers.set("icon_custom_pick", answer);
    const items = await app_menu_items(page, button([]), hooks);
    items.find((i) => i.label === "Change icon…")!.run!();
    await settle();
    expect(announced).toEqual(said === null ? [] : [said]);
  });
});
