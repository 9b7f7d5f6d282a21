// The notification-area icons: the "Tray" group in the row's trail, from `tray_list` at start and
// every `tray` event. A further dock shows them only while `trayAll` is on. Each icon shows its
// picture from `tray_icon` (fetched once per key and picture; a letter tile until it arrives or
// when it cannot be had), is labelled with its program's name and the first lines of its tip, and
// hands clicks to the icon's program with `tray_click` ("left", "double" for the second click of a
// double click, "right" for the context menu) at the icon's centre. Pointer enter or focus asks
// `tray_tip` for a tip that changed since. Icons listed in `trayHidden` are left out; those in
// `trayPinned` stay even then.

import { call, listen } from "../shared/core";
import { type DockPage, place_in } from "./page";

export interface TrayItem {
  key: string;
  tip: string;
  icon: number;
  attn: boolean;
  exe: string;
  name: string;
}

const MAX_ITEMS = 200;
const MAX_TEXT = 4096;
const MAX_ICON_BYTES = 1 << 20;

function text(v: unknown): string {
  return typeof v === "string" ? v.slice(0, MAX_TEXT) : "";
}

/** A `tray_list` answer or `tray` payload read with a type check. */
export function read_tray(v: unknown): TrayItem[] {
  if (!Array.isArray(v)) return [];
  const out: TrayItem[] = [];
  for (const o of v.slice(0, MAX_ITEMS)) {
    if (!o || typeof o !== "object") continue;
    const r = o as Record<string, unknown>;
    if (typeof r.key !== "string" || r.key === "" || r.key.length > 64) continue;
    out.push({
      key: r.key,
      tip: text(r.tip),
      icon: typeof r.icon === "number" ? r.icon : 0,
      attn: r.attn === true,
      exe: text(r.exe),
      name: text(r.name),
    });
  }
  return out;
}

/**
 * How a tray picture reads, from its RGBA pixels: "blank" when almost no pixel is opaque (it is
 * replaced by a letter tile), "pale" when its opaque pixels are nearly white (shown inverted on a
 * light dock), else "ok".
 */
export function judge_picture(rgba: ArrayLike<number>): "blank" | "pale" | "ok" {
  const pixels = Math.floor(rgba.length / 4);
  let opaque = 0;
  let light = 0;
  for (let i = 0; i < pixels; i++) {
    if (rgba[i * 4 + 3]! < 64) continue;
    opaque++;
    const [r, g, b] = [rgba[i * 4]!, rgba[i * 4 + 1]!, rgba[i * 4 + 2]!];
    if (0.2126 * r + 0.7152 * g + 0.0722 * b > 215) light++;
  }
  if (pixels === 0 || opaque < pixels * 0.03) return "blank";
  return light > opaque * 0.9 ? "pale" : "ok";
}

/** Reads a loaded picture's pixels (null where the page cannot). */
function pixels_of(img: HTMLImageElement): Uint8ClampedArray | null {
  try {
    const c = document.createElement("canvas");
    c.width = c.height = 32;
    const g = c.getContext("2d");
    if (!g) return null;
    g.drawImage(img, 0, 0, 32, 32);
    return g.getImageData(0, 0, 32, 32).data;
  } catch {
    return null;
  }
}

/** The text an icon is labelled with: its program's name and its tip's first lines. */
export function tray_label(item: TrayItem): string {
  const lines = item.tip
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== "")
    .slice(0, 2);
  const parts = [item.name.trim(), ...lines].filter((p, i, all) => p !== "" && all.indexOf(p) === i);
  const label = parts.length > 0 ? parts.join(": ") : "Tray icon";
  return item.attn ? `${label}, needs attention` : label;
}

/** The name an icon's choices are kept under: lower-cased exe, "|", lower-cased key ("uid:" form for a window key). */
export function tray_id(item: TrayItem): string {
  const key = item.key.toLowerCase();
  const m = /^[0-9a-f]+:(\d+)$/.exec(key);
  return `${item.exe.toLowerCase()}|${m ? `uid:${m[1]}` : key}`;
}

function listed(v: unknown): Set<string> {
  return new Set(
    Array.isArray(v) ? v.filter((x): x is string => typeof x === "string").map((x) => x.toLowerCase()) : [],
  );
}

/** The icons the row shows: pinned ones always, the others unless hidden (by id or by program). */
export function shown_items(items: TrayItem[], hidden_cfg: unknown, pinned_cfg: unknown): TrayItem[] {
  const hidden = listed(hidden_cfg);
  const pinned = listed(pinned_cfg);
  return items.filter((i) => pinned.has(tray_id(i)) || !(hidden.has(tray_id(i)) || hidden.has(i.exe.toLowerCase())));
}

/** What the tray region offers the panel's Tray section. */
export interface TrayView {
  /** The icons as last listed (every one, hidden ones included). */
  items(): TrayItem[];
  /** A new button for an icon that behaves as the row's: picture, label, tip and clicks. */
  button(item: TrayItem): HTMLButtonElement;
  /** Called after every change of the list. */
  on_change(f: () => void): void;
}

