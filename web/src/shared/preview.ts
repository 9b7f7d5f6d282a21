// Page modes and the designer's live previews. The designer (workshop.html) shows the real
// dock and vask pages in frames (`index.html?preview`, `top.html?preview`, and with
// `&gallery&s=<n>` for its sample gallery); in there the pages must look real but act on
// nothing. The mode is decided once, when this module loads.

import { message_joiner } from "./bridge";

export interface PageMode {
  /** In a frame with the query parameter "preview". */
  preview: boolean;
  /** A preview with the query parameter "gallery": sample data and a fixed clock. */
  gallery: boolean;
  /** The gallery entry (query parameter "s"), or null. */
  s: string | null;
}

/** The designer's host object, set on its own window. */
export interface PreviewHost {
  draft?: () => unknown;
  gallery?: (s: string | null) => unknown;
}

interface PreviewWindow {
  __vmHost?: PreviewHost;
  __vmPreview?: (name: string, value: unknown) => void;
  __vmAway?: unknown;
  __vmIdle?: () => boolean;
}

/** Whether the query string holds a parameter of that name (after "?" or "&", then a word boundary). */
export function has_query_word(search: string, word: string): boolean {
  return new RegExp(`[?&]${word}\\b`).test(search);
}

export function page_mode_of(search: string, in_frame: boolean): PageMode {
  const preview = in_frame && has_query_word(search, "preview");
  const gallery = preview && has_query_word(search, "gallery");
  let s: string | null = null;
  try {
    s = new URLSearchParams(search).get("s");
  } catch {
    s = null;
  }
  return { preview, gallery, s };
}

function runs_in_frame(): boolean {
  try {
    return window.self !== window.top;
  } catch {
    return true; // a top window we may not read is certainly not our own window
  }
}

export const page_mode: PageMode =
  typeof window === "undefined"
    ? { preview: false, gallery: false, s: null }
    : page_mode_of(window.location.search, runs_in_frame());

/** The designer's host object, read through the parent window; null when there is none. */
export function preview_host(): PreviewHost | null {
  try {
    const host = (window.parent as unknown as PreviewWindow).__vmHost;
    return host && typeof host === "object" ? host : null;
  } catch {
    return null;
  }
}

// ---- hooks the designer calls --------------------------------------------------------

const hooks = new Map<string, (value: unknown) => void>();

/** In preview, lets the designer reach `handler` through `__vmPreview(name, value)`. */
export function preview_hook(name: string, handler: (value: unknown) => void): void {
  if (!page_mode.preview) return;
  hooks.set(name, handler);
}

function install_preview_entry(): void {
  (window as unknown as PreviewWindow).__vmPreview = (name: string, value: unknown) => {
    const hook = hooks.get(name);
    if (hook) hook(value);
  };
}

// ---- commands of framed pages ------------------------------------------------------------

// A frame of our origin posts to the host itself, with its window's label. A page that frames
// our own pages may still offer `__vmRelay` on its window; a framed page then posts its commands
// through it and gets the answers back as its own bridge's replies (copied into its own realm).

type RelayAnswer = (id: number, ok: boolean, payload: unknown) => void;
interface RelayWindow {
  __vmRelay?: (text: string, answer: RelayAnswer) => void;
  __velmoth?: { reply(id: unknown, ok: unknown, payload: unknown): void };
}

/** Lets the pages framed in this window send their commands through this window's bridge. */
export function offer_relay(post: (cmd: string, args: unknown) => Promise<unknown>): void {
  (window as unknown as RelayWindow).__vmRelay = (text, answer) => {
    let msg: unknown;
    try {
      msg = JSON.parse(text);
    } catch {
      return;
    }
    if (typeof msg !== "object" || msg === null) return;
    const m = msg as { id?: unknown; cmd?: unknown; args?: unknown; bytes?: unknown };
    if (typeof m.id !== "number" || typeof m.cmd !== "string") return;
    const id = m.id;
    if (m.bytes !== undefined || m.cmd.startsWith("__")) {
      answer(id, false, "a framed page may not send that");
      return;
    }
    post(m.cmd, m.args ?? {}).then(
      (v) => answer(id, true, v),
      (e: unknown) => answer(id, false, typeof e === "string" ? e : String(e)),
    );
  };
}

