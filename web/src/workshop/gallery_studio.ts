// The studio: up to five invisible vask frames (`top.html?preview&gallery&s=<n>`, 1000 × 520,
// behind the page) that take the wanted views one by one, apply the view's design, wait for the
// page to settle and capture the view as a standalone picture (a clone of the vask with
// everything beside the view emptied, cropped around it).
import type { Design } from "./step_api";
import type { Picture } from "./gallery_cache";
import type { GalleryView } from "./vask_rules";
import { set_studio_design } from "./gallery";

export const STUDIO_W = 1000;
export const STUDIO_H = 520;
export const MAX_STUDIOS = 5;
const IDLE_CHECK_MS = 16;
const IDLE_CHECKS = 220;
const SETTLE_MS = 160;
const LINGER_MS = 1500;
const LOAD_LIMIT_MS = 3000;

const NO_MOTION =
  "*,*::before,*::after{animation:none!important;transition:none!important;scroll-behavior:auto!important}";
const GONE_CLASS = "vm-gone";

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The crop around a view's boxes (their union): padded by its place's margins, in whole pixels. */
export function crop_of(boxes: readonly Box[], place: GalleryView["place"], layer: boolean): Box | null {
  const seen = boxes.filter((b) => b.width > 0 && b.height > 0);
  if (seen.length === 0) return null;
  const left = Math.min(...seen.map((b) => b.left));
  const top = Math.min(...seen.map((b) => b.top));
  const right = Math.max(...seen.map((b) => b.left + b.width));
  const bottom = Math.max(...seen.map((b) => b.top + b.height));
  const px = layer ? 2 : 8;
  const py = place === "strip" ? 0 : place === "chip" ? 2 : px;
  const x = Math.floor(left - px);
  const y = Math.floor(top - py);
  return { left: x, top: y, width: Math.ceil(right + px) - x, height: Math.ceil(bottom + py) - y };
}

/**
 * Where a view sits in the vask page: its own mark first (`data-view` holds the keys of the views
 * an element draws, separated by spaces), then the page's regions.
 */
export function view_selectors(v: GalleryView): string[] {
  const out = [`[data-view~="${v.key}"]`];
  if (v.place === "strip") {
    out.push(`[data-piece="${v.id}"]`, `.tinfo > [data-item="${v.id}"]:not([hidden])`);
    if (v.id === "clock") out.push(".tab .tinfo > :not([hidden])");
    return out;
  }
  if (v.layer === "use") out.push(".card.usage");
  else if (v.layer) out.push(`.card[data-region="${v.layer}"]:not([hidden])`, `.slot[data-item="${v.layer}"]`);
  if (v.layer === "media") out.push(".card.media");
  if (v.place === "chip") {
    if (v.id === "clock") out.push(".hd .chip.clock");
    if (v.id === "focus") out.push(".chip.quiet");
    if (v.id === "mic") out.push(".chip.mic");
  }
  return out;
}

interface StudioWindow extends Window {
  __vmPreview?: (name: string, value: unknown) => void;
  __vmIdle?: () => boolean;
}

function wait(ms: number, win: Window = window): Promise<void> {
  return new Promise((resolve) => win.setTimeout(resolve, ms));
}

function idle_moment(): Promise<void> {
  return new Promise((resolve) => {
    const w = window as Window & { requestIdleCallback?: (fn: () => void, o?: { timeout: number }) => number };
    if (w.requestIdleCallback) w.requestIdleCallback(() => resolve(), { timeout: 1000 });
    else window.setTimeout(resolve, 0);
  });
}

/** Copies the page's stylesheets, as elements a standalone document can load. */
function sheets_html(doc: Document): string {
  return [...doc.querySelectorAll('link[rel="stylesheet"], style')].map((e) => e.outerHTML).join("");
}

