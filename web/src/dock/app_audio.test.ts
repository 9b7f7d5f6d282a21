// Per-app volume: a ring on the buttons of apps that made sound, the wheel and Alt+Up/Down
// changing the volume one call at a time, the new percent shown.
import { describe, expect, it } from "vitest";
import { mount_app_audio, stepped, wheel_steps } from "./app_audio";
import { mount_app_buttons } from "./app_buttons";
import { FakeHost, fresh_page, settle } from "./fake_host";

const firefox = { name: "Firefox", path: "C:\\Firefox.lnk", exe: "C:\\Program Files\\Firefox\\firefox.exe" };

describe("per-app volume", () => {
  it.each([
    [-100, false, 1],
    [-40, false, 1],
    [-20, false, 0.2],
    [250, false, -3],
    [-1, true, 1],
    [-0.5, true, 1 / 6],
  ])("a wheel delta of %d (lines %s) is %d steps", (dy, lines, steps) =>
    expect(wheel_steps(dy, lines)).toBeCloseTo(steps),
  );

  it.each([
    [0.5, 1, 0.52],
    [0.99, 2, 1],
    [0.01, -3, 0],
  ])("%d with %d steps gives %d", (v, s, want) => expect(stepped(v, s)).toBe(want));

  it("rings the audible app and sends one volume at a time", async () => {
    const host = new FakeHost();
    host.answers.set("tiles_audio", [
      { key: "c:\\other\\firefox.exe", exe: "C:\\Other\\FIREFOX.EXE", volume: 0.5, muted: false },
    ]);
    host.answers.set("mixer_volume", () => null);
    const page = fresh_page({}, { main: [firefox] });
    const buttons = mount_app_buttons(page);
    mount_app_audio(page, buttons.row);
    page.render();
    await settle();
    const btn = buttons.row.list()[0]!.el;
    expect(btn.querySelector<HTMLElement>(".vol-ring")?.dataset.volume).toBe("50");

    btn.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowUp", altKey: true, bubbles: true }));
    btn.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true, cancelable: true }));
    btn.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true, cancelable: true }));
    expect(btn.querySelector(".vol-pct")?.textContent).toBe("56%");
    await settle();
    // The first call, then only the newest value that waited.
    expect(host.args_of("mixer_volume")).toEqual([
      { key: "c:\\other\\firefox.exe", volume: 0.52 },
      { key: "c:\\other\\firefox.exe", volume: 0.56 },
    ]);

    host.fire("app-audio", []);
    expect(btn.querySelector(".vol-ring")).toBeNull();
  });
});
