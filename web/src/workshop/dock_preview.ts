// Editing the dock on the designer's preview: the selection outline and keys, the item menu
// (right click, the menu key, Shift+F10), and dragging pinned apps on the dock or apps and
// widgets from the tray into it. Positions are read from the dock page drawn in the preview
// frame and mapped to this page's viewport.
import { type AppEntry, type MainItem, initial_letter, is_folder } from "../shared/models/dock_entries";
import { dock_widgets } from "./design";
import { type Box, type Edge, dock_drop_zone, drag_started, inside, insertion_place } from "./dock_drag";
import {
  type Edit,
  item_name,
  move_pinned,
  move_widget,
  pinned_of,
  place_app,
  place_folder,
  place_widget,
  remove_pinned,
  remove_widget,
  widget_name,
} from "./dock_edit";
import type { Design, StepHost } from "./step_api";

/** One thing on the dock the preview edits: a pinned app or folder, or a dock widget. */
export type DockItem = { kind: "app"; index: number; name: string } | { kind: "widget"; id: string; name: string };

/** What a drag carries. */
export type Carried =
  { from: "dock"; item: DockItem } | { from: "tray"; app: AppEntry } | { from: "tray"; widget: string };

export function dock_items(design: Readonly<Design>): DockItem[] {
  const apps = pinned_of(design).map((m, index): DockItem => ({ kind: "app", index, name: item_name(m) }));
  const widgets = dock_widgets(design).map((id): DockItem => ({ kind: "widget", id, name: widget_name(id) }));
  return [...apps, ...widgets];
}

function key_of(item: MainItem): string {
  return is_folder(item) ? `group:${item.group}` : `main:${item.path.toLowerCase()}`;
}

function edge_of(design: Readonly<Design>): Edge {
  return design.dockEdge === "left" || design.dockEdge === "right" ? design.dockEdge : "bottom";
}

function page_zoom_now(): number {
  const z = parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--zoom"));
  return Number.isFinite(z) && z > 0 ? z : 1;
}

export class DockPreviewEditor {
  private selected = -1;
  private outline: HTMLDivElement | null = null;
  private menu: HTMLDivElement | null = null;
  private ghost: HTMLDivElement | null = null;
  private press: { x: number; y: number; id: number; carried: Carried; source: Element; moved: boolean } | null = null;
  private swallow_click = false;
  private readonly off: Array<() => void> = [];

  constructor(private readonly host: () => StepHost) {}

  // ---- reading the frame --------------------------------------------------------------------

  private frame_map(): { doc: Document; map: (r: DOMRect) => Box } | null {
    const frame = this.host().dock_frame();
    const doc = frame?.contentDocument;
    if (!frame || !doc || frame.clientWidth <= 0) return null;
    const fr = frame.getBoundingClientRect();
    const k = fr.width / frame.clientWidth;
    return { doc, map: (r) => ({ x: fr.left + r.left * k, y: fr.top + r.top * k, w: r.width * k, h: r.height * k }) };
  }

  /** The item's box in the page's viewport, or null when the dock does not draw it. */
  private rect_of(item: DockItem): Box | null {
    const f = this.frame_map();
    if (!f) return null;
    let el: Element | null = null;
    if (item.kind === "app") {
      const m = pinned_of(this.host().design)[item.index];
      if (!m) return null;
      el = [...f.doc.querySelectorAll<HTMLElement>(".row button.app")].find((b) => b.dataset.key === key_of(m)) ?? null;
    } else {
      el = f.doc.querySelector(`[data-dock-widget="${CSS.escape(item.id)}"]`);
    }
    return el ? f.map(el.getBoundingClientRect()) : null;
  }

  private dock_box(): Box | null {
    const f = this.frame_map();
    const row = f?.doc.querySelector(".row");
    return f && row ? f.map(row.getBoundingClientRect()) : null;
  }

  private item_at(x: number, y: number): DockItem | null {
    for (const item of dock_items(this.host().design)) {
      const r = this.rect_of(item);
      if (r && inside(r, x, y)) return item;
    }
    return null;
  }

  // ---- attaching ----------------------------------------------------------------------------

