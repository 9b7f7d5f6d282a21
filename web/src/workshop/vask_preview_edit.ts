// Editing on the vask preview: a click on the clock switches the clock format, a click on a
// widget opens its menu, and Arrange mode (the button, or a 500 ms press on a chip or card)
// jiggles the chips and cards, gives each a "Take it off" button, moves chips along the top row
// and layers between the cards. Also the outline of the view under a hovered gallery tile.
import { STACK_ITEMS, row_order, set_view, set_widget, widget_info } from "../shared/models/widgets";
import type { Design } from "./step_api";
import { gallery_views, is_on, list_of, refusal, sides_of, type GalleryView } from "./vask_rules";
import { view_selectors } from "./gallery_studio";

const OUTLINE_ATTR = "data-vm-outline";
const ARRANGE_STYLE_ID = "vm-arrange";
const LONG_PRESS_MS = 500;
const MOVE_SLOP = 6;

const ARRANGE_CSS = `
[${OUTLINE_ATTR}]{outline:2px solid #9c96f8!important;outline-offset:2px}
html[data-arrange] .hd .chip,html[data-arrange] .card,html[data-arrange] .slot{animation:vm-jiggle .26s ease-in-out infinite alternate;position:relative;cursor:grab}
html[data-arrange] .vm-dragging{opacity:.5}
@keyframes vm-jiggle{from{transform:rotate(-1.6deg)}to{transform:rotate(1.6deg)}}
.vm-off{position:absolute;left:-6px;top:-6px;width:18px;height:18px;border-radius:9px;border:0;padding:0;background:#1d1d1f;color:#fff;font:600 12px/18px system-ui;cursor:pointer;z-index:9;animation:none}
.card>.vm-off,.slot>.vm-off{left:6px;top:6px;background:#9c96f8}
`;

// A frame that is still loading its page can hand out a document the parser has not yet given
// a head (or any element); the style then goes in at the frame's load, when the editor attaches
// again.
function style_in(doc: Document): void {
  const at = doc.head ?? doc.documentElement;
  if (!at || doc.getElementById(ARRANGE_STYLE_ID)) return;
  const st = doc.createElement("style");
  st.id = ARRANGE_STYLE_ID;
  st.textContent = ARRANGE_CSS;
  at.append(st);
}

/** Outlines the view's elements in the vask preview (null clears the outline). */
export function outline_view(frame: HTMLIFrameElement | null, v: GalleryView | null): void {
  let doc: Document | null = null;
  try {
    doc = frame?.contentDocument ?? null;
  } catch {
    doc = null;
  }
  if (!doc) return;
  for (const el of doc.querySelectorAll(`[${OUTLINE_ATTR}]`)) el.removeAttribute(OUTLINE_ATTR);
  if (!v) return;
  style_in(doc);
  for (const sel of view_selectors(v)) {
    const found = doc.querySelectorAll(sel);
    if (found.length === 0) continue;
    for (const el of found) el.setAttribute(OUTLINE_ATTR, "");
    return;
  }
}

/** What a preview element is: the clock, a widget, a top-row chip, a card or a layer. */
export interface Target {
  el: HTMLElement;
  widget: string;
  clock: boolean;
  row: string | null;
  card: "usage" | "media" | null;
  layer: string | null;
}

/** The element an event points at. The preview is another window, so `instanceof` cannot tell. */
function element_of(node: EventTarget | null): Element | null {
  return node && (node as Node).nodeType === 1 ? (node as Element) : null;
}

export function target_of(node: EventTarget | null): Target | null {
  const e = element_of(node);
  if (!e) return null;
  if (e.closest(".vm-off")) return null;
  const pick = (sel: string) => e.closest<HTMLElement>(sel);
  let el: HTMLElement | null;
  if ((el = pick("[data-view]"))) {
    const [id = ""] = (el.dataset.view ?? "").split("/");
    return { el, widget: id, clock: false, row: el.dataset.row ?? null, card: null, layer: null };
  }
  if ((el = pick(".tinfo, .hd .chip.clock")))
    return { el, widget: "clock", clock: true, row: "clock", card: null, layer: null };
  if ((el = pick("[data-piece]")))
    return { el, widget: el.dataset.piece ?? "", clock: false, row: null, card: null, layer: null };
  if ((el = pick(".chip.quiet"))) return { el, widget: "focus", clock: false, row: "focus", card: null, layer: null };
  if ((el = pick(".chip.mic"))) return { el, widget: "mic", clock: false, row: "mic", card: null, layer: null };
  if ((el = pick(".slot[data-item]"))) {
    const item = el.dataset.item ?? "";
    const id = STACK_ITEMS.find(([k]) => k === item)?.[1] ?? "";
    return { el, widget: id, clock: false, row: null, card: null, layer: item };
  }
  if ((el = pick(".card.usage"))) return { el, widget: "ai", clock: false, row: null, card: "usage", layer: "use" };
  if ((el = pick(".card.media")))
    return { el, widget: "media", clock: false, row: null, card: "media", layer: "media" };
  return null;
}

