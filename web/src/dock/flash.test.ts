// A window that flashes makes its app's button flash until it becomes active or goes away.
import { describe, expect, it } from "vitest";
import { mount_app_buttons } from "./app_buttons";
import { FakeHost, fresh_page } from "./fake_host";
import { mount_flash } from "./flash";

const win = (hwnd: number, exe: string) => ({ hwnd, pid: hwnd, title: "t", exe });

describe("flashing buttons", () => {
  it("flash until the window is active or gone", async () => {
    const host = new FakeHost();
    const page = fresh_page();
    const buttons = mount_app_buttons(page);
    mount_flash(page, buttons.row);
    const list = { windows: [win(5, "C:\\a.exe"), win(6, "C:\\b.exe")], active: 6 };
    host.fire("windows", list);
    await page.rendered();
    const flashing = () =>
      [...page.el.apps.querySelectorAll("button.app.flash")].map((b) => (b as HTMLElement).dataset.hwnds);
    host.fire("flash", 5);
    host.fire("flash", 6); // the active window: no flashing
    expect(flashing()).toEqual(["5"]);
    host.fire("windows", { ...list, active: 5 });
    await page.rendered();
    expect(flashing()).toEqual([]);
    host.fire("flash", 6);
    expect(flashing()).toEqual(["6"]);
    // Gone and back between two redraws: it stopped flashing when it went.
    host.fire("windows", { windows: [win(5, "C:\\a.exe")], active: 5 });
    host.fire("windows", { ...list, active: 5 });
    await page.rendered();
    expect(flashing()).toEqual([]);
  });
});
