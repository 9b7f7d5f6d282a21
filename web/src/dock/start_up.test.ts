// The start: a first configuration from the taskbar's pins with the Settings pin seeded, nothing
// saved over a configuration that cannot be read, and the main dock alone switching the
// taskbar and the vask.
import { describe, expect, it } from "vitest";
import { mount_app_buttons } from "./app_buttons";
import { FakeHost, fresh_page, settle } from "./fake_host";
import type { DockPage } from "./page";
import { mount_start_up } from "./start_up";

const firefox = { name: "Firefox", path: "C:\\pins\\Firefox.lnk", exe: "C:\\Firefox\\firefox.exe" };

function host_with(load: unknown): FakeHost {
  const host = new FakeHost();
  if (load !== "fails") host.answers.set("load_config", load);
  for (const c of [
    "save_config",
    "set_prefs",
    "set_taskbar_hidden",
    "set_top_bar",
    "watch_flash",
    "log",
    "status_flag",
  ])
    host.answers.set(c, null);
  host.answers.set("taskbar_pins", [firefox]);
  host.answers.set("windows_list", { windows: [], active: 0 });
  host.answers.set("hotkey_state", [{ action: "search", got: "Win+S" }]);
  return host;
}

async function start(host: FakeHost, kind = {}, made = (_page: DockPage) => {}) {
  const page = fresh_page(kind);
  page.started = false;
  made(page);
  await mount_start_up(page, mount_app_buttons(page)).start();
  await settle();
  // The window list drawn too: no redraw of this page is left to come during the next case.
  await page.rendered();
  return page;
}

describe("the dock's start", () => {
  it("writes a first configuration from the taskbar's pins and seeds the Settings pin", async () => {
    const host = host_with(null);
    const page = await start(host);
    const names = (page.config.main as Array<{ name: string }>).map((a) => a.name);
    expect(names).toEqual(["Firefox", "Settings"]);
    expect(host.args_of("save_config").length).toBeGreaterThan(0);
    expect(host.args_of("set_taskbar_hidden")).toEqual([{ hide: true }]);
    expect(host.args_of("set_top_bar")).toEqual([{ on: true }]);
    expect(page.el.search.title).toBe("Search (Win+S)");
    expect([...page.el.apps.querySelectorAll("button.app")].map((b) => (b as HTMLElement).title)).toEqual([
      "Firefox",
      "Settings",
    ]);
  });

  it("asks the taskbar's pins beside the configuration, once, for a first configuration", async () => {
    const host = host_with(null);
    let pins_asked_before_answer = false;
    host.answers.set("load_config", () => {
      pins_asked_before_answer = host.args_of("taskbar_pins").length === 1;
      return null;
    });
    await start(host);
    expect(pins_asked_before_answer).toBe(true);
    expect(host.args_of("taskbar_pins")).toHaveLength(1);
  });

  it("draws the dock without waiting for the taskbar and vask switches to answer", async () => {
    const host = host_with({ main: [firefox], seededSettings: true });
    let page: DockPage | undefined;
    const drawn_at_answer: number[] = [];
    for (const c of ["set_taskbar_hidden", "set_top_bar"])
      host.answers.set(c, () => {
        drawn_at_answer.push(page?.el.apps.querySelectorAll("button.app").length ?? -1);
        return null;
      });
    await start(host, {}, (p) => (page = p));
    expect(drawn_at_answer).toEqual([1, 1]);
  });

  it("saves nothing when the configuration cannot be read", async () => {
    const host = host_with("fails");
    await start(host);
    expect(host.args_of("save_config")).toEqual([]);
  });

  it("an extra dock switches neither the taskbar nor the vask and applies config events", async () => {
    const host = host_with({ main: [firefox], seededSettings: true });
    const page = await start(host, { main_dock: false, label: "bar-2" });
    expect(host.args_of("set_taskbar_hidden")).toEqual([]);
    expect(host.args_of("set_top_bar")).toEqual([]);
    host.fire("config", { main: [], secondary: [] });
    expect(page.el.apps.querySelectorAll("button.app")).toHaveLength(0);
  });
});