/** A copy of an answer made in another window, built in this one. */
function own_copy(payload: unknown): unknown {
  if (Object.prototype.toString.call(payload) === "[object ArrayBuffer]")
    return new Uint8Array(payload as ArrayBuffer).slice().buffer;
  if (payload === undefined || payload === null || typeof payload !== "object") return payload;
  try {
    return JSON.parse(JSON.stringify(payload)) as unknown;
  } catch {
    return null;
  }
}

/** In a frame whose parent offers a relay, sends this page's commands through it. */
export function use_parent_relay(): void {
  let relay: RelayWindow["__vmRelay"];
  try {
    if (window.parent === window) return;
    relay = (window.parent as unknown as RelayWindow).__vmRelay;
  } catch {
    return;
  }
  if (typeof relay !== "function") return;
  const join = message_joiner();
  const post = (posted: string) => {
    const text = join(posted);
    if (text === null) return;
    relay(text, (id, ok, payload) => (window as unknown as RelayWindow).__velmoth?.reply(id, ok, own_copy(payload)));
  };
  try {
    Object.defineProperty(window, "__velmothPost", { value: post, configurable: true, writable: true });
  } catch {
    // The host's binding stays: the commands are refused as before.
  }
}

// ---- designer focus ------------------------------------------------------------------

/** In preview: whether the designer's window has focus and is not marked away. Else true. */
export function designer_has_focus(): boolean {
  if (!page_mode.preview) return true;
  try {
    const top = window.top as (Window & PreviewWindow) | null;
    if (!top) return true;
    return top.document.hasFocus() && !top.__vmAway;
  } catch {
    return true;
  }
}

/**
 * In preview, runs fn on the next turn whenever this frame or any window above it gets
 * "focus", "blur" or "vm-away". The listeners go when the page is hidden. Returns a remover.
 */
export function on_designer_focus(fn: () => void): () => void {
  if (!page_mode.preview) return () => {};
  const run = () => setTimeout(fn, 0);
  const windows: Window[] = [];
  try {
    for (let w: Window = window; ; w = w.parent) {
      windows.push(w);
      if (w === w.parent) break;
    }
  } catch {
    // A window above us we may not reach: listen as far as we can.
  }
  const kinds = ["focus", "blur", "vm-away"];
  const remove = () => {
    for (const w of windows) for (const k of kinds) w.removeEventListener(k, run);
    window.removeEventListener("pagehide", remove);
  };
  for (const w of windows) for (const k of kinds) w.addEventListener(k, run);
  window.addEventListener("pagehide", remove);
  return remove;
}

// ---- keyboard order ------------------------------------------------------------------

const FOCUSABLE = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';

/** Takes every focusable element under root out of the keyboard order. */
export function remove_from_tab_order(root: ParentNode): void {
  for (const el of root.querySelectorAll(FOCUSABLE)) {
    // Only a real change: setting the same value again would wake the observer for ever.
    if (el.getAttribute("tabindex") !== "-1") el.setAttribute("tabindex", "-1");
  }
}

function keep_out_of_tab_order(doc: Document): void {
  const sweep = () => remove_from_tab_order(doc);
  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", sweep, { once: true });
  else sweep();
  // Mutation records arrive once per microtask checkpoint, so one sweep handles a batch.
  new MutationObserver(sweep).observe(doc, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ["tabindex", "href"],
  });
}

// ---- gallery clock -------------------------------------------------------------------

/**
 * Shifts the page's clock so that it reads `start` now and runs on from there: `Date.now()`
 * and `new Date()` without arguments use it. Returns a function that puts the real clock back.
 */
export function shift_clock(start: Date, scope: { Date: DateConstructor } = globalThis): () => void {
  const Real = scope.Date;
  const offset = start.getTime() - Real.now();
  const now = () => Real.now() + offset;
  const Shifted = new Proxy(Real, {
    construct(target, args, new_target) {
      return Reflect.construct(target, args.length === 0 ? [now()] : args, new_target) as object;
    },
    apply() {
      return new Real(now()).toString();
    },
    get(target, prop, receiver) {
      if (prop === "now") return now;
      return Reflect.get(target, prop, receiver) as unknown;
    },
  });
  scope.Date = Shifted;
  return () => {
    scope.Date = Real;
  };
}

/** 9 November 2026, 10:10 local time: the gallery's "now". */
export function gallery_start(): Date {
  return new Date(2026, 10, 9, 10, 10, 0, 0);
}

if (typeof window !== "undefined" && page_mode.preview) {
  install_preview_entry();
  use_parent_relay();
  keep_out_of_tab_order(document);
  if (page_mode.gallery) shift_clock(gallery_start());
}
