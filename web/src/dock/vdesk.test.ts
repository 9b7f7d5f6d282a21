// The desktop buttons: one per desktop while `vdesk` is on, the current one marked, labels as
// the user hears them, a click stepping to another desktop, a null state hiding them.
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { desktop_label, read_desktops, mount_vdesk } from "./vdesk";

afterEach(() => vi.useRealTimers());

describe("virtual desktops", () => {
  it.each([
    [
      { count: 3, current: 1, names: ["", "Work", ""] },
      { count: 3, current: 1, names: ["", "Work", ""] },
    ],
    [
      { count: 2, current: 7, names: [] },
      { count: 2, current: 1, names: [] },
    ],
    [{ count: 0, current: 0, names: [] }, null],
    [null, null],
    [false, null],
  ])("reads %j", (v, want) => expect(read_desktops(v)).toEqual(want));

  it("labels each desktop", () => {
    const s = { count: 3, current: 1, names: ["", "Work", ""] };
    expect([0, 1, 2].map((i) => desktop_label(s, i))).toEqual([
      "Virtual desktop 1 of 3. Click to switch to it",
      "Virtual desktop 2 of 3, Work, you are here",
      "Virtual desktop 3 of 3. Click to switch to it",
    ]);
  });

  it("draws the buttons, steps to a desktop and reads again, polls every 2,500 ms", async () => {
    const host = new FakeHost();
    host.answers.set("vdesk_state", { count: 3, current: 0, names: [] });
    host.answers.set("vdesk_step", null);
    const page = fresh_page({}, { vdesk: true });
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout"] });
    mount_vdesk(page);
    page.render();
    await settle();
    const desks = () => [...page.el.lead.querySelectorAll<HTMLButtonElement>(".desk")];
    expect(desks().map((b) => b.textContent)).toEqual(["1", "2", "3"]);
    expect(desks()[0]!.classList.contains("current")).toBe(true);
    desks()[2]!.click();
    await settle();
    expect(host.args_of("vdesk_step")).toEqual([{ right: true, steps: 2 }]);
    // Read again 400 ms after the step.
    const before = host.args_of("vdesk_state").length;
    vi.advanceTimersByTime(400);
    await settle();
    expect(host.args_of("vdesk_state").length).toBe(before + 1);

    const reads = host.args_of("vdesk_state").length;
    host.answers.set("vdesk_state", null);
    vi.advanceTimersByTime(2500);
    await settle();
    expect(host.args_of("vdesk_state").length).toBe(reads + 1);
    expect(page.el.lead.querySelector(".vdesk")).toBeNull();

    page.config = {};
    page.render();
    vi.advanceTimersByTime(10_000);
    await settle();
    expect(host.args_of("vdesk_state").length).toBe(reads + 1);
  });
});