  attach(preview: HTMLElement): void {
    const on = <K extends keyof HTMLElementEventMap>(
      target: HTMLElement | Document | Window,
      name: K,
      fn: (e: HTMLElementEventMap[K]) => void,
      capture = false,
    ) => {
      target.addEventListener(name, fn as EventListener, capture);
      this.off.push(() => target.removeEventListener(name, fn as EventListener, capture));
    };
    on(preview, "keydown", (e) => this.on_key(e));
    on(preview, "contextmenu", (e) => {
      e.preventDefault();
      const item = this.item_at(e.clientX, e.clientY);
      if (item) this.open_menu(item, e.clientX, e.clientY);
    });
    on(preview, "pointerdown", (e) => {
      if (e.button !== 0) return;
      const item = this.item_at(e.clientX, e.clientY);
      if (item && item.kind === "app") this.begin(e, { from: "dock", item }, preview);
    });
    on(window, "pointermove", (e) => this.on_move(e));
    on(window, "pointerup", (e) => this.on_up(e, false));
    on(window, "pointercancel", (e) => this.on_up(e, true));
    on(
      document,
      "click",
      (e) => {
        if (!this.swallow_click) return;
        this.swallow_click = false;
        e.preventDefault();
        e.stopPropagation();
      },
      true,
    );
    on(preview, "blur", () => this.hide_outline());
  }

  detach(): void {
    for (const f of this.off.splice(0)) f();
    this.close_menu();
    this.end_drag();
    this.hide_outline();
  }

  // ---- keyboard -----------------------------------------------------------------------------

  private apply(edit: Edit): void {
    if (edit.design !== this.host().design) this.host().change(edit.design);
    if (edit.text) this.host().toast(edit.text);
  }

  private on_key(e: KeyboardEvent): void {
    if (e.target !== e.currentTarget) return;
    const items = dock_items(this.host().design);
    if (items.length === 0) return;
    const edge = edge_of(this.host().design);
    const back = edge === "bottom" ? "ArrowLeft" : "ArrowUp";
    const fwd = edge === "bottom" ? "ArrowRight" : "ArrowDown";
    const cur = Math.min(Math.max(this.selected, 0), items.length - 1);
    if (e.altKey && (e.key === "ArrowLeft" || e.key === "ArrowRight")) {
      e.preventDefault();
      this.move(items[cur]!, e.key === "ArrowLeft" ? -1 : 1);
      return;
    }
    if (e.key === "ContextMenu" || (e.shiftKey && e.key === "F10")) {
      e.preventDefault();
      const item = items[cur]!;
      const p = this.host().preview_box()?.element.getBoundingClientRect();
      const r = this.rect_of(item) ?? (p ? { x: p.left, y: p.top, w: p.width, h: p.height } : null);
      if (r) this.open_menu(item, r.x + r.w / 2, r.y + r.h / 2);
      return;
    }
    if (e.key === "Delete" || e.key === "Backspace") {
      e.preventDefault();
      this.remove(items[cur]!);
      return;
    }
    let next: number | null = null;
    if (e.key === back || e.key === "ArrowLeft" || e.key === "ArrowUp")
      next = this.selected < 0 ? 0 : Math.max(0, cur - 1);
    else if (e.key === fwd || e.key === "ArrowRight" || e.key === "ArrowDown")
      next = this.selected < 0 ? 0 : Math.min(items.length - 1, cur + 1);
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = items.length - 1;
    if (next === null) return;
    e.preventDefault();
    this.selected = next;
    const item = items[next]!;
    this.host().toast(`${item.name}, ${next + 1} of ${items.length}`);
    this.show_outline();
  }

  private move(item: DockItem, dir: -1 | 1): void {
    const design = this.host().design;
    const edit =
      item.kind === "app"
        ? move_pinned(design, item.index, dir, "preview")
        : move_widget(design, dock_widgets(design).indexOf(item.id), dir, "preview");
    this.apply(edit);
    const after = dock_items(this.host().design);
    const at = after.findIndex((x) => x.name === item.name && x.kind === item.kind);
    if (at >= 0) this.selected = at;
    requestAnimationFrame(() => requestAnimationFrame(() => this.show_outline()));
  }

  private remove(item: DockItem): void {
    const design = this.host().design;
    this.apply(item.kind === "app" ? remove_pinned(design, item.index) : remove_widget(design, item.id));
    const count = dock_items(this.host().design).length;
    this.selected = Math.min(this.selected, count - 1);
    requestAnimationFrame(() => requestAnimationFrame(() => this.show_outline()));
  }

