// Start, Task View and the show-desktop strip: drawn by their switches, each doing its command;
// Start's right click shows the native menu of system tools.
import { describe, expect, it } from "vitest";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { mount_start_buttons } from "./start_button";

describe("the taskbar's buttons", () => {
  it.each([
    ["the defaults", {}, ["Start"], true],
    ["Task View on", { taskView: true }, ["Start", "Task View"], true],
    ["everything off", { startButton: false, showDesktop: false }, [], false],
  ])("%s", (_, cfg, lead, strip) => {
    new FakeHost();
    const page = fresh_page({}, cfg);
    mount_start_buttons(page);
    page.render();
    expect([...page.el.lead.querySelectorAll("button")].map((b) => b.getAttribute("aria-label"))).toEqual(lead);
    expect(page.el.row.lastElementChild?.classList.contains("showdesk")).toBe(strip);
  });

  it("opens Start and Task View, and runs the picked item of Start's menu", async () => {
    const host = new FakeHost();
    for (const c of ["open_start", "task_view", "launch", "lock_pc"]) host.answers.set(c, null);
    let shown: Array<{ text: string; id?: number; items?: unknown[] }> = [];
    host.answers.set("menu_popup", (args: Record<string, unknown>) => {
      shown = args.items as typeof shown;
      return shown.find((i) => i.text === "Task Manager")!.id;
    });
    const page = fresh_page({}, { taskView: true });
    mount_start_buttons(page);
    page.render();
    page.el.lead.querySelector<HTMLButtonElement>(".start-btn")!.click();
    page.el.lead.querySelector<HTMLButtonElement>(".taskview-btn")!.click();
    page.el.lead.querySelector(".start-btn")!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
    await settle();
    expect(host.args_of("open_start")).toHaveLength(1);
    expect(host.args_of("task_view")).toHaveLength(1);
    expect(shown.map((i) => i.text)).toEqual([
      "Installed apps",
      "Power options",
      "Event Viewer",
      "System",
      "Device Manager",
      "Network connections",
      "Disk Management",
      "Computer Management",
      "Terminal",
      "Task Manager",
      "Settings",
      "File Explorer",
      "Shut down or sign out",
      "Desktop",
    ]);
    expect(shown[12]!.items).toEqual([
      { text: "Lock", id: 13 },
      { text: "Sign out", id: 14 },
      { text: "Restart", id: 15 },
      { text: "Shut down", id: 16 },
    ]);
    expect(host.args_of("launch")).toEqual([{ path: "taskmgr.exe" }]);
  });

  it("shows the desktop from the far end after closing the panel and any window preview", async () => {
    const host = new FakeHost();
    for (const c of ["quick_show_desktop", "preview_hide"]) host.answers.set(c, null);
    const page = fresh_page({}, {});
    const done: string[] = [];
    page.close_panel = () => void done.push("close_panel");
    mount_start_buttons(page);
    page.render();
    const strip = page.el.row.querySelector<HTMLButtonElement>(".showdesk")!;
    expect([strip.title, strip.getAttribute("aria-label")]).toEqual([
      "Show desktop: minimise all windows",
      "Show desktop: minimise all windows",
    ]);
    strip.addEventListener("click", () => done.push("after"));
    strip.click();
    await settle();
    expect(done).toEqual(["close_panel", "after"]);
    expect(host.args_of("preview_hide")).toEqual([{ now: true }]);
    expect(host.args_of("quick_show_desktop")).toHaveLength(1);
  });
});
