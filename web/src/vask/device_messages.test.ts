// The device messages: "connected" for headphones and mice that come, the low-battery steps kept
// across pages in "vm.devlow", when the list is read, and the kinds switched off.
import { beforeEach, describe, expect, it } from "vitest";
import { mount_device_messages, message_name } from "./device_messages";
import { fake_vask, type FakeVask } from "./test_context";

const dev = (name: string, battery: number | null, connected = true) => ({ name, connected, battery });
let v: FakeVask;
let devs: ReturnType<typeof dev>[];

async function start(config: Record<string, unknown> = {}): Promise<void> {
  v = fake_vask({ config });
  v.answer("devbat_list", () => ({ status: "ok", devs }));
  mount_device_messages(v.ctx, localStorage);
  await v.settle();
}
async function change(next: ReturnType<typeof dev>[]): Promise<void> {
  devs = next;
  v.emit("devices-changed", null);
  await v.settle();
}
const texts = () => v.posted.map((m) => `${m.kind}: ${m.text}`);

beforeEach(() => {
  localStorage.clear();
  devs = [];
});

describe("device messages", () => {
  it("tells a headset that connects, with its level, but nothing at the first read", async () => {
    devs = [dev("Mouse", 80)];
    await start();
    expect(texts()).toEqual([]);
    await change([dev("Mouse", 80), dev("Headset", 15), dev("Keyboard K3", 50)]);
    expect(texts()).toEqual(["device: Headset connected · 15%"]);
    // Gone and back within 10 minutes: told once.
    await change([dev("Mouse", 80)]);
    await change([dev("Mouse", 80), dev("Headset", 15)]);
    expect(texts()).toHaveLength(1);
    const m = v.posted[0]!;
    expect(m.valid(0)).toBe(true);
    await change([]);
    expect(m.valid(0)).toBe(false);
  });

  it("tells a low battery once per step, re-armed at 30, and keeps what it told", async () => {
    devs = [dev("Headset", 25)];
    await start();
    for (const level of [20, 18, 10, 9, 29, 30, 19]) await change([dev("Headset", level)]);
    expect(texts()).toEqual(["devlow: Headset at 20%", "devlow: Headset at 10%", "devlow: Headset at 19%"]);
    expect(JSON.parse(localStorage.getItem("vm.devlow")!)).toEqual({ Headset: [20] });

    // A new page remembers: 15 % is not told again.
    devs = [dev("Headset", 15)];
    await start();
    expect(texts()).toEqual([]);
  });

  it("says only connected when a device comes low, and counts its step as told", async () => {
    await start();
    await change([dev("Mouse", 10)]);
    expect(texts()).toEqual(["device: Mouse connected · 10%"]);
    await change([dev("Mouse", 9)]);
    expect(texts()).toHaveLength(1);
  });

  it("reads at once and 10 s after a change, then every 5 minutes while a level is known", async () => {
    devs = [dev("Pen", null)];
    await start();
    const reads = () => v.names().filter((n) => n === "devbat_list").length;
    v.emit("devices-changed", null);
    await v.advance(10_000);
    expect(reads()).toBe(3);
    await v.advance(30 * 60_000);
    expect(reads()).toBe(3);
    await change([dev("Pen", 50)]);
    await v.advance(10_000 + 5 * 60_000);
    expect(reads()).toBe(6);
  });

  it("reads nothing while both kinds are off, and skips answers that are not ok", async () => {
    await start({ closedMsgs: { device: false, devlow: false } });
    await change([dev("Headset", 5)]);
    expect(v.names()).toEqual([]);

    devs = [];
    await start();
    v.answer("devbat_list", { status: "off", devs: [dev("Headset", 5)] });
    v.emit("devices-changed", null);
    await v.settle();
    expect(texts()).toEqual([]);
  });

  it.each([
    ["A name of twenty-two!!", "A name of twenty-two!!"],
    ["Someone's headphones Pro Max", "Someone's headphones…"],
  ])("cuts %s", (name, cut) => {
    expect(message_name(name)).toBe(cut);
  });
});
