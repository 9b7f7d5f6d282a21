// The context menu on empty dock space: drawn in the page with the dock's items, each item doing
// its command; when the page cannot draw it, the native menu stands in.
import { describe, expect, it } from "vitest";
import { mount_app_buttons } from "./app_buttons";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { InPageMenu } from "./menu";
import { mount_shell_menu } from "./shell_menu";

function right_click(el: Element): void {
  el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 50, clientY: 500 }));
}

function setup(host: FakeHost, menu_ok = true) {
  host.answers.set("autostart", true);
  const page = fresh_page();
  const menu = new InPageMenu(page.el.mount, () => {});
  if (!menu_ok) menu.open = () => Promise.reject(new Error("no room"));
  const buttons = mount_app_buttons(page);
  mount_shell_menu(page, { menu, row: buttons.row, entry_items: () => Promise.resolve([]) });
  return page;
}

describe("the dock's context menu", () => {
  it("lists the dock's items and opens the designer's dock step from Edit dock", async () => {
    const host = new FakeHost();
    host.answers.set("open_settings", null);
    const page = setup(host);
    right_click(page.el.row);
    await settle();
    const items = [...document.querySelectorAll(".menu .mi")].map((m) => m.textContent);
    expect(items).toEqual([
      "Add apps…",
      "Edit dock",
      "Terminal",
      "Settings…",
      "Open Workshop…",
      "Hide the vask",
      "Show Windows taskbar",
      "✓ Start at sign-in",
      "Quit Larkspan",
    ]);
    [...document.querySelectorAll<HTMLElement>(".menu .mi")].find((m) => m.textContent === "Edit dock")!.click();
    await settle();
    expect(host.args_of("open_settings")).toEqual([{ tab: "workshop:dock" }]);
  });

  it("falls back to the native menu and logs why", async () => {
    const host = new FakeHost();
    host.answers.set("log", null);
    host.answers.set("quit", null);
    host.answers.set("menu_popup", (args: Record<string, unknown>) => {
      const items = args.items as Array<{ text: string; id?: number }>;
      return items.find((i) => i.text === "Quit Larkspan")!.id;
    });
    const page = setup(host, false);
    right_click(page.el.row);
    await settle();
    expect(host.args_of("log").map((a) => a.msg)).toContain("bar: dock menu: native fallback: no room");
    expect(host.args_of("quit")).toHaveLength(1);
  });
});
