// The tray icons: drawn from `tray_list` and the `tray` event with their labels and pictures,
// hidden ones left out, clicks handed to the icon's program, and a further dock showing none
// unless `trayAll` is on.
import { describe, expect, it } from "vitest";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { mount_panel } from "./panel_host";
import { judge_picture, mount_tray, tray_id, tray_label, type TrayItem } from "./tray";

const updater: TrayItem = {
  key: "1a03f2:1",
  tip: "Updates\nEverything is up to date",
  icon: 77,
  attn: false,
  exe: "C:\\Updater\\updater.exe",
  name: "Software Updater",
};
const cloud: TrayItem = { key: "2b:7", tip: "", icon: 9, attn: true, exe: "C:\\Cloud\\sync.exe", name: "" };

describe("tray icons", () => {
  it.each([
    [updater, "Software Updater: Updates: Everything is up to date"],
    [{ ...updater, name: "", tip: "" }, "Tray icon"],
    [{ ...updater, name: "Updates", attn: true }, "Updates: Everything is up to date, needs attention"],
  ])("labels %j as %j", (item, label) => expect(tray_label(item)).toBe(label));

  it("keeps choices under the program and the icon's number", () => {
    expect(tray_id(updater)).toBe("c:\\updater\\updater.exe|uid:1");
    expect(tray_id({ ...updater, key: "00112233445566778899AABBCCDDEEFF" })).toBe(
      "c:\\updater\\updater.exe|00112233445566778899aabbccddeeff",
    );
  });

  it("draws the icons, follows the tray event and hands a click to the program", async () => {
    const host = new FakeHost();
    host.answers.set("tray_list", [updater, cloud]);
    host.answers.set("tray_icon", new Uint8Array([137, 80, 78, 71]));
    host.answers.set("tray_click", null);
    const page = fresh_page({}, { trayHidden: ["c:\\cloud\\sync.exe"] });
    mount_tray(page);
    page.render();
    await settle();
    const icons = () => [...page.el.trail.querySelectorAll<HTMLButtonElement>(".tray .trayicon")];
    expect(page.el.trail.querySelector(".tray")?.getAttribute("aria-label")).toBe("Tray");
    expect(icons().map((b) => b.title)).toEqual(["Software Updater: Updates: Everything is up to date"]);
    expect(icons()[0]!.querySelector("img")?.src).toMatch(/^blob:/);

    page.config = {};
    host.fire("tray", [updater, cloud]);
    expect(icons().map((b) => b.title)).toEqual([
      "Software Updater: Updates: Everything is up to date",
      "Tray icon, needs attention",
    ]);
    icons()[0]!.click();
    icons()[0]!.dispatchEvent(new MouseEvent("click", { detail: 2, bubbles: true }));
    icons()[1]!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    await settle();
    expect(host.args_of("tray_click").map((a) => [a.key, a.button])).toEqual([
      ["1a03f2:1", "left"],
      ["1a03f2:1", "double"],
      ["2b:7", "right"],
    ]);
    // One picture per key and picture number.
    expect(host.args_of("tray_icon")).toHaveLength(2);
  });

  it.each([
    [{}, 0],
    [{ trayAll: true }, 1],
  ])("a further dock with %j shows %i icons", async (cfg, n) => {
    const host = new FakeHost();
    host.answers.set("tray_list", [updater]);
    const page = fresh_page({ label: "bar-2", main_dock: false }, cfg);
    mount_tray(page);
    page.render();
    await settle();
    expect(page.el.trail.querySelectorAll(".trayicon")).toHaveLength(n);
    // Its panel opening asks again.
    const asked = host.args_of("tray_list").length;
    mount_panel(page);
    host.answers.set("start_apps", []);
    page.el.search.click();
    await settle();
    expect(host.args_of("tray_list").length).toBe(asked + n);
  });
});

describe("tray pictures", () => {
  const picture = (opaque: number, colour: [number, number, number]) => {
    const px = new Uint8ClampedArray(32 * 32 * 4);
    for (let i = 0; i < opaque; i++) px.set([...colour, 255], i * 4);
    return px;
  };
  it.each([
    ["an empty picture", picture(0, [0, 0, 0]), "blank"],
    ["a few dots", picture(20, [0, 0, 0]), "blank"],
    ["a white glyph", picture(300, [250, 250, 250]), "pale"],
    ["a coloured glyph", picture(300, [40, 160, 60]), "ok"],
  ])("%s reads %s", (_, px, verdict) => expect(judge_picture(px)).toBe(verdict));
});