export function mount_tray(page: DockPage): TrayView {
  const box = document.createElement("div");
  box.className = "tray";
  box.setAttribute("role", "group");
  box.setAttribute("aria-label", "Tray");
  const buttons = new Map<string, HTMLButtonElement>();
  const pictures = new Map<string, { icon: number; url: Promise<string | null> }>();
  const changes: Array<() => void> = [];
  let items: TrayItem[] = [];

  const wanted = () => page.kind.label === "bar" || page.kind.preview || page.config.trayAll === true;

  function picture(item: TrayItem): Promise<string | null> {
    const had = pictures.get(item.key);
    if (had && had.icon === item.icon) return had.url;
    if (had) void had.url.then((u) => u && URL.revokeObjectURL(u));
    const url = call("tray_icon", { key: item.key }).then(
      (bytes) =>
        bytes instanceof ArrayBuffer && bytes.byteLength > 0 && bytes.byteLength <= MAX_ICON_BYTES
          ? URL.createObjectURL(new Blob([bytes], { type: "image/png" }))
          : null,
      () => null,
    );
    pictures.set(item.key, { icon: item.icon, url });
    return url;
  }

  function centre(el: HTMLElement): { x: number; y: number } {
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }

  function click(b: HTMLButtonElement, button: "left" | "double" | "right"): void {
    const key = b.dataset.key ?? "";
    call("tray_click", { key, button, ...centre(b) }).catch(page.fail("tray_click"));
  }

  function make(key: string): HTMLButtonElement {
    const b = document.createElement("button");
    b.type = "button";
    b.className = "tool trayicon";
    b.dataset.key = key;
    b.dataset.ownMenu = "";
    b.addEventListener("click", (ev) => click(b, ev.detail === 2 ? "double" : "left"));
    b.addEventListener("contextmenu", (ev) => {
      ev.preventDefault();
      click(b, "right");
    });
    const ask_tip = () => {
      call("tray_tip", { key })
        .then((tip) => {
          const item = items.find((i) => i.key === key);
          if (item && typeof tip === "string" && tip !== item.tip) {
            item.tip = tip.slice(0, MAX_TEXT);
            label(b, item);
          }
        })
        .catch(() => {});
    };
    b.addEventListener("pointerenter", ask_tip);
    b.addEventListener("focus", ask_tip);
    return b;
  }

  function label(b: HTMLButtonElement, item: TrayItem): void {
    const text = tray_label(item);
    b.title = text;
    b.setAttribute("aria-label", text);
    b.classList.toggle("attn", item.attn);
  }

  function letter(item: TrayItem): HTMLElement {
    const s = document.createElement("span");
    s.className = "letter";
    s.textContent = [...(item.name.trim() || item.tip.trim() || "?")][0]!.toUpperCase();
    return s;
  }

  /** Labels the button and, when the icon's picture changed, draws it (a letter tile until then). */
  function refresh(b: HTMLButtonElement, item: TrayItem): void {
    label(b, item);
    if (b.dataset.icon === String(item.icon)) return;
    b.dataset.icon = String(item.icon);
    const tile = letter(item);
    b.replaceChildren(tile);
    const shown = item.icon;
    void picture(item).then((url) => {
      if (!url || b.dataset.icon !== String(shown)) return;
      const img = document.createElement("img");
      img.alt = "";
      img.draggable = false;
      img.addEventListener("error", () => b.replaceChildren(tile), { once: true });
      img.addEventListener(
        "load",
        () => {
          const px = pixels_of(img);
          const verdict = px ? judge_picture(px) : "ok";
          if (verdict === "blank") b.replaceChildren(tile);
          else img.classList.toggle("pale", verdict === "pale");
        },
        { once: true },
      );
      img.src = url;
      b.replaceChildren(img);
    });
  }

  function draw(): void {
    if (!wanted()) {
      box.remove();
      return;
    }
    const show = shown_items(items, page.config.trayHidden, page.config.trayPinned);
    const keep = new Set(show.map((i) => i.key));
    for (const [key, b] of buttons) {
      if (!keep.has(key)) {
        b.remove();
        buttons.delete(key);
      }
    }
    const order: HTMLButtonElement[] = [];
    for (const item of show) {
      let b = buttons.get(item.key);
      if (!b) {
        b = make(item.key);
        buttons.set(item.key, b);
      }
      refresh(b, item);
      order.push(b);
    }
    box.replaceChildren(...order);
    if (order.length > 0) place_in(page.el.trail, box, 2);
    else box.remove();
  }

  function take(v: unknown): void {
    items = read_tray(v);
    draw();
    for (const f of changes) f();
    page.lay_out();
  }

  page.on_draw(draw);
  void listen<unknown>("tray", (e) => take(e.payload));
  // A further dock asks again whenever its panel opens.
  if (page.kind.label !== "bar")
    page.panel_openers.push(() => {
      if (wanted()) call("tray_list").then(take, page.fail("tray_list"));
    });
  let asked = false;
  page.on_draw(() => {
    if (asked || !page.started || !wanted()) return;
    asked = true;
    call("tray_list").then(take, page.fail("tray_list"));
  });
  return {
    items: () => (wanted() ? items : []),
    button(item) {
      const b = make(item.key);
      refresh(b, item);
      return b;
    },
    on_change: (f) => void changes.push(f),
  };
}
