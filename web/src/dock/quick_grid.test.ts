// The quick-settings grid: what its tiles say for a state, the radio and theme switches with
// their at-once display and the answer's redraw, the output and bin menus, and the touch offer.
import { describe, expect, it } from "vitest";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { mount_quick_grid, output_label, read_quick_state } from "./quick_grid";

const STATE = {
  wifi: true,
  wifi_text: "Home",
  bt: false,
  net: { name: "Home", wifi: true, bars: 3 },
  light: true,
  sound: "Speakers (Realtek Audio)",
};

function host_with(state: Record<string, unknown> = STATE, bin: unknown = "3 items, 1.0 GB"): FakeHost {
  const host = new FakeHost();
  host.answers.set("quick_state", state);
  host.answers.set("quick_bin", bin);
  host.answers.set("touch_count", 0);
  host.answers.set("log", null);
  host.answers.set("launch", null);
  return host;
}

const sysdark = (host: FakeHost) =>
  host
    .args_of("__emit")
    .filter((a) => a.event === "sysdark")
    .map((a) => (a.target === null ? a.payload : a));
const sub = (cls: string) => document.querySelector(`.${cls} .qsub`)!.textContent;
const tile = (cls: string) => document.querySelector<HTMLButtonElement>(`.${cls}`)!;

