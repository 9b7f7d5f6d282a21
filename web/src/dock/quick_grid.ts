// The quick-settings grid at the top of the apps panel: Wi-Fi, Bluetooth, Dark mode, the sound
// output, the Recycle Bin, Show desktop and the extra tiles that `quickExtra` switches on (the
// energy saver), plus the offer to turn on Touch when the machine has a touch screen.
//
// The brightness slider (hidden while `quick_brightness` answers null) sends every movement.
// The state is read (`quick_state`, `quick_brightness`, `quick_bin`, `energy_saver`) at start, whenever the panel
// opens and when `quickExtra` changes. A radio or theme tile shows its new state at once and
// redraws from the answer; a failed radio switch is logged as "bar: radio <error>" and the tiles
// are read again. When an answer shows the Windows theme changed (by the Dark mode tile, the
// search's Light and Dark mode entries, or elsewhere), every window is told (`sysdark`, true for
// dark), so the dock and the vask take the dark or light look with it.

import "./quick_grid.css";
import { call, emit } from "../shared/core";
import { launch_item } from "../shared/launch";
import { native_menu } from "./native_menu";
import type { DockPage } from "./page";
import type { MenuItem } from "./shell_rules";

export interface QuickNet {
  name: string;
  wifi: boolean;
  bars: number | null;
}

export interface QuickState {
  wifi: boolean | null;
  wifi_text: string;
  bt: boolean | null;
  net: QuickNet | null;
  light: boolean;
  sound: string | null;
}

export interface AudioOutput {
  id: string;
  name: string;
  current: boolean;
  kind: string;
}

const radio = (v: unknown): boolean | null => (typeof v === "boolean" ? v : null);

/** A `quick_state` answer read with a type check; null when it is not one. */
export function read_quick_state(v: unknown): QuickState | null {
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  let net: QuickNet | null = null;
  if (o.net && typeof o.net === "object") {
    const n = o.net as Record<string, unknown>;
    net = {
      name: typeof n.name === "string" ? n.name : "",
      wifi: n.wifi === true,
      bars: typeof n.bars === "number" ? n.bars : null,
    };
  }
  return {
    wifi: radio(o.wifi),
    wifi_text: typeof o.wifi_text === "string" ? o.wifi_text : "",
    bt: radio(o.bt),
    net,
    light: o.light !== false,
    sound: typeof o.sound === "string" && o.sound !== "" ? o.sound : null,
  };
}

/** An output's name as the tile shows it: without a trailing part in brackets. */
export function output_label(name: string): string {
  const cut = name.replace(/\s*\([^()]*\)\s*$/, "");
  return cut === "" ? name : cut;
}

/** The outputs of a `quick_outputs` answer read with a type check. */
export function read_outputs(v: unknown): AudioOutput[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((o): o is Record<string, unknown> => !!o && typeof o === "object" && typeof o.id === "string")
    .map((o) => ({
      id: o.id as string,
      name: typeof o.name === "string" ? o.name : "",
      current: o.current === true,
      kind: typeof o.kind === "string" ? o.kind : "unknown",
    }));
}

/** The output menu: each output ("✓ " before the current one), a separator and Sound settings. */
export function output_menu(outputs: AudioOutput[], pick: (id: string) => void, settings: () => void): MenuItem[] {
  return [
    ...outputs.map((o) => ({
      label: `${o.current ? "✓ " : ""}${o.name === "" ? "Output" : o.name}`,
      run: () => pick(o.id),
    })),
    { label: "-" },
    { label: "Sound settings…", run: settings },
  ];
}

export interface HotspotState {
  cap: string;
  state: string;
  clients: number;
  err: string | null;
}

/** A `hotspot_state` answer read with a type check; null when it is not one. */
export function read_hotspot(v: unknown): HotspotState | null {
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  if (typeof o.cap !== "string" || typeof o.state !== "string") return null;
  return {
    cap: o.cap,
    state: o.state,
    clients: typeof o.clients === "number" ? o.clients : 0,
    err: typeof o.err === "string" ? o.err : null,
  };
}

