// World clocks: the places of `worldClocks` (at most five, each a time zone, a name and
// optional letters) as the closed face's item (the first place's letters and time), a top-row
// chip (the same), a card layer listing every place with its time and day, and a tile with the
// first two places. The times follow the vask's clock (`clock24`) and redraw each minute. The
// designer's gallery, which never gets the user's places, shows three sample places.
import { view_shown, widgets_of, type WidgetItem } from "../shared/models/widgets";
import type { ClosedItems } from "./closed_items";
import { clock_text, next_redraw_ms } from "./clock";
import type { Config, VaskContext, VaskModule } from "./context";
import { el, record, view_shell } from "./dom";

export const MAX_PLACES = 5;

export interface Place {
  zone: string;
  label: string;
  /** The letters shown where room is short. */
  code: string;
}

const SAMPLE_PLACES: readonly Place[] = [
  { zone: "America/New_York", label: "New York", code: "NYC" },
  { zone: "Europe/London", label: "London", code: "LON" },
  { zone: "Asia/Tokyo", label: "Tokyo", code: "TYO" },
];

function zone_known(zone: string): boolean {
  try {
    new Intl.DateTimeFormat("en-GB", { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

/** The letters a place shows without its own: the first three letters of its name. */
export function default_code(label: string): string {
  return (label.match(/\p{L}/gu) ?? []).slice(0, 3).join("").toUpperCase();
}

/** The configured places: at most five, each with a known time zone and a name. */
export function read_places(cfg: Readonly<Config>): Place[] {
  const out: Place[] = [];
  for (const x of Array.isArray(cfg.worldClocks) ? cfg.worldClocks : []) {
    if (out.length >= MAX_PLACES) break;
    const r = record(x);
    const zone = typeof r?.zone === "string" ? r.zone : "";
    const label = typeof r?.label === "string" ? r.label.trim().slice(0, 13) : "";
    if (!label || !zone_known(zone)) continue;
    const code = typeof r?.code === "string" && /^[A-Z]{1,4}$/.test(r.code) ? r.code : default_code(label);
    out.push({ zone, label, code });
  }
  return out;
}

/** The wall time of `zone` at `now`, as a date whose local fields read that time. */
export function time_in(zone: string, now: Date): Date {
  const parts = new Intl.DateTimeFormat("en-US", {
    timeZone: zone,
    year: "numeric",
    month: "numeric",
    day: "numeric",
    hour: "numeric",
    minute: "numeric",
    hourCycle: "h23",
  }).formatToParts(now);
  const n = (type: string) => Number(parts.find((p) => p.type === type)?.value ?? 0);
  return new Date(n("year"), n("month") - 1, n("day"), n("hour") % 24, n("minute"));
}

/** "Today", "Tomorrow" or "Yesterday": the place's day against the local one. */
export function day_word(there: Date, here: Date): string {
  const day = (d: Date) => Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / 86_400_000;
  const diff = day(there) - day(here);
  return diff > 0 ? "Tomorrow" : diff < 0 ? "Yesterday" : "Today";
}

export interface PlaceTime {
  place: Place;
  time: string;
  day: string;
}

export function place_times(places: readonly Place[], now: Date, clock24: boolean): PlaceTime[] {
  return places.map((place) => {
    const there = time_in(place.zone, now);
    return { place, time: clock_text(there, clock24), day: day_word(there, now) };
  });
}

export function mount_world_clocks(
  ctx: VaskContext,
  parts: { chips: HTMLElement; cards: HTMLElement; tiles: HTMLElement },
  items: ClosedItems,
  wall: () => Date = () => new Date(),
): VaskModule {
  const chip = view_shell("button", "chip wcchip", "world/large/chip", parts.chips);
  chip.tabIndex = -1;
  const card = view_shell("section", "card wcw", "world/large/list", parts.cards);
  card.dataset.region = "world";
  const tile = view_shell("div", "tile wctile", "world/large/tile", parts.tiles);
  let times: PlaceTime[] = [];
  let stop: (() => void) | null = null;

  const places = (): Place[] => {
    const own = read_places(ctx.config());
    return own.length === 0 && ctx.sampled ? [...SAMPLE_PLACES] : own;
  };
  const short = (t: PlaceTime) => `${t.place.code} ${t.time}`;

  function draw(): void {
    stop?.();
    stop = null;
    const list: WidgetItem[] = widgets_of({ ...ctx.config() });
    const now = wall();
    times = place_times(places(), now, ctx.config().clock24 === true);
    const some = times.length > 0;
    const first = times[0];
    chip.hidden = !some || !view_shown(list, "world", "large", "chip");
    chip.textContent = first ? short(first) : "";
    chip.title = times.map((t) => `${t.place.label} ${t.time}`).join(", ");
    chip.setAttribute("aria-label", `World clocks: ${chip.title}`);
    card.hidden = !some || !view_shown(list, "world", "large", "list");
    card.replaceChildren(
      el("h2", "ctitle", "World clocks"),
      ...times.map((t) => {
        const row = el("div", "wcrow");
        row.append(el("span", "wcname", t.place.label), el("span", "wcday", t.day), el("span", "wctime", t.time));
        return row;
      }),
    );
    tile.hidden = !some || !view_shown(list, "world", "large", "tile");
    tile.replaceChildren(
      ...times.slice(0, 2).map((t) => {
        const row = el("span", "wcrow");
        // A tile is narrow: the places go by their letters.
        row.append(el("span", "tname", t.place.code), el("span", "tval", t.time));
        return row;
      }),
    );
    items.redraw("world");
    if (some) stop = ctx.later(draw, next_redraw_ms(now));
    ctx.lay_out();
  }

  items.register("world", (span) => {
    const first = times[0];
    span.textContent = first ? short(first) : "";
    span.title = first ? `${first.place.label} ${first.time}` : "";
  });
  return { on_config: draw };
}
