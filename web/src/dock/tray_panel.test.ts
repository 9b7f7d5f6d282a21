// The panel's Tray section: its three groups, hiding by dragging onto the hidden group, the menu
// that keeps an icon on the dock, and the panel button's mark for an icon that needs attention.
import { describe, expect, it } from "vitest";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { InPageMenu } from "./menu";
import { mount_panel } from "./panel_host";
import { mount_tray, type TrayItem } from "./tray";
import { mount_tray_panel } from "./tray_panel";

const updater: TrayItem = {
  key: "1a:1",
  tip: "Updates",
  icon: 1,
  attn: false,
  exe: "C:\\Up\\updater.exe",
  name: "Updater",
};
const cloud: TrayItem = { key: "2b:7", tip: "Sync", icon: 2, attn: true, exe: "C:\\Cloud\\sync.exe", name: "Cloud" };
const chat: TrayItem = { key: "3c:4", tip: "Chat", icon: 3, attn: false, exe: "D:\\Apps\\Chat.exe", name: "Chat" };
const shell: TrayItem = {
  key: "4d:1",
  tip: "Volume",
  icon: 4,
  attn: false,
  exe: "C:\\Windows\\explorer.exe",
  name: "",
};

async function panel_with(items: TrayItem[], cfg: Record<string, unknown>) {
  const host = new FakeHost();
  for (const [cmd, a] of [
    ["tray_list", items],
    ["tray_icon", null],
    ["tray_click", null],
    ["tray_tip", ""],
    ["start_apps", []],
    ["recent_files", []],
    ["save_config", null],
  ] as const)
    host.answers.set(cmd, a);
  const page = fresh_page({}, cfg);
  const dock_app = (exe: string) => ({ app: { name: "App", path: exe, exe }, wins: [] });
  page.grouped = {
    main: [dock_app("d:\\apps\\chat.exe"), dock_app("C:\\Windows\\explorer.exe")],
    secondary: [],
    running: [],
  };
  mount_panel(page);
  const menu = new InPageMenu(page.el.mount, () => {});
  mount_tray_panel(page, mount_tray(page), menu);
  page.render();
  await settle();
  page.el.search.click();
  await settle();
  const section = page.el.inner.querySelector<HTMLElement>(".traysec")!;
  const names = (sel: string) =>
    [...section.querySelectorAll<HTMLElement>(`${sel} .trayicon`)].map((b) => b.title.split(":")[0]);
  return { host, page, section, names };
}

function drop_on(target: HTMLElement, key: string): void {
  const ev = new Event("drop", { bubbles: true, cancelable: true });
  Object.assign(ev, { dataTransfer: { types: ["application/x-velmoth-tray"], getData: () => key } });
  target.dispatchEvent(ev);
}

describe("the panel's Tray section", () => {
  it("lists the icons in their groups and folds the dock's apps and the hidden ones", async () => {
    const { section, names } = await panel_with([updater, cloud, chat, shell], { trayHidden: ["c:\\cloud\\sync.exe"] });
    expect(section.hidden).toBe(false);
    expect(section.querySelector(".fhead")?.textContent).toBe("Tray");
    // explorer.exe on the dock does not fold the shell's own icons.
    expect(names(".traylist")).toEqual(["Updater", "Volume"]);
    const fold = section.querySelector<HTMLButtonElement>(".trayfold")!;
    const show_hidden = section.querySelector<HTMLButtonElement>("button.trayhid")!;
    expect([fold.textContent, show_hidden.textContent]).toEqual(["1 more from apps on your dock", "Show hidden (1)"]);
    fold.click();
    show_hidden.click();
    expect(names(".traylist")).toEqual(["Updater", "Volume", "Chat", "Cloud"]);
    expect(section.querySelector<HTMLElement>(".trayhid.none")!.hidden).toBe(true);
  });

  it.each([
    ["an icon that needs attention is shown", [updater, cloud], {}, true],
    ["the one that needs attention is hidden", [updater, cloud], { trayHidden: ["c:\\cloud\\sync.exe"] }, false],
    ["no icon needs attention", [updater], {}, false],
  ])("marks the panel's button when %s", async (_, items, cfg, marked) => {
    const { page } = await panel_with(items, cfg);
    expect(page.el.search.classList.contains("attn")).toBe(marked);
    expect(page.el.search.getAttribute("aria-label")).toBe(marked ? "Search, tray notification" : "Search");
  });

  it("hides an icon dragged onto the hidden group and shows it again when dragged back", async () => {
    const { page, section } = await panel_with([updater, chat], {});
    const none = section.querySelector<HTMLElement>(".trayhid.none")!;
    expect([none.hidden, none.textContent]).toEqual([false, "Hidden (none): drag an icon here"]);
    drop_on(none, updater.key);
    expect(page.config.trayHidden).toEqual(["c:\\up\\updater.exe|uid:1"]);
    // The row leaves it out too.
    expect([...page.el.trail.querySelectorAll(".tray .trayicon")].map((b) => (b as HTMLElement).title)).toEqual([
      "Chat",
    ]);
    drop_on(section, updater.key);
    expect(page.config.trayHidden).toEqual([]);
  });

  it("keeps a hidden program's icon on the dock from its menu (Shift+F10)", async () => {
    const { page, section } = await panel_with([updater], { trayHidden: ["c:\\up\\updater.exe"] });
    section.querySelector<HTMLButtonElement>("button.trayhid")!.click();
    const icon = section.querySelector<HTMLButtonElement>(".traylist .trayicon")!;
    icon.dispatchEvent(new KeyboardEvent("keydown", { key: "F10", shiftKey: true, bubbles: true }));
    await settle();
    const items = [...page.el.mount.querySelectorAll<HTMLElement>("[role=menuitem]")];
    expect(items.map((i) => i.textContent)).toEqual(["Show on the dock", "Keep on the dock"]);
    items[1]!.click();
    await settle();
    expect(page.config.trayPinned).toEqual(["c:\\up\\updater.exe|uid:1"]);
    expect(page.el.trail.querySelectorAll(".tray .trayicon")).toHaveLength(1);
  });
});