/** The hotspot tile's line. */
export function hotspot_text(s: HotspotState | null): string {
  if (!s || s.cap !== "ok") return "";
  if (s.state === "busy") return "Switching…";
  if (s.err) return "Not switched";
  if (s.state === "on") return s.clients > 0 ? `On, ${s.clients} ${s.clients === 1 ? "device" : "devices"}` : "On";
  return "Off";
}

/** The hotspot tile's tooltip. */
export function hotspot_tip(s: HotspotState | null): string {
  if (s?.err === "denied") return "Windows did not let Larkspan switch the hotspot. Right-click for hotspot settings.";
  if (s?.err) return "The hotspot did not switch. Right-click for hotspot settings.";
  return "Right-click for hotspot settings";
}

interface Tile {
  el: HTMLButtonElement;
  sub: HTMLElement;
}

function tile(cls: string, title: string): Tile {
  const el = document.createElement("button");
  el.type = "button";
  el.className = `qtile ${cls}`;
  const name = document.createElement("span");
  name.className = "qname";
  name.textContent = title;
  const sub = document.createElement("span");
  sub.className = "qsub";
  el.append(name, sub);
  return { el, sub };
}

function on_off(v: boolean | null): string {
  return v === null ? "Unavailable" : v ? "On" : "Off";
}

export interface QuickGrid {
  el: HTMLElement;
  refresh(): Promise<void>;
  /** The Recycle Bin's summary; null while it cannot be read. */
  bin(): string | null;
  /** A new summary (after emptying elsewhere). */
  set_bin(text: string): void;
  /** While the search's "Empty Recycle Bin" waits for its confirmation, the tile says so. */
  arm_bin(armed: boolean): void;
}

