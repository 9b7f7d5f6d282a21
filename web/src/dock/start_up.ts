// The dock's configuration and start: `load_config` (a fresh configuration from the taskbar's
// pins when there is none, which the main dock asks beside it; nothing saved when it cannot be read), the Settings pin seeded once,
// the taskbar and vask switched by the main dock (the first draw does not wait for their
// answers), the `config` and `prefs` events (ignored in the designer's preview, which hands its
// design whole), the taskbar's pins followed, the search button's shortcut, and the icon looks
// loaded after the first paint.

import { apply_look_config, call, listen, preview_hook } from "../shared/core";
import { apply_look } from "../shared/look";
import {
  type AppEntry,
  type Config,
  DEFAULT_LOOK,
  is_app_entry,
  normalise_config,
  sync_taskbar_pins,
} from "../shared/models/dock_entries";
import type { AppButtons } from "./app_buttons";
import { dock_edge } from "./geometry";
import type { DockPage } from "./page";
import { text_of } from "./page";
import { fresh_config, seed_settings } from "./shell_rules";

const SHORTCUT_AGAIN_MS = 4000;

export function mount_start_up(page: DockPage, buttons: AppButtons): { start(): Promise<void> } {
  const { search, root } = page.el;
  const { preview, main_dock } = page.kind;

  async function taskbar_pins(): Promise<AppEntry[] | null> {
    try {
      const pins = await call("taskbar_pins");
      return Array.isArray(pins) ? (pins.filter(is_app_entry) as AppEntry[]) : null;
    } catch {
      return null;
    }
  }

  // The taskbar's pins are followed only over a configuration that was read: one that could not
  // be read must not be saved over.
  let config_read = false;
  // The main dock's pins read at start, beside the configuration: a first configuration is built
  // from them without a second round trip, and the first follow uses them.
  let pins_at_start: Promise<AppEntry[] | null> | null = null;

  async function follow_taskbar_pins(): Promise<void> {
    if (!main_dock || !config_read) return;
    const early = pins_at_start;
    pins_at_start = null;
    const pins = await (early ?? taskbar_pins());
    if (pins) page.save(sync_taskbar_pins(page.config, pins));
  }

  function read_search_shortcut(): void {
    call("hotkey_state")
      .then((rows) => {
        const found = Array.isArray(rows)
          ? (rows as Array<{ action?: unknown; got?: unknown }>).find((r) => r?.action === "search")
          : undefined;
        search.title = typeof found?.got === "string" && found.got !== "" ? `Search (${found.got})` : "Search";
      })
      .catch(() => {});
  }

  function apply_prefs(prefs: unknown): void {
    if (preview || !prefs || typeof prefs !== "object" || Array.isArray(prefs)) return;
    const before = dock_edge(page.config);
    page.config = normalise_config({ ...page.config, ...(prefs as Config) });
    if ("hotkeys" in prefs) read_search_shortcut();
    if (dock_edge(page.config) !== before) {
      page.close_panel();
      call("preview_hide", { now: true }).catch(() => {});
    }
    if (page.config.autoHide !== true) page.come_back();
    page.render();
    page.restart_hide_timer();
  }

  // In the designer's preview the design being edited arrives whole with every change.
  preview_hook("apply", (cfg) => {
    if (!cfg || typeof cfg !== "object" || Array.isArray(cfg)) return;
    apply_look_config(cfg as Config, true);
    page.config = normalise_config(cfg);
    page.render();
  });

  /** The configuration at start: the stored one, or a fresh one from the taskbar's pins. */
  async function read_config(): Promise<void> {
    let stored: unknown;
    const loading = call("load_config");
    if (main_dock) pins_at_start = taskbar_pins();
    try {
      stored = await loading;
    } catch (e) {
      // Unreadable: the empty configuration, and nothing is saved over what is there.
      page.fail("load_config")(e);
      return;
    }
    config_read = true;
    if (stored === null) {
      page.config = normalise_config(fresh_config((await (pins_at_start ?? taskbar_pins())) ?? []));
      if (main_dock) {
        call("save_config", { cfg: page.config, full: page.config }).catch(page.fail("save"));
        call("set_prefs", { prefs: { ...DEFAULT_LOOK } }).catch(() => {});
      }
    } else {
      page.config = normalise_config(stored);
    }
    if (main_dock) {
      const seeded = seed_settings(page.config);
      if (seeded) page.save(normalise_config(seeded));
    }
  }

  /** The icon looks (pack pictures, restyles) are not needed for the first paint: loaded after it. */
  async function load_icon_looks(): Promise<void> {
    try {
      const [looks, pack] = await Promise.all([
        import("../shared/models/icon_looks"),
        import("../shared/models/icon_pack"),
      ]);
      const map = pack.pack_map();
      const pack_on = () => root.getAttribute("data-pack") !== "off";
      buttons.row.use_looks(
        (img, src, app) => void looks.show_icon(img, src, app),
        (app) => (pack_on() ? looks.pack_icon(map, app) : undefined),
      );
      const apps = buttons.row.list().map((b) => b.entry.app);
      const msg = `info: pack matches: ${looks.pack_coverage(map, apps)} of ${apps.length} apps`;
      call("log", { msg }).catch(() => {});
    } catch (e) {
      page.log(`icon looks: ${text_of(e)}`);
    }
  }

  async function start(): Promise<void> {
    // The look and the configuration are read side by side (a look change lays the dock out
    // again); the look's read is asked first, so its answer comes first.
    await Promise.all([apply_look(() => page.lay_out()), read_config()]);
    if (main_dock) {
      // The host carries out a page's calls in their order, so the switches are in place before
      // the first layout's `place` without the first draw waiting for their answers.
      call("set_taskbar_hidden", { hide: page.config.hideTaskbar !== false }).catch(() => {});
      call("set_top_bar", { on: page.config.top !== false }).catch(() => {});
    }
    page.started = true;
    void listen<unknown>("config", (e) => {
      if (preview) return;
      page.config = normalise_config(e.payload);
      page.render();
    });
    void listen<unknown>("prefs", (e) => apply_prefs(e.payload));
    void listen("taskbar-pins", () => void follow_taskbar_pins());
    page.render();
    await buttons.refresh_windows();
    void follow_taskbar_pins();
    page.restart_hide_timer();
    // The shell's news of windows (flashing, redraws) starts with the first dock that asks.
    call("watch_flash").catch(() => {});
    read_search_shortcut();
    setTimeout(read_search_shortcut, SHORTCUT_AGAIN_MS);
    void load_icon_looks();
  }

  return { start };
}
