import { describe, expect, it } from "vitest";
import { ClosedItems } from "./closed_items";
import { capture_text, mount_mic } from "./mic";
import { fake_vask } from "./test_context";

describe("the microphone", () => {
  it("holds the capture message while an app uses the microphone, and mutes on a click", async () => {
    const v = fake_vask();
    v.answer("capture_use", [
      { kind: "camera", app: "WindowsCamera" },
      { kind: "mic", app: "Firefox" },
    ]);
    let rereads = 0;
    const mic = mount_mic(
      v.ctx,
      document.createElement("div"),
      new ClosedItems(document.createElement("span")),
      () => rereads++,
    );
    await v.settle();
    expect(v.held.get("capture")?.text).toBe("Mic in use: Firefox");
    v.emit("capture", []);
    expect(v.held.has("capture")).toBe(false);
    expect(mic.toggle.disabled).toBe(true);
    mic.set_muted(false);
    mic.toggle.click();
    await v.settle();
    expect(v.calls.find((c) => c[0] === "toggle_mute")?.[1]).toEqual({ mic: true });
    expect(rereads).toBe(1);
    mic.set_muted(true);
    expect(mic.toggle.getAttribute("aria-pressed")).toBe("true");
  });

  it.each([
    [[{ kind: "camera", app: "Cam" }], "Camera in use: Cam"],
    [[], ""],
  ])("%o reads %s", (list, text) => {
    expect(capture_text(list)).toBe(text);
  });
});
