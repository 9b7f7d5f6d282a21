// The dock's widgets: Now playing and Battery as the design puts them on the dock, and the main
// dock asking for the live feed while a media widget shows.
import { describe, expect, it } from "vitest";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { mount_widgets } from "./widgets";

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
});
