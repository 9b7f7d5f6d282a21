// Menu items become native menu nodes: ids in building order for items that do something,
// labels for the rest, separators tidied, user texts cut and their "&" doubled.
import { describe, expect, it } from "vitest";
import { FakeHost } from "./fake_host";
import { menu_text, native_menu, native_nodes } from "./native_menu";
import type { MenuItem } from "./shell_rules";

const run = () => {};

describe("native menus", () => {
  it("numbers the items that act and tidies the separators", () => {
    const items: MenuItem[] = [
      { label: "-" },
      { label: "Open", run },
      { label: "-" },
      { label: "-" },
      { label: "A heading" },
      { label: "Power", items: [{ label: "Lock", run }, { label: "-" }] },
      { label: "Off", run, disabled: true },
      { label: "-" },
    ];
    expect(native_nodes(items).nodes).toEqual([
      { text: "Open", id: 1 },
      { text: "-" },
      { text: "A heading" },
      { text: "Power", items: [{ text: "Lock", id: 2 }] },
      { text: "Off" },
    ]);
  });

  it.each([
    ["Tom & Jerry", "Tom && Jerry"],
    ["x".repeat(70), "x".repeat(59) + "…"],
  ])("shows %j as %j", (text, shown) => expect(menu_text(text)).toBe(shown));

  it("answers the picked item, and nothing when dismissed or failed", async () => {
    const host = new FakeHost();
    const items: MenuItem[] = [
      { label: "One", run },
      { label: "Two", run },
    ];
    host.answers.set("menu_popup", 2);
    expect((await native_menu(items))?.label).toBe("Two");
    host.answers.set("menu_popup", 0);
    expect(await native_menu(items)).toBeNull();
    host.answers.delete("menu_popup");
    expect(await native_menu(items)).toBeNull();
  });
});
