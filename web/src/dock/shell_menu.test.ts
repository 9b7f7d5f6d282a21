// The context menu on the dock: on empty dock space the dock's items as a native menu, each item
// doing its command; on an app button the page's own menu, with the native one standing in when
// the page cannot draw it.
import { describe, expect, it } from "vitest";
import { mount_app_buttons } from "./app_buttons";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { InPageMenu } from "./menu";
import type { NativeNode } from "./native_menu";
import { mount_shell_menu } from "./shell_menu";

const notepad = { name: "Notepad", path: "C:\\notepad.exe", exe: "C:\\notepad.exe" };

function right_click(el: Element): void {
  el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 50, clientY: 500 }));
}

/** Answers `menu_popup` with the id of the item labelled `text`, searched through the submenus. */
function picks(text: string) {
  const find = (nodes: NativeNode[]): number | undefined => {
    for (const n of nodes) {
      if (n.text === text && n.id !== undefined) return n.id;
      const inner = n.items ? find(n.items) : undefined;
      if (inner !== undefined) return inner;
    }
    return undefined;
  };
  return (args: Record<string, unknown>) => find(args.items as NativeNode[]) ?? 0;
}

async function setup(host: FakeHost, menu_ok = true) {
  host.answers.set("autostart", true);
  host.answers.set("windows_list", { windows: [], active: 0 });
  const page = fresh_page({}, { main: [notepad], secondary: [] });
  const menu = new InPageMenu(page.el.mount, () => {});
  if (!menu_ok) menu.open = () => Promise.reject(new Error("no room"));
  const buttons = mount_app_buttons(page);
  await buttons.refresh_windows();
  await page.rendered();
  mount_shell_menu(page, { menu, row: buttons.row, entry_items: () => Promise.resolve([]) });
  return page;
}

describe("the dock's context menu", () => {
  it("shows the dock's items as a native menu on empty dock space; Edit dock opens the designer", async () => {
    const host = new FakeHost();
    host.answers.set("open_settings", null);
    host.answers.set("menu_popup", picks("Edit dock"));
    const page = await setup(host);
    right_click(page.el.row);
    await settle();
    const shown = host.args_of("menu_popup");
    expect(shown).toHaveLength(1);
    expect((shown[0]!.items as NativeNode[]).map((n) => n.text)).toEqual([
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
    expect(document.querySelector(".menu")).toBeNull();
    expect(host.args_of("open_settings")).toEqual([{ tab: "workshop:dock" }]);
  });

  it("hides the preview and falls back to the native menu on an app button, logging why", async () => {
    const host = new FakeHost();
    for (const c of ["log", "quit", "preview_hide"]) host.answers.set(c, null);
    host.answers.set("menu_popup", picks("Quit Larkspan"));
    const page = await setup(host, false);
    right_click(page.el.apps.querySelector("button.app")!);
    await settle();
    expect(host.args_of("log").map((a) => a.msg)).toContain("bar: dock menu: native fallback: no room");
    const order = host.calls.map(([c]) => c).filter((c) => c === "preview_hide" || c === "menu_popup");
    expect(order).toEqual(["preview_hide", "menu_popup"]);
    expect(host.args_of("preview_hide")).toEqual([{ now: true }]);
    expect(host.args_of("quit")).toHaveLength(1);
  });
});
