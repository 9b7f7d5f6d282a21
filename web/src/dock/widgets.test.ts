// The dock's widgets: Now playing and Battery as the design puts them on the dock, and the main
// dock asking for the live feed while a media widget shows.
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { mount_widgets } from "./widgets";

afterEach(() => vi.useRealTimers());

describe("dock widgets", () => {
  it("shows now playing and the battery and asks for the feed while media shows", async () => {
    const host = new FakeHost();
    host.answers.set("media_state", { title: "Blue", artist: "Ana", app: "Player", playing: true });
    host.answers.set("battery", { percent: 64, charging: true });
    host.answers.set("dock_feed", null);
    host.answers.set("media_control", true);
    const page = fresh_page({}, { dockTemplate: "media", dockExtra: ["battery"] });
    mount_widgets(page);
    page.render();
    await settle();
    const trail = page.el.trail;
    expect(trail.querySelector(".np-title")?.textContent).toBe("Blue");
    expect(trail.querySelector(".np-artist")?.textContent).toBe("Ana");
    expect(trail.querySelector(".battery")?.textContent).toBe("Charging · 64%");
    trail.querySelector<HTMLButtonElement>(".np-play")!.click();

    host.fire("battery", null);
    expect(trail.querySelector(".battery")).toBeNull();
    page.config = { dockTemplate: "apps" };
    page.render();
    await settle();
    expect(trail.querySelector(".media")).toBeNull();
    expect(host.args_of("dock_feed")).toEqual([{ on: true }, { on: false }]);
    expect(host.args_of("media_control")).toEqual([{ action: "playPause" }]);
  });

  it("draws Next meeting and Weather from the vask's data, says hello to the vask, and shows the meeting as live once it starts", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    vi.setSystemTime(new Date(2026, 11, 14, 10, 20));
    const host = new FakeHost();
    for (const c of ["media_state", "battery", "dock_feed", "open_url"]) host.answers.set(c, null);
    const page = fresh_page({}, { dockTemplate: "balanced", dockExtra: ["weather"], clock24: true });
    mount_widgets(page);
    page.render();
    await settle();
    const trail = page.el.trail;
    // Nothing of the vask's yet: the dock asked the main vask for its data.
    expect(trail.querySelector(".meeting")).toBeNull();
    expect(host.args_of("__emit")).toContainEqual({ event: "widgets-hello", target: "top", payload: null });

    const start = new Date(2026, 11, 14, 10, 30).getTime() / 1000;
    host.fire(
      "widgets",
      {
        cal: { on: true, ev: { title: "Standup", start, end: start + 1800, url: "https://meet.test/x" } },
        wx: { icon: "rain", temp: 20.4, words: "Rain", city: "Porto", units: "imperial" },
      },
      "bar",
    );
    const text = (s: string) => trail.querySelector(s)?.textContent;
    expect([text(".mt-title"), text(".mt-when")]).toEqual(["Standup", "10:30 - 11:00"]);
    expect(text(".weather")).toBe("☂69°");
    expect(trail.querySelector(".weather")?.getAttribute("aria-label")).toBe("Weather: Rain, 69°F, Porto");
    const join = trail.querySelector<HTMLButtonElement>(".mt-join")!;
    expect([join.hidden, join.classList.contains("live")]).toEqual([false, false]);
    vi.advanceTimersByTime(10 * 60_000 + 20);
    expect(text(".mt-when")).toBe("Now - 11:00");
    expect(join.classList.contains("live")).toBe(true);
    join.click();
    await settle();
    expect(host.args_of("open_url")).toEqual([{ url: "https://meet.test/x" }]);

    // No calendar; no reading (an unreadable part draws nothing).
    host.fire("widgets", { cal: { on: false, ev: null }, wx: { temp: "warm" } }, "bar");
    expect(text(".mt-title")).toBe("No calendar");
    expect(trail.querySelector(".weather")).toBeNull();
    expect(trail.querySelector<HTMLButtonElement>(".mt-join")!.hidden).toBe(true);
  });
});
