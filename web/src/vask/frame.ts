// The vask's regions, in document order: the island (the closed face `tab` and the open panel
// `body` with its header, cards, tiles, detail card and list), the drop cue, and beside the
// island the drawer and the vask menu. The modules draw into these; the frame also shows the
// island open or closed.
import { button, el } from "./dom";

export interface Frame {
  root: HTMLElement;
  island: HTMLDivElement;
  tab: HTMLDivElement;
  open_button: HTMLButtonElement;
  /** The closed items strip. */
  tinfo: HTMLSpanElement;
  /** The pop-up readout that replaces the closed items for a moment (volume, brightness). */
  tosd: HTMLSpanElement;
  /** The message strip of the closed face. */
  tmsg: HTMLSpanElement;
  /** Buttons of the closed face after the open button (sessions, Join, Cancel, message actions). */
  tside: HTMLSpanElement;
  bell: HTMLSpanElement;
  live: HTMLSpanElement;
  body: HTMLDivElement;
  hd: HTMLDivElement;
  chips: HTMLDivElement;
  acts: HTMLDivElement;
  cards: HTMLDivElement;
  tiles: HTMLDivElement;
  detail: HTMLDivElement;
  xlist: HTMLDivElement;
  drop_cue: HTMLDivElement;
  drawer: HTMLDivElement;
  menu: HTMLDivElement;
}

export function build_frame(root: HTMLElement): Frame {
  const island = el("div");
  island.id = "island";
  island.setAttribute("role", "toolbar");
  island.setAttribute("aria-label", "Vask");

  const tab = el("div", "tab");
  const open_button = button("obtn", "Open the vask");
  open_button.setAttribute("aria-expanded", "false");
  const tinfo = el("span", "tinfo");
  const tosd = el("span", "tosd");
  const tmsg = el("span", "tmsg");
  tmsg.hidden = true;
  open_button.append(tinfo, tmsg, tosd);
  const tside = el("span", "tside");
  const bell = el("span", "tbell");
  bell.hidden = true;
  const live = el("span", "live");
  live.setAttribute("aria-live", "polite");
  tab.append(open_button, tside, bell, live);

  const body = el("div", "body");
  body.inert = true;
  const hd = el("div", "hd");
  const chips = el("div", "chips");
  const acts = el("div", "acts");
  hd.append(chips, acts);
  const cards = el("div", "cards");
  const tiles = el("div", "tiles");
  tiles.hidden = true;
  const detail = el("div", "detail");
  detail.hidden = true;
  const xlist = el("div", "xlist");
  xlist.hidden = true;
  body.append(hd, cards, tiles, detail, xlist);

  const drop_cue = el("div", "drop", "Drop here to hold");
  drop_cue.hidden = true;
  island.append(tab, body, drop_cue);

  const drawer = el("div", "drawer");
  drawer.hidden = true;
  const menu = el("div", "vmenu");
  menu.setAttribute("role", "menu");
  menu.hidden = true;
  root.append(island, drawer, menu);
  return {
    root,
    island,
    tab,
    open_button,
    tinfo,
    tosd,
    tmsg,
    tside,
    bell,
    live,
    body,
    hd,
    chips,
    acts,
    cards,
    tiles,
    detail,
    xlist,
    drop_cue,
    drawer,
    menu,
  };
}

/** Shows the island open or closed: its class, what is inert, and the word for screen readers. */
export function show_open_state(f: Frame, open: boolean): void {
  f.island.classList.toggle("open", open);
  f.open_button.setAttribute("aria-expanded", String(open));
  f.body.inert = !open;
  f.tab.inert = open;
  f.live.textContent = open ? "Vask open" : "";
  if (open) f.bell.hidden = true;
}

/** The width the closed face's content needs. */
export function face_width(f: Frame): number {
  const shown = [f.tinfo, f.tmsg, f.tosd].filter(
    (e) => !e.hidden && e.childElementCount + (e.textContent ?? "").length > 0,
  );
  const widest = Math.max(0, ...shown.map((e) => e.scrollWidth));
  return widest + f.tside.scrollWidth;
}