export interface EditorHost {
  design: () => Readonly<Design>;
  change: (next: Design) => void;
  toast: (text: string) => void;
  /** Opens the widget menu at a point of the designer page. */
  widget_menu: (widget: string, x: number, y: number) => void;
  arrange_changed: (on: boolean) => void;
}

/** Takes a chip, a layer or a card off; a card takes its chips and tiles with it, and says which. */
export function take_off(design: Readonly<Design>, t: Omit<Target, "el">): { design: Design; say: string } | null {
  if (t.clock) return null;
  const list = list_of(design);
  if (t.layer && t.layer !== "use" && t.layer !== "media" && !t.card) {
    const entry = STACK_ITEMS.find(([k]) => k === t.layer);
    if (!entry) return null;
    let next = list;
    for (const view of entry[2]) next = set_view(next, entry[1], "large", view, false);
    return {
      design: { ...design, topWidgets: next },
      say: `${widget_info(entry[1])?.name ?? entry[1]} left your vask.`,
    };
  }
  const name = widget_info(t.widget)?.name ?? t.widget;
  const next: Design = { ...design, topWidgets: set_widget(list, t.widget, "large", false) };
  if (!t.card) return { design: next, say: `${name} left your vask.` };
  const taken = gallery_views()
    .filter((g) => g.id === t.widget && g.size === "large" && g.layer !== t.layer && is_on(design, g))
    .map((g) => g.name);
  const say = taken.length > 0 ? `${name} left your vask, with ${taken.join(", ")}.` : `${name} left your vask.`;
  return { design: next, say };
}

/** Moves a top-row chip so that it lands at `place` among the other shown chips. */
export function move_row_item(
  design: Readonly<Design>,
  name: string,
  others_in_order: string[],
  place: number,
): Design {
  const order = row_order(design.topRow).filter((n) => n !== name);
  if (others_in_order.length === 0) return design;
  if (place <= 0) order.splice(order.indexOf(others_in_order[0]!), 0, name);
  else {
    const before = others_in_order[Math.min(place, others_in_order.length) - 1]!;
    order.splice(order.indexOf(before) + 1, 0, name);
  }
  return { ...design, topRow: order };
}

export class PreviewEditor {
  private doc: Document | null = null;
  private arranging = false;
  private press: {
    t: Target;
    x: number;
    y: number;
    timer: number;
    dragging: boolean;
    long: boolean;
    was_arranging: boolean;
  } | null = null;
  private readonly off: Array<() => void> = [];

  constructor(
    private readonly frame: HTMLIFrameElement,
    private readonly host: EditorHost,
  ) {}

  get arrange(): boolean {
    return this.arranging;
  }

  attach(): void {
    this.detach();
    let doc: Document | null = null;
    try {
      doc = this.frame.contentDocument;
    } catch {
      doc = null;
    }
    if (!doc) return;
    this.doc = doc;
    style_in(doc);
    const on = <K extends keyof DocumentEventMap>(type: K, fn: (e: DocumentEventMap[K]) => void) => {
      doc.addEventListener(type, fn as EventListener, true);
      this.off.push(() => doc.removeEventListener(type, fn as EventListener, true));
    };
    on("click", (e) => this.click(e));
    on("pointerdown", (e) => this.down(e));
    on("pointermove", (e) => this.move(e));
    on("pointerup", (e) => this.up(e));
    on("keydown", (e) => {
      if (e.key === "Escape" && this.arranging) {
        e.stopPropagation();
        this.set_arrange(false);
      }
    });
    if (this.arranging) this.decorate();
  }

  detach(): void {
    for (const f of this.off.splice(0)) f();
    this.undecorate();
    this.doc = null;
  }

  set_arrange(on: boolean): void {
    if (on === this.arranging) return;
    this.arranging = on;
    if (on) {
      this.decorate();
      this.host.toast("Arranging the vask.");
    } else this.undecorate();
    this.host.arrange_changed(on);
  }

  /** The design changed: the page redraws, so the buttons are put on again. */
  refresh(): void {
    if (this.arranging) this.decorate();
  }

