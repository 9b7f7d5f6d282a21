// The dock's Timer widget: "No timer" until the vask tells of a running timer, then the minutes
// left, drawn again as they pass, and "No timer" again once it ended.
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { mount_timer_widget } from "./timer_widget";
import { mount_widgets } from "./widgets";

afterEach(() => vi.useRealTimers());

describe("the Timer widget", () => {
  it("shows the minutes left on the vask's timer while the design has it", async () => {
    const host = new FakeHost();
    host.answers.set("media_state", null);
    host.answers.set("battery", null);
    host.answers.set("dock_feed", null);
    const page = fresh_page({}, { dockExtra: ["timer"] });
    mount_timer_widget(mount_widgets(page));
    page.render();
    await settle();
    const widget = () => page.el.trail.querySelector<HTMLElement>(".widget.timer");
    expect([widget()?.textContent, widget()?.title]).toEqual(["No timer", "No timer running"]);

    vi.useFakeTimers({ now: 1_000_000 });
    host.fire("widgets", { cal: null, timer: { end: Date.now() + 25 * 60_000 } }, "bar");
    expect([widget()?.textContent, widget()?.title]).toEqual(["25 min", "Timer: 25 minutes left"]);
    // Each minute is drawn as it passes; under a minute left is still 1 minute, then it ended.
    for (const [step, text] of [
      [60_020, "24 min"],
      [23 * 60_000 + 1_000, "1 min"],
      [59_000, "No timer"],
    ] as const) {
      await vi.advanceTimersByTimeAsync(step);
      expect(widget()?.textContent).toBe(text);
    }
    // Data without a timer (or an unreadable one) is no timer.
    host.fire("widgets", { timer: { end: Date.now() + 120_000 } }, "bar");
    expect(widget()?.textContent).toBe("2 min");
    host.fire("widgets", { timer: { end: "soon" } }, "bar");
    expect(widget()?.textContent).toBe("No timer");

    page.config = { dockExtra: [] };
    page.render();
    expect(widget()).toBeNull();
  });
});
