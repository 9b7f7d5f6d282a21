// The dock's widgets in the row's trail, as the design puts them on the dock (`dockTemplate`,
// `dockExtra`, `dockOff`, `widgetOrder`): "Now playing" (the shown media session's title and
// artist with a play/pause button, from `media_state` and the `media` event) and "Battery"
// (percent and charging from `battery` and the `battery` event; absent without a battery). While
// a media widget shows, the main dock asks for the live feed (`dock_feed` true), and lets it go
// (false) when none does. "Next meeting" and "Weather" come from the vask (day_widgets.ts); other
// modules add their own widgets (`add`), and every widget is drawn at its place in the design's
// order.

import { call, listen } from "../shared/core";
import { dock_widgets } from "../workshop/design";
import { type DockPage, place_in } from "./page";
import { mount_day_widgets } from "./day_widgets";

export interface NowPlaying {
  title: string;
  artist: string;
  app: string;
  playing: boolean;
}

export interface BatteryState {
  percent: number;
  charging: boolean;
}

const MAX_TEXT = 512;

export function read_media(v: unknown): NowPlaying | null {
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const r = v as Record<string, unknown>;
  const t = (x: unknown) => (typeof x === "string" ? x.slice(0, MAX_TEXT) : "");
  const m = { title: t(r.title), artist: t(r.artist), app: t(r.app), playing: r.playing === true };
  return m.title === "" && m.app === "" ? null : m;
}

export function read_battery(v: unknown): BatteryState | null {
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const r = v as Record<string, unknown>;
  if (typeof r.percent !== "number" || !Number.isFinite(r.percent)) return null;
  return { percent: Math.max(0, Math.min(100, Math.round(r.percent))), charging: r.charging === true };
}

export function battery_text(b: BatteryState): string {
  return b.charging ? `Charging · ${b.percent}%` : `${b.percent}%`;
}

/** A widget another module draws: its element, or null while it has nothing to show. */
export type WidgetSource = () => HTMLElement | null;

export interface DockWidgets {
  /** Draws widget `id` from `source` in the design's order; the answer redraws the widgets. */
  add(id: string, source: WidgetSource): () => void;
}

export function mount_widgets(page: DockPage): DockWidgets {
  const box = document.createElement("div");
  box.className = "widgets";

  const media = document.createElement("div");
  media.className = "widget media";
  media.setAttribute("role", "group");
  media.setAttribute("aria-label", "Now playing");
  const words = document.createElement("div");
  words.className = "np-words";
  const title = document.createElement("span");
  title.className = "np-title";
  const artist = document.createElement("span");
  artist.className = "np-artist";
  words.append(title, artist);
  const play = document.createElement("button");
  play.type = "button";
  play.className = "tool np-play";
  media.append(words, play);
  play.addEventListener("click", () =>
    call("media_control", { action: "playPause" }).catch(page.fail("media_control")),
  );

  const battery = document.createElement("div");
  battery.className = "widget battery";
  battery.setAttribute("role", "img");

  let now: NowPlaying | null = null;
  let power: BatteryState | null = null;
  let feed: boolean | null = null;
  const sources = new Map<string, WidgetSource>();
  const redraw = () => {
    draw();
    page.lay_out();
  };
  const day = mount_day_widgets(page, redraw);

  function draw(): void {
    const ids = dock_widgets(page.config);
    const shown: HTMLElement[] = [];
    for (const id of ids) {
      if (id === "media") {
        title.textContent = now ? now.title || now.app : "Nothing playing";
        artist.textContent = now ? now.artist : "";
        artist.hidden = !now || now.artist === "";
        media.classList.toggle("playing", now?.playing === true);
        const what = now?.playing ? "Pause" : "Play";
        play.title = what;
        play.setAttribute("aria-label", what);
        play.disabled = now === null;
        shown.push(media);
      } else if (id === "battery" && power) {
        const text = battery_text(power);
        battery.textContent = text;
        battery.setAttribute("aria-label", `Battery ${text}`);
        battery.classList.toggle("charging", power.charging);
        battery.classList.toggle("low", power.percent <= 20 && !power.charging);
        shown.push(battery);
      } else {
        const source = sources.get(id);
        const w = source ? source() : day.element(id);
        if (w) shown.push(w);
      }
    }
    box.replaceChildren(...shown);
    if (shown.length > 0) place_in(page.el.trail, box, 1);
    else box.remove();
    const want = ids.includes("media");
    if (page.kind.main_dock && page.started && want !== feed) {
      feed = want;
      call("dock_feed", { on: want }).catch(page.fail("dock_feed"));
    }
  }

  page.on_draw(draw);
  void listen<unknown>("media", (e) => {
    now = read_media(e.payload);
    draw();
    page.lay_out();
  });
  void listen<unknown>("battery", (e) => {
    power = read_battery(e.payload);
    draw();
    page.lay_out();
  });
  call("media_state").then((v) => {
    now = read_media(v);
    draw();
  }, page.fail("media_state"));
  call("battery").then((v) => {
    power = read_battery(v);
    draw();
  }, page.fail("battery"));
  return {
    add(id, source) {
      sources.set(id, source);
      return redraw;
    },
  };
}