export function mount_quick_grid(page: DockPage): QuickGrid {
  const el = document.createElement("div");
  el.className = "quick";
  el.setAttribute("role", "group");
  el.setAttribute("aria-label", "Quick settings");
  const wifi = tile("q-wifi", "Wi-Fi");
  const bt = tile("q-bt", "Bluetooth");
  const dark = tile("q-dark", "Dark mode");
  const sound = tile("q-sound", "Sound output");
  const bin = tile("q-bin", "Recycle Bin");
  const desk = tile("q-desk", "Show desktop");
  desk.sub.textContent = "All windows";
  desk.el.title = "Minimise all windows";
  const hotspot = tile("q-hotspot", "Mobile hotspot");
  const saver = tile("q-saver", "Energy saver");
  saver.el.title = "Windows has no public switch for energy saver: a click opens its settings";
  const slider = document.createElement("label");
  slider.className = "q-bright";
  const slider_name = document.createElement("span");
  slider_name.textContent = "Brightness";
  const range = document.createElement("input");
  range.type = "range";
  range.min = "0";
  range.max = "100";
  range.step = "1";
  range.setAttribute("aria-label", "Brightness");
  slider.append(slider_name, range);
  slider.hidden = true;
  range.addEventListener("input", () => {
    call("quick_set_brightness", { v: Number(range.value) }).catch(page.fail("quick_set_brightness"));
  });
  const offer = document.createElement("button");
  offer.type = "button";
  offer.className = "q-touch";
  offer.textContent = "Touch screen found. Turn on Touch for larger buttons";
  offer.hidden = true;
  el.append(wifi.el, bt.el, dark.el, sound.el, bin.el, desk.el, hotspot.el, saver.el, slider, offer);
  page.el.inner.prepend(el);

  let state: QuickState | null = null;
  let bin_text: string | null = null;
  let saver_on: boolean | null = null;
  let wifi_pending: string | null = null;
  let bin_armed = false;
  let spot: HotspotState | null = null;
  let spot_switching = false;
  // The theme the windows last heard of (light), from the first state read on.
  let told_light: boolean | null = null;

  const extras = (): string[] => (Array.isArray(page.config.quickExtra) ? (page.config.quickExtra as string[]) : []);

  function draw(): void {
    const s = state;
    el.hidden = s === null;
    if (!s) return;
    wifi.el.setAttribute("aria-pressed", String(s.wifi === true));
    wifi.sub.textContent = wifi_pending ?? (s.wifi === null ? "Unavailable" : s.wifi_text);
    bt.el.setAttribute("aria-pressed", String(s.bt === true));
    bt.sub.textContent = on_off(s.bt);
    dark.el.setAttribute("aria-pressed", String(!s.light));
    dark.sub.textContent = s.light ? "Off" : "On";
    sound.el.hidden = s.sound === null;
    sound.sub.textContent = s.sound === null ? "" : output_label(s.sound);
    sound.el.title = s.sound === null ? "" : `${s.sound}. Click for the next output, right-click to pick one`;
    bin.el.hidden = bin_text === null;
    bin.sub.textContent = bin_armed ? "Right-click to empty" : (bin_text ?? "");
    bin.el.title = bin_text === "Empty" ? "Click to open" : "Click to open, right-click to empty";
    hotspot.el.hidden = !extras().includes("hotspot");
    hotspot.sub.textContent = spot_switching ? "Switching…" : hotspot_text(spot);
    hotspot.el.title = hotspot_tip(spot);
    hotspot.el.setAttribute("aria-pressed", String(spot?.cap === "ok" && spot.state === "on"));
    saver.el.hidden = !extras().includes("saver");
    saver.sub.textContent = saver_on === null ? "" : saver_on ? "On" : "Off";
    page.lay_out();
  }

  function tell_theme(light: boolean): void {
    if (told_light !== null && told_light !== light && !page.kind.preview)
      emit("sysdark", !light).catch(page.fail("sysdark"));
    told_light = light;
  }

  function take(v: unknown): void {
    const next = read_quick_state(v);
    if (next) {
      state = next;
      tell_theme(next.light);
    }
    wifi_pending = null;
    draw();
  }

  async function refresh(): Promise<void> {
    if (extras().includes("hotspot")) call("hotspot_state").then(take_spot, () => take_spot(null));
    const [s, l, b, e] = await Promise.allSettled([
      call("quick_state"),
      call("quick_brightness"),
      call("quick_bin"),
      extras().includes("saver") ? call("energy_saver") : Promise.resolve(null),
    ]);
    if (s.status === "fulfilled") take(s.value);
    const level = l.status === "fulfilled" && typeof l.value === "number" ? l.value : null;
    slider.hidden = level === null;
    if (level !== null) range.value = String(Math.min(100, Math.max(0, level)));
    bin_text = b.status === "fulfilled" && typeof b.value === "string" ? b.value : null;
    saver_on = e.status === "fulfilled" && typeof e.value === "boolean" ? e.value : null;
    draw();
  }

  function switch_radio(kind: "wifi" | "bt", shown: boolean | null): void {
    if (!state) return;
    if (shown === null) {
      void launch_item(kind === "wifi" ? "ms-settings:network-status" : "ms-settings:bluetooth");
      return;
    }
    const on = !shown;
    if (kind === "wifi") {
      state.wifi = on;
      wifi_pending = on ? "Turning on…" : "Off";
    } else state.bt = on;
    draw();
    call("quick_radio", { kind, on }).then(take, (e) => {
      page.log(`radio ${typeof e === "string" ? e : e instanceof Error ? e.message : String(e)}`);
      wifi_pending = null;
      void refresh();
    });
  }

  wifi.el.addEventListener("click", () => switch_radio("wifi", state?.wifi ?? null));
  bt.el.addEventListener("click", () => switch_radio("bt", state?.bt ?? null));
  dark.el.addEventListener("click", () => {
    if (!state) return;
    state.light = !state.light;
    draw();
    call("quick_theme", { light: state.light }).then((light) => {
      if (state && typeof light === "boolean") {
        state.light = light;
        tell_theme(light);
      }
      draw();
    }, page.fail("quick_theme"));
  });
  const sound_settings = (): void => void launch_item("ms-settings:sound");
  sound.el.addEventListener("click", () => {
    call("quick_sound_next").then(take, sound_settings);
  });
  sound.el.addEventListener("contextmenu", (ev) => {
    ev.preventDefault();
    void (async () => {
      let outputs: AudioOutput[];
      try {
        outputs = read_outputs(await call("quick_outputs"));
      } catch {
        const picked = await native_menu([
          { label: "Could not read outputs.", disabled: true },
          { label: "Retry", run: () => sound.el.dispatchEvent(new MouseEvent("contextmenu")) },
          { label: "Sound settings…", run: sound_settings },
        ]);
        picked?.run?.();
        return;
      }
      if (outputs.length < 2) return sound_settings();
      const picked = await native_menu(
        output_menu(outputs, (id) => void call("quick_sound_set", { id }).then(take, sound_settings), sound_settings),
      );
      picked?.run?.();
    })();
  });
  bin.el.addEventListener("click", () => void launch_item("shell:RecycleBinFolder"));
  bin.el.addEventListener("contextmenu", (ev) => {
    ev.preventDefault();
    const items: MenuItem[] = [{ label: "Open Recycle Bin", run: () => void launch_item("shell:RecycleBinFolder") }];
    if (bin_text !== "Empty")
      items.push({
        label: "Empty Recycle Bin",
        run: () =>
          void call("quick_bin_empty").then((t) => {
            if (typeof t === "string") bin_text = t;
            draw();
          }, page.fail("quick_bin_empty")),
      });
    void native_menu(items).then((picked) => picked?.run?.());
  });
  desk.el.addEventListener("click", () => {
    page.close_panel();
    call("quick_show_desktop").catch(page.fail("quick_show_desktop"));
  });
  function take_spot(v: unknown): void {
    spot = read_hotspot(v);
    spot_switching = false;
    draw();
  }
  hotspot.el.addEventListener("click", () => {
    if (!spot || spot.cap !== "ok") {
      void launch_item("ms-settings:network-mobilehotspot");
      return;
    }
    if (spot.state !== "on" && spot.state !== "off") return;
    const before = spot;
    spot_switching = true;
    draw();
    call("hotspot_set", { on: before.state !== "on" }).then(
      (v) => {
        take_spot(v);
        if (spot?.state === "busy") setTimeout(() => call("hotspot_state").then(take_spot, () => {}), 2000);
      },
      () => {
        spot = before;
        spot_switching = false;
        draw();
      },
    );
  });
  hotspot.el.addEventListener("contextmenu", (ev) => {
    ev.preventDefault();
    void launch_item("ms-settings:network-mobilehotspot");
  });
  saver.el.addEventListener("click", () => void launch_item("ms-settings:batterysaver"));
  offer.addEventListener("click", () => {
    offer.hidden = true;
    page.save({ ...page.config, touch: true, touchAsked: true });
  });

  page.panel_openers.push(() => void refresh());
  let last_extra = "";
  page.on_draw(() => {
    const now = JSON.stringify(extras());
    if (now !== last_extra && last_extra !== "") void refresh();
    last_extra = now;
  });
  if (!page.kind.preview) {
    void refresh();
    call("touch_count").then((n) => {
      offer.hidden = !(typeof n === "number" && n > 0 && page.config.touch !== true && page.config.touchAsked !== true);
      page.lay_out();
    }, page.fail("touch_count"));
  }
  draw();
  return {
    el,
    refresh,
    bin: () => bin_text,
    set_bin: (text) => {
      bin_text = text;
      draw();
    },
    arm_bin: (armed) => {
      bin_armed = armed;
      draw();
    },
  };
}
