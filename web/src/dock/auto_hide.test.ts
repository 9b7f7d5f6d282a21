// Auto-hide: the dock goes away a second after the pointer left, tells native code whether it is
// shown (main dock only), and comes back with the pointer.
import { afterEach, describe, expect, it, vi } from "vitest";
import { mount_auto_hide } from "./auto_hide";
import { FakeHost, fresh_page, settle } from "./fake_host";

afterEach(() => vi.useRealTimers());

describe("auto-hide", () => {
  it.each([
    ["the main dock", true, [{ shown: false }, { shown: true }]],
    ["an extra dock", false, []],
  ])("%s goes away after 1000 ms outside and comes back with hit-in", async (_, main, told) => {
    const host = new FakeHost();
    host.answers.set("badges_shown", null);
    host.answers.set("preview_hide", null);
    const page = fresh_page({ main_dock: main, label: main ? "bar" : "bar-2" }, { autoHide: true });
    mount_auto_hide(page, () => null);
    vi.useFakeTimers();
    host.fire("hit-out", null, page.kind.label);
    vi.advanceTimersByTime(999);
    expect(page.away).toBe(false);
    vi.advanceTimersByTime(1);
    expect(page.away).toBe(true);
    vi.useRealTimers();
    host.fire("hit-in", null, page.kind.label);
    expect(page.away).toBe(false);
    await settle();
    expect(host.args_of("badges_shown")).toEqual(told);
  });

  it("stays while the panel is open or auto-hide is off", () => {
    new FakeHost();
    vi.useFakeTimers();
    const page = fresh_page({}, { autoHide: true });
    mount_auto_hide(page, () => null);
    page.panel_open = () => true;
    page.restart_hide_timer();
    vi.advanceTimersByTime(2000);
    expect(page.away).toBe(false);
    page.panel_open = () => false;
    page.config = {};
    page.restart_hide_timer();
    vi.advanceTimersByTime(2000);
    expect(page.away).toBe(false);
  });
});