  private show_outline(): void {
    const preview = this.host().preview_box()?.element;
    const item = dock_items(this.host().design)[this.selected];
    const r = item ? this.rect_of(item) : null;
    if (!preview || !r) {
      this.hide_outline();
      return;
    }
    if (!this.outline) {
      this.outline = document.createElement("div");
      this.outline.className = "ws-select";
      document.body.append(this.outline);
    }
    Object.assign(this.outline.style, {
      position: "fixed",
      left: `${r.x - 3}px`,
      top: `${r.y - 3}px`,
      width: `${r.w + 6}px`,
      height: `${r.h + 6}px`,
    });
  }

  private hide_outline(): void {
    this.outline?.remove();
    this.outline = null;
  }

  // ---- the item menu ------------------------------------------------------------------------

  open_menu(item: DockItem, x: number, y: number): void {
    this.close_menu();
    const design = this.host().design;
    const list = item.kind === "app" ? pinned_of(design).length : dock_widgets(design).length;
    const at = item.kind === "app" ? item.index : dock_widgets(design).indexOf(item.id);
    const menu = document.createElement("div");
    menu.className = "ws-ctx";
    menu.setAttribute("role", "menu");
    menu.setAttribute("aria-label", item.name);
    const entry = (text: string, disabled: boolean, run: () => void) => {
      const b = document.createElement("button");
      b.type = "button";
      b.className = "ws-menu-item";
      b.setAttribute("role", "menuitem");
      b.textContent = text;
      b.disabled = disabled;
      b.addEventListener("click", () => {
        this.close_menu();
        run();
        this.host().preview_box()?.element.focus();
      });
      menu.append(b);
    };
    entry("Move left", at <= 0, () => this.move(item, -1));
    entry("Move right", at >= list - 1, () => this.move(item, 1));
    entry("Remove from dock", false, () => this.remove(item));
    menu.style.left = `${Math.min(x, window.innerWidth - 190)}px`;
    menu.style.top = `${Math.min(y, window.innerHeight - 120)}px`;
    menu.addEventListener("keydown", (e) => {
      const buttons = [...menu.querySelectorAll<HTMLButtonElement>("button:not(:disabled)")];
      const i = buttons.indexOf(document.activeElement as HTMLButtonElement);
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        this.close_menu();
        this.host().preview_box()?.element.focus();
      } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const n = buttons.length;
        buttons[(i + (e.key === "ArrowDown" ? 1 : n - 1) + n) % n]?.focus();
      }
    });
    const outside = (e: PointerEvent) => {
      if (!menu.contains(e.target as Node)) this.close_menu();
    };
    document.addEventListener("pointerdown", outside, true);
    this.menu_off = () => document.removeEventListener("pointerdown", outside, true);
    document.body.append(menu);
    this.menu = menu;
    menu.querySelector<HTMLButtonElement>("button:not(:disabled)")?.focus();
  }

  private menu_off: (() => void) | null = null;

  close_menu(): void {
    this.menu_off?.();
    this.menu_off = null;
    this.menu?.remove();
    this.menu = null;
  }

  // ---- dragging -----------------------------------------------------------------------------

  /** A press on an item that may become a drag once the pointer moves 5 px. */
  begin(e: PointerEvent, carried: Carried, source: Element): void {
    if (e.button !== 0) return;
    this.press = { x: e.clientX, y: e.clientY, id: e.pointerId, carried, source, moved: false };
  }

  private name_of(c: Carried): string {
    if (c.from === "dock") return c.item.name;
    return "app" in c ? c.app.name : widget_name(c.widget);
  }

  private face_of(c: Carried): string {
    if (c.from === "tray" && "app" in c) return initial_letter(c.app);
    if (c.from === "dock" && c.item.kind === "app") {
      const m = pinned_of(this.host().design)[c.item.index];
      return m && !is_folder(m) ? initial_letter(m) : "▦";
    }
    return this.name_of(c);
  }

  /** The zone a drop lands in: the dock grown for its own items, the whole preview for the tray's. */
  private zone(c: Carried): Box | null {
    if (c.from === "tray") {
      const r = this.host().preview_box()?.element.getBoundingClientRect();
      return r ? { x: r.left, y: r.top, w: r.width, h: r.height } : null;
    }
    const dock = this.dock_box();
    if (!dock) return null;
    const z = page_zoom_now();
    const grown = dock_drop_zone({ x: 0, y: 0, w: 0, h: 0 });
    // The margins are page pixels: at the page's zoom they are that much larger.
    return {
      x: dock.x + grown.x * z,
      y: dock.y + grown.y * z,
      w: dock.w + grown.w * z,
      h: dock.h + grown.h * z,
    };
  }

  /** The design the drop would give (the same design when it gives nothing). */
  private result(c: Carried, x: number, y: number): { edit: Edit; in_zone: boolean } {
    const design = this.host().design;
    const zone = this.zone(c);
    const in_zone = zone !== null && inside(zone, x, y);
    const edge = edge_of(design);
    if (!in_zone) {
      if (c.from === "dock") {
        const edit = c.item.kind === "app" ? remove_pinned(design, c.item.index) : remove_widget(design, c.item.id);
        return { edit, in_zone };
      }
      return { edit: { design: design as Design, text: "" }, in_zone };
    }
    const is_widget = (c.from === "dock" && c.item.kind === "widget") || (c.from === "tray" && "widget" in c);
    if (is_widget) {
      const id = c.from === "dock" ? (c.item as { id: string }).id : (c as { widget: string }).widget;
      const others = dock_widgets(design).filter((w) => w !== id);
      const centres = others.flatMap((w) => {
        const r = this.rect_of({ kind: "widget", id: w, name: "" });
        return r ? [{ x: r.x + r.w / 2, y: r.y + r.h / 2 }] : [];
      });
      // A dock that draws no widgets takes a new one at the end.
      const place =
        centres.length === others.length && centres.length > 0 ? insertion_place(centres, edge, x, y) : others.length;
      return { edit: place_widget(design, id, place), in_zone };
    }
    const main = pinned_of(design);
    const skip = c.from === "dock" && c.item.kind === "app" ? c.item.index : -1;
    const centres: Array<{ x: number; y: number }> = [];
    main.forEach((_, i) => {
      if (i === skip) return;
      const r = this.rect_of({ kind: "app", index: i, name: "" });
      if (r) centres.push({ x: r.x + r.w / 2, y: r.y + r.h / 2 });
    });
    const place = insertion_place(centres, edge, x, y);
    if (c.from === "dock" && c.item.kind === "app") {
      const m = main[c.item.index];
      if (m && is_folder(m)) return { edit: place_folder(design, c.item.index, place), in_zone };
      if (m) return { edit: place_app(design, m, place), in_zone };
    }
    if (c.from === "tray" && "app" in c) {
      const edit = place_app(design, c.app, place);
      const had = main.some((m) => !is_folder(m) && m.path.toLowerCase() === c.app.path.toLowerCase());
      return { edit: had ? edit : { ...edit, text: `${c.app.name} added to the dock.` }, in_zone };
    }
    return { edit: { design: design as Design, text: "" }, in_zone };
  }

  private on_move(e: PointerEvent): void {
    const p = this.press;
    if (!p || e.pointerId !== p.id) return;
    if (!p.moved) {
      if (!drag_started(e.clientX - p.x, e.clientY - p.y)) return;
      p.moved = true;
      this.close_menu();
      this.make_ghost(p.carried);
    }
    const { edit, in_zone } = this.result(p.carried, e.clientX, e.clientY);
    const caption =
      p.carried.from === "tray"
        ? "Drop to add"
        : in_zone
          ? "Drop to move · drag off the dock to remove"
          : "Drop to remove";
    if (this.ghost) {
      this.ghost.style.left = `${e.clientX}px`;
      this.ghost.style.top = `${e.clientY}px`;
      const cap = this.ghost.querySelector(".ws-ghost-caption");
      if (cap) cap.textContent = caption;
    }
    this.host().hover(edit.design === this.host().design ? null : edit.design);
  }

  private on_up(e: PointerEvent, cancelled: boolean): void {
    const p = this.press;
    if (!p || e.pointerId !== p.id) return;
    this.press = null;
    if (!p.moved) return;
    this.swallow_click = true;
    // A click that never comes (the release was outside the button) must not eat a later one.
    setTimeout(() => (this.swallow_click = false), 0);
    this.end_drag();
    this.host().hover(null);
    if (cancelled) return;
    const { edit, in_zone } = this.result(p.carried, e.clientX, e.clientY);
    if (!in_zone && p.carried.from === "tray") return;
    this.apply(edit);
  }

  private make_ghost(c: Carried): void {
    const g = document.createElement("div");
    g.className = "ws-ghost";
    const face = document.createElement("div");
    face.className = "ws-ghost-face";
    face.textContent = this.face_of(c);
    const cap = document.createElement("div");
    cap.className = "ws-ghost-caption";
    g.append(face, cap);
    document.body.append(g);
    this.ghost = g;
  }

  private end_drag(): void {
    this.ghost?.remove();
    this.ghost = null;
  }
}