describe("the quick-settings grid", () => {
  it("draws every tile from the state and the bin", async () => {
    host_with();
    mount_quick_grid(fresh_page());
    await settle();
    expect(sub("q-wifi")).toBe("Home");
    expect(tile("q-wifi").getAttribute("aria-pressed")).toBe("true");
    expect(sub("q-bt")).toBe("Off");
    expect(sub("q-dark")).toBe("Off");
    expect(sub("q-sound")).toBe("Speakers");
    expect(tile("q-sound").title).toBe("Speakers (Realtek Audio). Click for the next output, right-click to pick one");
    expect(sub("q-bin")).toBe("3 items, 1.0 GB");
    expect(tile("q-bin").title).toBe("Click to open, right-click to empty");
    expect(tile("q-saver").hidden).toBe(true);
  });

  it("hides the sound and bin tiles while they have nothing, and a missing radio opens its settings", async () => {
    const host = host_with({ ...STATE, wifi: null, wifi_text: "Off", sound: null }, null);
    mount_quick_grid(fresh_page());
    await settle();
    expect(tile("q-sound").hidden).toBe(true);
    expect(tile("q-bin").hidden).toBe(true);
    expect(sub("q-wifi")).toBe("Unavailable");
    tile("q-wifi").click();
    await settle();
    expect(host.args_of("quick_radio")).toEqual([]);
    expect(host.args_of("launch")).toEqual([{ path: "ms-settings:network-status" }]);
  });

  it("shows a switched radio at once and redraws from the answer; a failure is logged and read again", async () => {
    const host = host_with();
    let answer: (args: Record<string, unknown>) => unknown = () => ({ ...STATE, wifi: false, wifi_text: "Off" });
    host.answers.set("quick_radio", (a: Record<string, unknown>) => answer(a));
    mount_quick_grid(fresh_page());
    await settle();
    tile("q-wifi").click();
    expect(sub("q-wifi")).toBe("Off");
    await settle();
    expect(host.args_of("quick_radio")).toEqual([{ kind: "wifi", on: false }]);
    expect(tile("q-wifi").getAttribute("aria-pressed")).toBe("false");

    answer = () => {
      throw "radio access denied";
    };
    const reads = host.args_of("quick_state").length;
    tile("q-bt").click();
    expect(sub("q-bt")).toBe("On");
    await settle();
    expect(host.args_of("log")).toContainEqual({ msg: "bar: radio radio access denied" });
    expect(host.args_of("quick_state").length).toBe(reads + 1);
  });

  it("flips the theme at once and keeps what the answer says", async () => {
    const host = host_with();
    host.answers.set("quick_theme", () => true);
    mount_quick_grid(fresh_page());
    await settle();
    tile("q-dark").click();
    expect(sub("q-dark")).toBe("On");
    await settle();
    expect(host.args_of("quick_theme")).toEqual([{ light: false }]);
    expect(sub("q-dark")).toBe("Off");
    expect(sysdark(host)).toEqual([]);
  });

  it("tells every window when the theme changes, by its tile or elsewhere, and only then", async () => {
    const host = host_with();
    host.answers.set("quick_theme", () => false);
    const grid = mount_quick_grid(fresh_page());
    await settle();
    expect(sysdark(host)).toEqual([]);
    tile("q-dark").click();
    await settle();
    expect(sysdark(host)).toEqual([true]);
    host.answers.set("quick_state", { ...STATE, light: false });
    await grid.refresh();
    expect(sysdark(host)).toEqual([true]);
    host.answers.set("quick_state", STATE);
    await grid.refresh();
    expect(sysdark(host)).toEqual([true, false]);
    expect(sub("q-dark")).toBe("Off");
  });

  it("steps the output on a click and picks one from the menu, with Sound settings on failure", async () => {
    const host = host_with();
    host.answers.set("quick_sound_next", { ...STATE, sound: "Headset (BT)" });
    host.answers.set("quick_outputs", [
      { id: "{a}", name: "Speakers & Co", current: true, kind: "speakers" },
      { id: "{b}", name: "", current: false, kind: "headset" },
    ]);
    let shown: Array<{ text: string; id?: number }> = [];
    host.answers.set("menu_popup", (a: Record<string, unknown>) => {
      shown = a.items as typeof shown;
      return shown[1]!.id;
    });
    host.answers.set("quick_sound_set", () => {
      throw "IPolicyConfig failed";
    });
    mount_quick_grid(fresh_page());
    await settle();
    tile("q-sound").click();
    await settle();
    expect(sub("q-sound")).toBe("Headset");
    tile("q-sound").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
    await settle();
    expect(shown.map((i) => i.text)).toEqual(["✓ Speakers && Co", "Output", "-", "Sound settings…"]);
    expect(host.args_of("quick_sound_set")).toEqual([{ id: "{b}" }]);
    expect(host.args_of("launch")).toEqual([{ path: "ms-settings:sound" }]);
  });

  it("empties the bin from its menu, and an empty bin offers only to open it", async () => {
    const host = host_with();
    host.answers.set("quick_bin_empty", "Empty");
    let texts: string[] = [];
    host.answers.set("menu_popup", (a: Record<string, unknown>) => {
      const items = a.items as Array<{ text: string; id?: number }>;
      texts = items.map((i) => i.text);
      return items[items.length - 1]!.id;
    });
    mount_quick_grid(fresh_page());
    await settle();
    tile("q-bin").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
    await settle();
    expect(texts).toEqual(["Open Recycle Bin", "Empty Recycle Bin"]);
    expect(sub("q-bin")).toBe("Empty");
    expect(tile("q-bin").title).toBe("Click to open");
    tile("q-bin").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
    await settle();
    expect(texts).toEqual(["Open Recycle Bin"]);
  });

  it("shows the brightness slider only with a reading and sends every movement", async () => {
    const host = host_with();
    host.answers.set("quick_brightness", 37);
    host.answers.set("quick_set_brightness", null);
    mount_quick_grid(fresh_page());
    await settle();
    const slider = document.querySelector<HTMLElement>(".q-bright")!;
    const range = slider.querySelector("input")!;
    expect(slider.hidden).toBe(false);
    expect(range.value).toBe("37");
    for (const v of ["40", "45"]) {
      range.value = v;
      range.dispatchEvent(new Event("input"));
    }
    await settle();
    expect(host.args_of("quick_set_brightness")).toEqual([{ v: 40 }, { v: 45 }]);

    host_with().answers.set("quick_brightness", null);
    mount_quick_grid(fresh_page());
    await settle();
    expect(document.querySelector<HTMLElement>(".q-bright")!.hidden).toBe(true);
  });

  it.each([
    [{ cap: "ok", state: "on", clients: 2, max: 8, err: null }, "On, 2 devices", "Right-click for hotspot settings"],
    [{ cap: "ok", state: "on", clients: 1, max: 8, err: null }, "On, 1 device", "Right-click for hotspot settings"],
    [{ cap: "ok", state: "busy", clients: 0, max: 8, err: null }, "Switching…", "Right-click for hotspot settings"],
    [
      { cap: "ok", state: "on", clients: 0, max: 8, err: "denied" },
      "Not switched",
      "Windows did not let Larkspan switch the hotspot. Right-click for hotspot settings.",
    ],
    [{ cap: "offline", state: "off", clients: 0, max: 0, err: null }, "", "Right-click for hotspot settings"],
  ])("draws the hotspot %j", async (answer, text, tip) => {
    const host = host_with();
    host.answers.set("hotspot_state", answer);
    mount_quick_grid(fresh_page({}, { quickExtra: ["hotspot"] }));
    await settle();
    expect(tile("q-hotspot").hidden).toBe(false);
    expect(sub("q-hotspot")).toBe(text);
    expect(tile("q-hotspot").title).toBe(tip);
  });

  it("switches the hotspot, restores it after a rejected call, and opens settings without a switch", async () => {
    const host = host_with();
    host.answers.set("hotspot_state", { cap: "ok", state: "off", clients: 0, max: 8, err: null });
    let answer: () => unknown = () => ({ cap: "ok", state: "on", clients: 0, max: 8, err: null });
    host.answers.set("hotspot_set", () => answer());
    mount_quick_grid(fresh_page({}, { quickExtra: ["hotspot"] }));
    await settle();
    tile("q-hotspot").click();
    expect(sub("q-hotspot")).toBe("Switching…");
    await settle();
    expect(host.args_of("hotspot_set")).toEqual([{ on: true }]);
    expect(sub("q-hotspot")).toBe("On");
    answer = () => {
      throw "COM thread unavailable";
    };
    tile("q-hotspot").click();
    await settle();
    expect(sub("q-hotspot")).toBe("On");
    host.answers.set("hotspot_state", { cap: "policy", state: "off", clients: 0, max: 0, err: null });
    host.answers.set("launch", null);
    tile("q-hotspot").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
    await settle();
    expect(host.args_of("launch")).toEqual([{ path: "ms-settings:network-mobilehotspot" }]);
  });

  it("shows the energy saver when quickExtra lists it", async () => {
    const host = host_with();
    host.answers.set("energy_saver", true);
    mount_quick_grid(fresh_page({}, { quickExtra: ["saver"] }));
    await settle();
    expect(tile("q-saver").hidden).toBe(false);
    expect(sub("q-saver")).toBe("On");
    tile("q-saver").click();
    await settle();
    expect(host.args_of("launch")).toEqual([{ path: "ms-settings:batterysaver" }]);
  });

  it("offers Touch once for a touch screen and stores both keys", async () => {
    const host = host_with();
    host.answers.set("touch_count", 10);
    host.answers.set("save_config", null);
    const page = fresh_page();
    mount_quick_grid(page);
    await settle();
    const offer = document.querySelector<HTMLButtonElement>(".q-touch")!;
    expect(offer.hidden).toBe(false);
    offer.click();
    await settle();
    expect(offer.hidden).toBe(true);
    expect(page.config.touch).toBe(true);
    expect(page.config.touchAsked).toBe(true);

    host_with().answers.set("touch_count", 10);
    mount_quick_grid(fresh_page({}, { touchAsked: true }));
    await settle();
    expect(document.querySelector<HTMLButtonElement>(".q-touch")!.hidden).toBe(true);
  });

  it("reads states and names with a type check", () => {
    expect(read_quick_state("x")).toBeNull();
    expect(read_quick_state({ wifi: "yes", bt: 1 })).toMatchObject({ wifi: null, bt: null, light: true, sound: null });
    expect(output_label("Speakers (Realtek Audio)")).toBe("Speakers");
    expect(output_label("(Only brackets)")).toBe("(Only brackets)");
    expect(output_label("Dock")).toBe("Dock");
  });
});
