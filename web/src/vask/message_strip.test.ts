import { beforeEach, describe, expect, it } from "vitest";
import { make_message } from "../shared/models/messages";
import { mount_message_strip } from "./message_strip";
import { fake_vask } from "./test_context";

function parts() {
  const p = {
    tinfo: document.createElement("span"),
    tmsg: document.createElement("span"),
    tside: document.createElement("span"),
    bell: document.createElement("span"),
  };
  p.bell.hidden = true;
  return p;
}

describe("the message strip", () => {
  beforeEach(() => localStorage.clear());

  it("shows a message in place of the closed items with its action, runs it, and lights the bell", async () => {
    const v = fake_vask();
    const p = parts();
    const strip = mount_message_strip(v.ctx, p);
    let opened = 0;
    strip.post(make_message("toast", { id: "toast|a", text: "Mail: Hello", action: "Open" }), () => opened++);
    expect([p.tmsg.hidden, p.tinfo.hidden, p.tmsg.textContent]).toEqual([false, true, "Mail: Hello"]);
    const act = p.tside.querySelector<HTMLButtonElement>(".tact")!;
    expect([act.hidden, act.textContent]).toEqual([false, "Open"]);
    expect(p.bell.hidden).toBe(false);
    act.click();
    expect(opened).toBe(1);
    expect([p.tmsg.hidden, p.tinfo.hidden, act.hidden]).toEqual([true, false, true]);
  });

  it("ends a message after its time and holds other apps' messages back while quiet", async () => {
    const v = fake_vask();
    const p = parts();
    const strip = mount_message_strip(v.ctx, p);
    strip.post(make_message("device", { id: "d1", text: "Headphones connected" }));
    expect(p.tmsg.textContent).toBe("Headphones connected");
    await v.advance(8000);
    expect(p.tmsg.hidden).toBe(true);
    strip.set_quiet(true);
    strip.post(make_message("toast", { id: "toast|b", text: "Chat: Hi", action: "Open" }));
    expect(p.tmsg.hidden).toBe(true);
    strip.set_quiet(false);
    expect(p.tmsg.textContent).toBe("Chat: Hi");
  });

  it("says when an app did not open and shows the dock's error notes", () => {
    const v = fake_vask();
    const p = parts();
    mount_message_strip(v.ctx, p);
    v.emit("launch-failed", "Notes");
    expect(p.tmsg.textContent).toBe("Notes did not open.");
    expect(p.bell.hidden).toBe(true);
  });

  it("keeps which messages were seen across a restart of the page, in the main vask only", async () => {
    const first = fake_vask();
    const p1 = parts();
    mount_message_strip(first.ctx, p1).post(make_message("device", { id: "d|seen", text: "Headphones connected" }));
    expect(p1.tmsg.textContent).toBe("Headphones connected");

    const again = parts();
    mount_message_strip(fake_vask().ctx, again).post(
      make_message("device", { id: "d|seen", text: "Headphones connected" }),
    );
    expect(again.tmsg.textContent).toBe("");

    // The designer's preview neither reads nor writes what the main vask keeps.
    const preview = parts();
    mount_message_strip(fake_vask({ main: false }).ctx, preview).post(
      make_message("device", { id: "d|seen", text: "Headphones connected" }),
    );
    expect(preview.tmsg.textContent).toBe("Headphones connected");
  });

  it("keeps wall-clock times, so the hourly limit and the week of seen ids outlive the page's clock", () => {
    const v = fake_vask();
    mount_message_strip(v.ctx, parts()).post(make_message("device", { id: "d|wall", text: "Mouse connected" }));
    const kept = JSON.parse(localStorage.getItem("vm.msgs") ?? "{}") as {
      seen: Record<string, number>;
      counted: number[];
    };
    const wall = Date.now();
    expect(Math.abs(kept.seen["d|wall"]! - wall)).toBeLessThan(60_000);
    expect(kept.counted.every((t) => Math.abs(t - wall) < 60_000)).toBe(true);
  });

  it("starts afresh from damaged kept state", () => {
    localStorage.setItem("vm.msgs", "{not json");
    const p = parts();
    mount_message_strip(fake_vask().ctx, p).post(make_message("device", { id: "d2", text: "Mouse connected" }));
    expect(p.tmsg.textContent).toBe("Mouse connected");
  });

  it("shows the app's picture beside a notification", async () => {
    const v = fake_vask();
    v.answer("icon", new Uint8Array([137, 80]).buffer);
    const p = parts();
    mount_message_strip(v.ctx, p).post(
      make_message("toast", { id: "toast|c", text: "Mail: Hi", action: "Open", icon: "C:\\Mail\\mail.exe" }),
    );
    await v.settle();
    const pic = p.tmsg.querySelector("img");
    expect([pic?.hidden, /^(blob|data):/.test(pic?.getAttribute("src") ?? "")]).toEqual([false, true]);
    expect(v.calls.filter((c) => c[0] === "icon").map((c) => c[1])).toEqual([{ path: "C:\\Mail\\mail.exe" }]);
  });
});
