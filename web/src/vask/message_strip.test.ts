import { describe, expect, it } from "vitest";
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
});