  private decorate(): void {
    const doc = this.doc;
    if (!doc?.documentElement) return;
    doc.documentElement.setAttribute("data-arrange", "");
    for (const b of doc.querySelectorAll(".vm-off")) b.remove();
    for (const el of doc.querySelectorAll<HTMLElement>(".hd .chip, .card, .slot")) {
      const t = target_of(el);
      if (!t || t.clock) continue;
      const b = doc.createElement("button");
      b.type = "button";
      b.className = "vm-off";
      b.textContent = "×";
      b.title = "Take it off";
      b.setAttribute("aria-label", "Take it off");
      b.addEventListener("click", (e) => {
        e.preventDefault();
        e.stopPropagation();
        const r = take_off(this.host.design(), t);
        if (!r) return;
        this.host.change(r.design);
        this.host.toast(r.say);
      });
      el.append(b);
    }
  }

  private undecorate(): void {
    const doc = this.doc;
    if (!doc) return;
    doc.documentElement?.removeAttribute("data-arrange");
    for (const b of doc.querySelectorAll(".vm-off")) b.remove();
  }

  private page_point(x: number, y: number): { x: number; y: number } {
    const r = this.frame.getBoundingClientRect();
    const k = this.frame.offsetWidth > 0 ? r.width / this.frame.offsetWidth : 1;
    return { x: r.left + x * k, y: r.top + y * k };
  }

  private click(e: MouseEvent): void {
    const el = element_of(e.target);
    if (el?.closest(".vm-off")) return;
    const island = this.doc?.getElementById("island");
    if (this.arranging) {
      if (!island || !el || !island.contains(el)) this.set_arrange(false);
      e.preventDefault();
      e.stopPropagation();
      return;
    }
    // A press on the clock or a widget was handled when it ended; its click does nothing else.
    if (target_of(e.target)) {
      e.preventDefault();
      e.stopPropagation();
    }
  }

  /** A press that ended where it began, without a drag (a disabled chip gets no click of its own). */
  private activate(t: Target, x: number, y: number): void {
    const d = this.host.design();
    if (t.clock) {
      const h24 = d.clock24 !== true;
      this.host.change({ ...d, clock24: h24 });
      this.host.toast(h24 ? "24-hour clock." : "Clock follows Windows.");
      return;
    }
    if (!t.widget) return;
    const p = this.page_point(x, y);
    this.host.widget_menu(t.widget, p.x, p.y);
  }

  private down(e: PointerEvent): void {
    if (e.button !== 0) return;
    const t = target_of(e.target);
    if (!t) return;
    const long = !t.clock && (t.row !== null || t.card !== null || t.layer !== null);
    const timer = long
      ? window.setTimeout(() => {
          if (this.press && !this.press.dragging) {
            this.press.long = true;
            this.set_arrange(true);
          }
        }, LONG_PRESS_MS)
      : 0;
    this.press = { t, x: e.clientX, y: e.clientY, timer, dragging: false, long: false, was_arranging: this.arranging };
  }

  private move(e: PointerEvent): void {
    const p = this.press;
    if (!p) return;
    if (Math.hypot(e.clientX - p.x, e.clientY - p.y) <= MOVE_SLOP) return;
    window.clearTimeout(p.timer);
    if (!this.arranging) {
      // Moved before the long press: neither a click nor a drag.
      this.press = null;
      return;
    }
    if (!p.dragging) {
      p.dragging = true;
      p.t.el.classList.add("vm-dragging");
    }
  }

  private up(e: PointerEvent): void {
    const p = this.press;
    this.press = null;
    if (!p) return;
    window.clearTimeout(p.timer);
    p.t.el.classList.remove("vm-dragging");
    if (!p.dragging) {
      if (!p.long && !p.was_arranging && !this.arranging && p.t.el.contains(element_of(e.target))) {
        this.activate(p.t, e.clientX, e.clientY);
      }
      return;
    }
    if (!this.doc) return;
    // A drag ends without its click doing anything else.
    const swallow = (ev: Event) => {
      ev.stopPropagation();
      ev.preventDefault();
    };
    this.doc.addEventListener("click", swallow, { capture: true, once: true });
    const d = this.host.design();
    if (p.t.row) {
      const others = [...this.doc.querySelectorAll<HTMLElement>(".hd .chip")]
        .map((el) => ({ el, t: target_of(el) }))
        .filter((x) => x.t?.row && x.t.row !== p.t.row);
      const place = others.filter(({ el }) => {
        const r = el.getBoundingClientRect();
        return r.left + r.width / 2 < e.clientX;
      }).length;
      const next = move_row_item(
        d,
        p.t.row,
        others.map((x) => x.t!.row!),
        place,
      );
      this.host.change(next);
      return;
    }
    if (p.t.layer) {
      const cards = this.doc.querySelector(".cards")?.getBoundingClientRect();
      if (!cards) return;
      const side = e.clientX < cards.left + cards.width / 2 ? "left" : "right";
      const next: Design = { ...d, topSides: { ...sides_of(d), [p.t.layer]: side } };
      const refused = refusal(d, next);
      if (refused) {
        this.host.toast(refused.say);
        return;
      }
      this.host.change(next);
    }
  }
}
