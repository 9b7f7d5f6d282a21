// The dock's Keyboard layout widget: shown while the design has it and there are two layouts or
// more, its label, a click that switches and reads again 350 ms later, a layout pushed by the
// `kblayout` event, and the settings on a right-click.
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { REREAD_MS, mount_lang_chip } from "./lang_chip";
import { mount_widgets } from "./widgets";

function mount(host: FakeHost, config: Record<string, unknown> = { dockExtra: ["lang"] }) {
  host.answers.set("media_state", null);
  host.answers.set("battery", null);
  host.answers.set("dock_feed", null);
  const page = fresh_page({}, config);
  mount_lang_chip(page, mount_widgets(page));
  page.render();
  return page;
}

afterEach(() => vi.useRealTimers());

describe("the Keyboard layout widget", () => {
  it("is shown only with two layouts or more, and only while the design has it", async () => {
    const host = new FakeHost();
    host.answers.set("kb_layout", { short: "ENG", name: "English (United States)", count: 1 });
    const page = mount(host);
    await settle();
    expect(page.el.trail.querySelector(".widget.lang")).toBeNull();
    host.fire("kblayout", { short: "DEU", name: "", count: 2 }, "bar");
    await settle();
    const chip = page.el.trail.querySelector<HTMLButtonElement>(".widget.lang")!;
    expect(chip.textContent).toBe("DEU");
    expect(chip.getAttribute("aria-label")).toBe("Keyboard layout: DEU. Click to switch.");

    page.config = { dockExtra: [] };
    page.render();
    expect(page.el.trail.querySelector(".widget.lang")).toBeNull();
    const without = mount(new FakeHost(), {});
    await settle();
    expect(without.el.trail.querySelector(".widget.lang")).toBeNull();
  });

  it("switches the layout of the window being typed into and shows the next one", async () => {
    const host = new FakeHost();
    let layout = { short: "ENG", name: "English (United States)", count: 2 };
    host.answers.set("kb_layout", () => layout);
    host.answers.set("kb_next", () => {
      layout = { short: "DEU", name: "German (Germany)", count: 2 };
      return true;
    });
    host.answers.set("launch", null);
    const page = mount(host);
    await settle();
    const chip = page.el.trail.querySelector<HTMLButtonElement>(".widget.lang")!;
    expect(chip.getAttribute("aria-label")).toBe("Keyboard layout: English (United States). Click to switch.");
    vi.useFakeTimers();
    chip.click();
    await vi.advanceTimersByTimeAsync(REREAD_MS);
    vi.useRealTimers();
    await settle();
    expect(host.args_of("kb_next")).toHaveLength(1);
    expect(chip.textContent).toBe("DEU");
    chip.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
    await settle();
    expect(host.args_of("launch")).toEqual([{ path: "ms-settings:keyboard" }]);
  });
});
