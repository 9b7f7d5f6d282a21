// The Cast, Accessibility and Night light tiles: shown only while quickExtra lists them, in the
// settings' order among the other extra tiles, each opening its Windows Settings page.
import { describe, expect, it } from "vitest";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { mount_quick_grid } from "./quick_grid";
import { mount_quick_keyboard } from "./quick_keyboard";
import { mount_quick_links } from "./quick_links";

const STATE = { wifi: true, wifi_text: "Home", bt: true, net: null, light: true, sound: null };

describe("the quick-settings tiles that open Settings", () => {
  it("follow quickExtra, sit in the settings' order and open their pages", async () => {
    const host = new FakeHost();
    host.answers.set("quick_state", STATE);
    host.answers.set("quick_bin", null);
    host.answers.set("touch_count", 0);
    host.answers.set("energy_saver", false);
    host.answers.set("hotspot_state", null);
    host.answers.set("launch", null);
    const page = fresh_page({}, { quickExtra: ["night"] });
    let closed = 0;
    page.close_panel = () => void closed++;
    const grid = mount_quick_grid(page);
    mount_quick_keyboard(page, grid);
    mount_quick_links(page, grid);
    page.render();
    await settle();
    const shown = () =>
      [...grid.el.querySelectorAll<HTMLElement>(".qtile")]
        .filter((t) => !t.hidden)
        .map((t) => t.querySelector(".qname")?.textContent);
    expect(shown()).toContain("Night light");
    expect(shown()).not.toContain("Cast");

    page.config = { quickExtra: ["hotspot", "cast", "saver", "access", "night", "keyboard"] };
    page.render();
    await settle();
    expect(shown().slice(-6)).toEqual([
      "Mobile hotspot",
      "Cast",
      "Energy saver",
      "Accessibility",
      "Night light",
      "Touch keyboard",
    ]);

    for (const [cls, target] of [
      ["q-cast", "ms-settings:display"],
      ["q-access", "ms-settings:easeofaccess"],
      ["q-night", "ms-settings:nightlight"],
    ]) {
      grid.el.querySelector<HTMLButtonElement>(`.${cls}`)!.click();
      await settle();
      expect(host.args_of("launch").at(-1), cls).toEqual({ path: target });
    }
    expect(closed).toBe(3);
  });
});
