import { describe, expect, it } from "vitest";
import { fake_vask } from "../test_context";
import { mount_mixer } from "./mixer";

const STATE = {
  device: "Speakers",
  apps: [
    { key: "c:\\apps\\player.exe", name: "Player", exe: "C:\\Apps\\Player.exe", volume: 0.5, muted: false },
    { key: "system", name: "System sounds", exe: "", volume: 1, muted: true },
  ],
};

describe("the mixer", () => {
  it("lists the apps with their pictures when it opens, polls every 2 s while shown, and shows the level", async () => {
    const v = fake_vask();
    v.answer("mixer_state", STATE);
    v.answer("icon", (a: Record<string, unknown>) =>
      a.path === "C:\\Apps\\Player.exe" ? new Uint8Array([1, 2]).buffer : new Error("no icon"),
    );
    v.answer("media_peak", 0.25);
    const card = document.createElement("section");
    const mixer = mount_mixer(v.ctx, card);
    mixer.show(true);
    await v.settle();
    const rows = [...card.querySelectorAll<HTMLElement>(".mrow")];
    expect(
      rows.map((r) => [r.querySelector(".mname")?.textContent, r.querySelector<HTMLInputElement>(".mvol")?.value]),
    ).toEqual([
      ["Player", "50"],
      ["System sounds", "100"],
    ]);
    expect(rows[1]?.querySelector(".mmute")?.getAttribute("aria-pressed")).toBe("true");
    expect(rows.map((r) => /^(blob|data):/.test(r.querySelector("img")?.getAttribute("src") ?? ""))).toEqual([
      true,
      false,
    ]);
    expect(card.querySelector<HTMLElement>(".mpeak span")?.style.width).toBe("25%");
    const polls = () => v.names().filter((n) => n === "mixer_state").length;
    await v.advance(2000);
    expect(polls()).toBe(2);
    mixer.show(false);
    await v.advance(10_000);
    expect(polls()).toBe(2);
  });

  it("says so when no app plays sound, and sends a row's volume and mute", async () => {
    const v = fake_vask();
    v.answer("mixer_state", STATE);
    const card = document.createElement("section");
    const mixer = mount_mixer(v.ctx, card);
    mixer.show(true);
    await v.settle();
    const slider = card.querySelector<HTMLInputElement>(".mvol")!;
    slider.value = "30";
    slider.dispatchEvent(new Event("input"));
    card.querySelector<HTMLButtonElement>(".mmute")?.click();
    await v.settle();
    expect(v.calls.filter((c) => c[0] === "mixer_volume").map((c) => c[1])).toEqual([
      { key: "c:\\apps\\player.exe", volume: 0.3 },
      { key: "c:\\apps\\player.exe", muted: true },
    ]);
    v.answer("mixer_state", { device: "", apps: [] });
    await v.advance(2000);
    expect(card.querySelector(".mrows")?.textContent).toBe("No apps are playing sound");
  });
});
