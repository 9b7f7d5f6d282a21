import { describe, expect, it } from "vitest";
import { mount_quick_timer } from "./quick_timer";
import { fake_vask } from "./test_context";

describe("the quick timer", () => {
  it("counts down on the closed face from a chosen length, then says it is done and chimes; the dock is told", async () => {
    const v = fake_vask();
    const body = document.createElement("div");
    const face = document.createElement("span");
    const told: Array<[string, unknown]> = [];
    const timer = mount_quick_timer(v.ctx, body, face, { set: (part, value) => void told.push([part, value]) });
    const started = v.ctx.now();
    timer.toggle();
    expect(body.querySelector<HTMLElement>(".tpick")?.hidden).toBe(false);
    body.querySelector<HTMLButtonElement>(".tchoice")?.click();
    expect(body.querySelector<HTMLElement>(".tpick")?.hidden).toBe(true);
    expect(face.querySelector<HTMLElement>(".ttimer")?.hidden).toBe(false);
    expect(face.textContent).toBe("5:00");
    await v.advance(61_000);
    expect(face.textContent).toBe("3:59");
    await v.advance(240_000);
    expect(face.textContent).toBe("Timer done");
    expect(v.names()).toContain("chime");
    expect(told).toEqual([
      ["timer", { end: started + 300_000 }],
      ["timer", null],
    ]);
    await v.advance(6000);
    expect(face.querySelector<HTMLElement>(".ttimer")?.hidden).toBe(true);
  });

  it("refuses a typed length outside 1 to 180", () => {
    const v = fake_vask();
    const body = document.createElement("div");
    mount_quick_timer(v.ctx, body, document.createElement("span"));
    const len = body.querySelector<HTMLInputElement>(".tlen")!;
    len.value = "181";
    body.querySelector<HTMLButtonElement>(".tgo")?.click();
    expect(len.getAttribute("aria-invalid")).toBe("true");
  });
});