function root_attributes(doc: Document): string {
  const esc = (s: string) => s.replace(/&/g, "&amp;").replace(/"/g, "&quot;");
  return [...doc.documentElement.attributes].map((a) => ` ${a.name}="${esc(a.value)}"`).join("");
}

/** The index path from `root` down to `node`. */
function path_to(root: Element, node: Element): number[] | null {
  const out: number[] = [];
  for (let e: Element | null = node; e && e !== root; e = e.parentElement) {
    const parent: Element | null = e.parentElement;
    if (!parent) return null;
    out.unshift([...parent.children].indexOf(e));
  }
  return out;
}

/** The element at `path` under `root`. */
function follow(root: Element, path: readonly number[]): Element | null {
  let e: Element | undefined = root;
  for (const i of path) e = e?.children[i];
  return e ?? null;
}

/**
 * A clone of `root` where every sibling along the path to `keep` is an empty, hidden box of the
 * same size and grid place (none where the sibling is not drawn), so the view stays near where
 * it was drawn; the crop is measured in the clone itself.
 */
function emptied_clone(root: Element, keep: Element): Element | null {
  const path = path_to(root, keep);
  if (!path) return null;
  const clone = root.cloneNode(true) as Element;
  let orig: Element = root;
  let copy: Element = clone;
  for (const index of path) {
    const children = [...orig.children];
    const copies = [...copy.children];
    children.forEach((child, i) => {
      if (i === index) return;
      const r = child.getBoundingClientRect();
      const box = copy.ownerDocument.createElement("div");
      box.className = GONE_CLASS;
      const st = child.ownerDocument.defaultView?.getComputedStyle(child);
      box.style.cssText = `width:${r.width}px;height:${r.height}px;flex:none;position:${st?.position ?? "static"};`;
      if (st) {
        if (st.display === "none") box.style.display = "none";
        box.style.margin = st.margin;
        box.style.order = st.order;
        box.style.gridArea = `${st.gridRowStart} / ${st.gridColumnStart} / ${st.gridRowEnd} / ${st.gridColumnEnd}`;
      }
      if (st && (st.position === "absolute" || st.position === "fixed")) {
        box.style.left = st.left;
        box.style.top = st.top;
      }
      copies[i]?.replaceWith(box);
    });
    orig = children[index]!;
    copy = copy.children[index]!;
  }
  return clone;
}

interface Frame {
  n: number;
  el: HTMLIFrameElement;
  loaded: Promise<boolean>;
  busy: boolean;
}

export interface StudioOptions {
  /** The design that pictures a view. */
  design_for: (v: GalleryView) => Design;
  /** A picture was made (null: none could be). */
  done: (v: GalleryView, pic: Picture | null) => void;
  /** Outside the "ahead" mode each picture waits for an idle moment first. */
  ahead: boolean;
  /** Called when nothing more is wanted. */
  drained?: () => void;
  doc?: Document;
}

export class Studio {
  private frames: Frame[] = [];
  private wanted: GalleryView[] = [];
  private working = new Set<string>();
  private stopped = false;
  private linger: number | null = null;
  private next_n = 1;
  /** The keys last asked for, so that asking again for the same does nothing. */
  private asked = "";
  private idle = true;

  constructor(private readonly opts: StudioOptions) {}

  /** Replaces what is wanted (views already being pictured go on). */
  want(views: readonly GalleryView[]): void {
    if (this.stopped) return;
    const next = views.filter((v) => !this.working.has(v.key));
    const asked = next.map((v) => v.key).join("\n");
    if (asked === this.asked) return;
    this.asked = asked;
    this.wanted = next;
    this.pump();
  }

  stop(): void {
    this.stopped = true;
    this.wanted = [];
    if (this.linger !== null) window.clearTimeout(this.linger);
    for (const f of this.frames) {
      f.el.remove();
      set_studio_design(f.n, null);
    }
    this.frames = [];
  }

  private pump(): void {
    while (this.wanted.length > 0) {
      let frame = this.frames.find((f) => !f.busy);
      if (!frame && this.frames.length < MAX_STUDIOS) frame = this.make_frame(this.wanted[0]!);
      if (!frame) return;
      const v = this.wanted.shift()!;
      if (this.linger !== null) {
        window.clearTimeout(this.linger);
        this.linger = null;
      }
      this.idle = false;
      frame.busy = true;
      this.working.add(v.key);
      void this.work(frame, v).finally(() => {
        frame.busy = false;
        this.working.delete(v.key);
        if (!this.stopped) this.pump();
      });
    }
    if (this.working.size === 0 && !this.stopped && !this.idle) {
      // The last wanted picture is made: the frames go a little later unless more is wanted.
      this.idle = true;
      this.asked = "";
      this.linger = window.setTimeout(() => this.clear_frames(), LINGER_MS);
      this.opts.drained?.();
    }
  }

  private clear_frames(): void {
    this.linger = null;
    if (this.working.size > 0 || this.wanted.length > 0) return;
    for (const f of this.frames) {
      f.el.remove();
      set_studio_design(f.n, null);
    }
    this.frames = [];
  }

  private make_frame(first: GalleryView): Frame {
    const doc = this.opts.doc ?? document;
    const n = this.next_n++;
    set_studio_design(n, this.opts.design_for(first));
    const el = doc.createElement("iframe");
    el.setAttribute("aria-hidden", "true");
    el.tabIndex = -1;
    el.style.cssText =
      `position:fixed;left:0;top:0;width:${STUDIO_W}px;height:${STUDIO_H}px;border:0;` +
      "opacity:0;pointer-events:none;z-index:-1;";
    const loaded = new Promise<boolean>((resolve) => {
      const limit = window.setTimeout(() => resolve(false), LOAD_LIMIT_MS * 2);
      el.addEventListener(
        "load",
        () => {
          window.clearTimeout(limit);
          resolve(true);
        },
        { once: true },
      );
    });
    el.src = `/top.html?preview&gallery&s=${n}`;
    doc.body.append(el);
    const frame: Frame = { n, el, loaded, busy: false };
    this.frames.push(frame);
    return frame;
  }

  private async work(frame: Frame, v: GalleryView): Promise<void> {
    let pic: Picture | null = null;
    try {
      if (!this.opts.ahead) await idle_moment();
      if (this.stopped) return;
      pic = await this.capture(frame, v);
    } catch {
      pic = null;
    }
    if (!this.stopped) this.opts.done(v, pic);
  }

  private async capture(frame: Frame, v: GalleryView): Promise<Picture | null> {
    if (!(await frame.loaded)) return null;
    const win = frame.el.contentWindow as StudioWindow | null;
    const doc = frame.el.contentDocument;
    if (!win || !doc) return null;
    if (!doc.getElementById("vm-no-motion")) {
      const st = doc.createElement("style");
      st.id = "vm-no-motion";
      st.textContent = NO_MOTION;
      doc.head.append(st);
    }
    const design = this.opts.design_for(v);
    set_studio_design(frame.n, design);
    win.__vmPreview?.("apply", design);
    win.__vmPreview?.("open", v.place !== "strip");
    if (v.layer) win.__vmPreview?.("card", v.layer);
    for (let i = 0; i < IDLE_CHECKS && win.__vmIdle && !win.__vmIdle(); i++) await wait(IDLE_CHECK_MS, win);
    await wait(SETTLE_MS, win);
    if (this.stopped) return null;
    return picture_of(doc, v);
  }
}

/** Captures the view from a settled vask page, or null when it has no element there. */
export function picture_of(doc: Document, v: GalleryView): Picture | null {
  const island = doc.getElementById("island");
  if (!island) return null;
  let found: Element[] = [];
  for (const sel of view_selectors(v)) {
    found = [...doc.querySelectorAll(sel)].filter((e) => island.contains(e));
    if (found.length > 0) break;
  }
  if (found.length === 0) return null;
  // Several strip items: keep their common parent whole.
  let keep: Element = found[0]!;
  if (found.length > 1) {
    let parent = keep.parentElement;
    while (parent && !found.every((e) => parent!.contains(e))) parent = parent.parentElement;
    keep = parent ?? island;
  }
  const clone = emptied_clone(island, keep);
  if (!clone) return null;
  const crop = crop_of(measured_in(island, clone, found), v.place, v.layer !== null);
  if (!crop) return null;
  const base = doc.baseURI.replace(/[?#].*$/, "").replace(/[^/]*$/, "");
  const html =
    `<!doctype html><html${root_attributes(doc)}><head><meta charset="utf-8"><base href="${base}">` +
    sheets_html(doc) +
    `<style>${NO_MOTION}.${GONE_CLASS}{visibility:hidden!important}html,body{overflow:hidden}</style>` +
    `</head><body><div id="root">${clone.outerHTML}</div></body></html>`;
  return { html, sw: STUDIO_W, sh: STUDIO_H, w: crop.width, h: crop.height, x: crop.left, y: crop.top };
}

/**
 * The boxes of `found` (elements under `island`) as laid out in `clone`: the clone stands in the
 * island's place for the measure (the island is taken out of the layout meanwhile), since the
 * stand-ins of what it empties may move the view within its grid or row.
 */
function measured_in(island: HTMLElement, clone: Element, found: readonly Element[]): Box[] {
  const display = island.style.getPropertyValue("display");
  const priority = island.style.getPropertyPriority("display");
  island.style.setProperty("display", "none", "important");
  island.after(clone);
  try {
    const out: Box[] = [];
    for (const e of found) {
      const path = path_to(island, e);
      const copy = path ? follow(clone, path) : null;
      if (copy) out.push(copy.getBoundingClientRect());
    }
    return out;
  } finally {
    clone.remove();
    if (display) island.style.setProperty("display", display, priority);
    else island.style.removeProperty("display");
  }
}
