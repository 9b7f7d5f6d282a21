// The paired devices under the grid: rows with level and connection, the status lines, and the
// Settings page every row and the add button open.
import { describe, expect, it } from "vitest";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { device_label, mount_quick_bt } from "./quick_bt";
import { mount_quick_grid } from "./quick_grid";

const STATE = { wifi: true, wifi_text: "Home", bt: true, net: null, light: true, sound: null };

async function open(answer: unknown) {
  const host = new FakeHost();
  host.answers.set("quick_state", STATE);
  host.answers.set("quick_bin", null);
  host.answers.set("touch_count", 0);
  host.answers.set("launch", null);
  host.answers.set("bt_list", answer);
  const page = fresh_page();
  mount_quick_bt(page, mount_quick_grid(page));
  await settle();
  document.querySelector<HTMLButtonElement>(".q-devs-toggle")!.click();
  await settle();
  return host;
}

describe("the paired devices", () => {
  it("lists each device with its level and connection", async () => {
    const host = await open({
      status: "ok",
      devs: [
        { name: "Headset", connected: true, battery: 15 },
        { name: "Keyboard", connected: false, battery: null },
      ],
    });
    const rows = [...document.querySelectorAll<HTMLButtonElement>(".qdev")];
    expect(rows.map((r) => r.getAttribute("aria-label"))).toEqual([
      "Headset, Connected, battery 15%. Opens Windows Settings",
      "Keyboard, Not connected. Opens Windows Settings to connect",
    ]);
    expect(rows.map((r) => r.querySelector(".qdev-level")!.textContent)).toEqual(["15%", ""]);
    rows[1]!.click();
    [...document.querySelectorAll<HTMLButtonElement>(".qdevs .qlink")][0]!.click();
    await settle();
    expect(host.args_of("launch")).toEqual([{ path: "ms-settings:bluetooth" }, { path: "ms-settings:bluetooth" }]);
  });

  it.each([
    ["none", "No Bluetooth adapter"],
    ["off", "Turn on Bluetooth to see devices"],
    ["error", "Devices could not be read"],
    ["ok", "No paired devices"],
  ])("says %s in one line", async (status, text) => {
    await open({ status, devs: [] });
    expect([...document.querySelectorAll(".qdevs .qnets-line")].map((l) => l.textContent)).toEqual([text]);
  });

  it("writes no level it does not know", () => {
    expect(device_label({ name: "Pen", connected: true, battery: null })).toBe(
      "Pen, Connected. Opens Windows Settings",
    );
  });
});
