// The row's app buttons: one per dock entry (pinned apps and folders of `main`, the `secondary`
// entries, then the running apps that are not pinned), reused across redraws by a key so that
// pictures and focus stay. A button shows the app's picture (its initial letter until one
// arrives, or for good when none does) and one dot per open window, up to three.
// The row draws what fits: beyond `RUNNING_SHOWN` running apps the others share one folder
// button, "More", whose panel lists them (the app with the active window keeps its own
// button), so thousands of windows cost the row a bounded number of buttons.

import { type AppEntry, type DockEntry, type Grouped, initial_letter } from "../shared/models/dock_entries";
import { app_picture } from "./icons";

export type EntryKind = "main" | "secondary" | "running";

export interface Button {
  el: HTMLButtonElement;
  entry: DockEntry;
  kind: EntryKind;
}

/** Shows an app's picture in an image element: set by the page once the icon looks are loaded. */
export type PictureShower = (img: HTMLImageElement, src: string, app: AppEntry) => void;
/** The pack's own picture for an app, if it has one. */
export type PackLookup = (app: AppEntry) => string | undefined;
/** The user's own picture for an entry: a name that changes with it, and the picture; null when it has none. */
export type CustomLookup = (entry: DockEntry) => { id: string; src: Promise<string | null> } | null;

const MAX_DOTS = 3;
/** Running apps drawn as buttons of their own. */
export const RUNNING_SHOWN = 24;
/** The name of the folder button that holds the other running apps. */
export const MORE_NAME = "More";
const MORE_KEY = "more:";

/** Whether an entry is the row's "More" folder (not a folder of the user's). */
export function is_more(e: DockEntry): boolean {
  return e.group === MORE_NAME && e.app.path === MORE_KEY;
}

/**
 * The running apps the row draws: all of them when they fit, else the first `RUNNING_SHOWN`
 * (the one holding the active window among them) and one "More" folder of the rest.
 */
export function fit_running(running: DockEntry[], active: number): DockEntry[] {
  if (running.length <= RUNNING_SHOWN + 1) return running;
  const shown = running.slice(0, RUNNING_SHOWN);
  const rest = running.slice(RUNNING_SHOWN);
  const at = active === 0 ? -1 : rest.findIndex((e) => e.wins.some((w) => w.hwnd === active));
  if (at >= 0) {
    const [held] = rest.splice(at, 1, shown[RUNNING_SHOWN - 1]!);
    shown[RUNNING_SHOWN - 1] = held!;
  }
  const more: DockEntry = {
    app: { name: MORE_NAME, path: MORE_KEY, exe: "" },
    wins: [],
    group: MORE_NAME,
    members: rest,
  };
  return [...shown, more];
}

function entry_key(kind: EntryKind, e: DockEntry): string {
  if (is_more(e)) return MORE_KEY;
  if (e.group !== undefined) return "group:" + e.group;
  return kind + ":" + e.app.path.toLowerCase();
}

export class DockRow {
  private readonly buttons = new Map<string, Button>();
  private readonly gap: HTMLElement;
  private show: PictureShower | null = null;
  private pack: PackLookup | null = null;
  private custom: CustomLookup | null = null;
  /** Custom pictures that could not be read: the usual picture is shown for them. */
  readonly custom_failed = new Set<string>();

  constructor(private readonly row: HTMLElement) {
    this.gap = document.createElement("div");
    this.gap.className = "sep";
    this.gap.setAttribute("aria-hidden", "true");
  }

  /** The buttons in row order. */
  list(): Button[] {
    return [...this.row.querySelectorAll<HTMLButtonElement>("button.app")]
      .map((el) => this.buttons.get(el.dataset.key ?? ""))
      .filter((b): b is Button => b !== undefined);
  }

  button_of(el: Element | null): Button | null {
    const btn = el?.closest<HTMLButtonElement>("button.app");
    return btn ? (this.buttons.get(btn.dataset.key ?? "") ?? null) : null;
  }

  /** Uses the icon looks (pack pictures, restyles) from now on, and redraws every picture. */
  use_looks(show: PictureShower, pack: PackLookup): void {
    this.show = show;
    this.pack = pack;
    for (const b of this.buttons.values()) {
      b.el.dataset.pic = "";
      this.picture(b);
    }
  }

  /** Shows the user's own pictures from now on (they take precedence over every other). */
  use_custom(custom: CustomLookup): void {
    this.custom = custom;
  }

