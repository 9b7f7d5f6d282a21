// The touch keyboard tile: shown only with "keyboard" in `quickExtra`, it hides the panel and
// toggles the keyboard, and opens the typing settings when that fails or on a right-click.
import { describe, expect, it } from "vitest";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { mount_quick_grid } from "./quick_grid";
import { mount_quick_keyboard } from "./quick_keyboard";

const STATE = { wifi: true, wifi_text: "Home", bt: true, net: null, light: true, sound: null };

async function mount(answer: unknown, extra: string[] = ["keyboard"]) {
  const host = new FakeHost();
  host.answers.set("quick_state", STATE);
  host.answers.set("quick_bin", null);
  host.answers.set("touch_count", 0);
  host.answers.set("launch", null);
  host.answers.set("touch_keyboard", answer);
  const page = fresh_page({}, { quickExtra: extra });
  let closed = 0;
  page.close_panel = () => void closed++;
  const tile = mount_quick_keyboard(page, mount_quick_grid(page));
  await settle();
  return { host, page, tile, closed: () => closed };
}

describe("the touch keyboard tile", () => {
  it("is shown only while quickExtra lists it", async () => {
    const { page, tile } = await mount(true, ["saver"]);
    expect(tile.hidden).toBe(true);
    page.config = { quickExtra: ["keyboard"] };
    page.render();
    expect(tile.hidden).toBe(false);
    expect(tile.textContent).toBe("Touch keyboardShow or hide");
    expect(tile.title).toBe("The on-screen keyboard. Right-click for typing settings");
  });

  it.each([
    [true, []],
    [false, [{ path: "ms-settings:typing" }]],
  ])("hides the panel and toggles (answer %s)", async (answer, launched) => {
    const { host, tile, closed } = await mount(answer);
    tile.click();
    await settle();
    expect(closed()).toBe(1);
    expect(host.args_of("touch_keyboard")).toHaveLength(1);
    expect(host.args_of("launch")).toEqual(launched);
  });

  it("opens the typing settings on a right-click", async () => {
    const { host, tile } = await mount(true);
    tile.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    await settle();
    expect(host.args_of("launch")).toEqual([{ path: "ms-settings:typing" }]);
    expect(host.args_of("touch_keyboard")).toHaveLength(0);
  });
});