  render(grouped: Grouped, active: number): void {
    const wanted: Array<[EntryKind, DockEntry]> = [
      ...grouped.main.map((e): [EntryKind, DockEntry] => ["main", e]),
      ...grouped.secondary.map((e): [EntryKind, DockEntry] => ["secondary", e]),
      ...fit_running(grouped.running, active).map((e): [EntryKind, DockEntry] => ["running", e]),
    ];
    const keep = new Set<string>();
    const order: HTMLElement[] = [];
    let pinned_count = 0;
    for (const [kind, entry] of wanted) {
      const key = entry_key(kind, entry);
      if (keep.has(key)) continue;
      keep.add(key);
      let b = this.buttons.get(key);
      if (!b) {
        b = { el: this.make(key), entry, kind };
        this.buttons.set(key, b);
      }
      b.entry = entry;
      b.kind = kind;
      this.update(b, active);
      if (kind !== "running") pinned_count++;
      else if (order.length === pinned_count && pinned_count > 0) order.push(this.gap);
      order.push(b.el);
    }
    for (const [key, b] of this.buttons) {
      if (!keep.has(key)) {
        b.el.remove();
        this.buttons.delete(key);
      }
    }
    // Put the row in order, moving only what is out of place.
    let at: ChildNode | null = this.row.firstChild;
    for (const el of order) {
      if (el === at) {
        at = at.nextSibling;
        continue;
      }
      this.row.insertBefore(el, at);
    }
    while (at) {
      const next: ChildNode | null = at.nextSibling;
      if (at instanceof HTMLElement && (at.classList.contains("app") || at.classList.contains("sep"))) at.remove();
      at = next;
    }
  }

  private make(key: string): HTMLButtonElement {
    const el = document.createElement("button");
    el.type = "button";
    el.className = "app";
    el.dataset.key = key;
    const icon = document.createElement("span");
    icon.className = "icon";
    const dots = document.createElement("span");
    dots.className = "dots";
    dots.setAttribute("aria-hidden", "true");
    el.append(icon, dots);
    return el;
  }

  private update(b: Button, active: number): void {
    const { el, entry } = b;
    const wins = entry.wins;
    const name = entry.app.name || initial_letter(entry.app);
    const more = is_more(entry) ? (entry.members?.length ?? 0) : 0;
    const label =
      more > 0 ? `${MORE_NAME} (${more} apps)` : wins.length > 1 ? `${name} (${wins.length} windows)` : name;
    if (el.title !== label) {
      el.title = label;
      el.setAttribute("aria-label", label);
    }
    el.classList.toggle("folder", entry.group !== undefined && more === 0);
    el.classList.toggle("more", more > 0);
    el.classList.toggle("run", wins.length > 0);
    el.classList.toggle(
      "active",
      wins.some((w) => w.hwnd === active),
    );
    el.classList.toggle("min", wins.length > 0 && wins.every((w) => w.minimized === true));
    el.dataset.hwnds = wins.map((w) => w.hwnd).join(",");
    const dots = el.querySelector(".dots")!;
    const n = Math.min(MAX_DOTS, wins.length);
    if (dots.childElementCount !== n)
      dots.replaceChildren(...Array.from({ length: n }, () => document.createElement("i")));
    this.picture(b);
  }

  private picture(b: Button): void {
    const { el, entry } = b;
    const icon = el.querySelector<HTMLElement>(".icon")!;
    const own = this.custom?.(entry) ?? null;
    if (own) {
      const key = "c:" + own.id;
      if (el.dataset.pic === key) return;
      el.dataset.pic = key;
      void own.src.then((src) => {
        if (el.dataset.pic !== key) return;
        if (!src) {
          // No stored picture after all: the usual one.
          el.dataset.pic = "";
          this.custom_failed.add(own.id);
          this.picture(b);
          return;
        }
        const img = document.createElement("img");
        img.alt = "";
        img.draggable = false;
        img.src = src;
        icon.replaceChildren(img);
      });
      return;
    }
    if (is_more(entry)) {
      const key = `m:${entry.members?.length ?? 0}`;
      if (el.dataset.pic === key) return;
      el.dataset.pic = key;
      const count = document.createElement("span");
      count.className = "letter";
      const n = entry.members?.length ?? 0;
      count.textContent = n > 99 ? "99+" : `+${n}`;
      icon.replaceChildren(count);
      return;
    }
    if (entry.group !== undefined) {
      const key = "g:" + (entry.members ?? []).map((m) => m.app.path).join("|");
      if (el.dataset.pic === key) return;
      el.dataset.pic = key;
      icon.replaceChildren(
        ...(entry.members ?? []).slice(0, 4).map((m) => {
          const s = document.createElement("span");
          s.className = "mini";
          s.textContent = initial_letter(m.app);
          return s;
        }),
      );
      return;
    }
    const pinned = b.kind !== "running";
    const hwnd = entry.wins[0]?.hwnd ?? null;
    const key = `${pinned ? "p" : "r"}:${entry.app.path}:${pinned ? "" : (hwnd ?? "")}`;
    if (el.dataset.pic === key) return;
    el.dataset.pic = key;
    const letter = document.createElement("span");
    letter.className = "letter";
    letter.textContent = initial_letter(entry.app);
    icon.replaceChildren(letter);
    const packed = this.pack?.(entry.app);
    const put = (src: string) => {
      if (el.dataset.pic !== key) return;
      const img = document.createElement("img");
      img.alt = "";
      img.draggable = false;
      img.addEventListener("error", () => icon.replaceChildren(letter), { once: true });
      icon.replaceChildren(img);
      if (this.show) this.show(img, src, entry.app);
      else img.src = src;
    };
    if (packed !== undefined) {
      put(packed);
      return;
    }
    void app_picture(entry.app, hwnd, pinned).then((src) => {
      if (src) put(src);
    });
  }
}
