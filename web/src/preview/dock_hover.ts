// The dock's side of the window previews: pointing at another app button (or focusing one) asks
// for its preview: thumbnails for an app with two or more windows, the pinned and recent files of
// an app with none. Leaving the app buttons asks for the hide after its delay. While a button has
// a preview, the key toward it hands the arrow keys to the card until the card's keyboard mode
// ends. The dock page attaches this to its row of app buttons.
import { call, emit_to } from "../shared/core";
import {
  type Clock,
  type DockRow,
  MAX_ROWS,
  RecentFiles,
  file_rows,
  own_pins,
  pin_key,
  preview_key,
  real_clock,
  recent_key,
  recent_request,
} from "./dock_rows";
import { dock_request } from "./model";

export interface HoverButton {
  el: HTMLElement;
  entry: { app: { exe?: string; path: string; aumid?: string }; wins: Array<{ hwnd: number }>; group?: string };
}

export interface HoverHost {
  /** The app button under an element, if any. */
  button_of(el: Element | null): HoverButton | null;
  /** Every app button, in row order. */
  buttons(): HoverButton[];
  /** The dock's edge: "bottom", "left" or "right". */
  edge(): string;
  /** The dock's panel, a drag or one of its menus is active: no preview then. */
  busy(): boolean;
  /** The configuration's `filePins`. */
  file_pins(): unknown;
  /** Reads a text out through the dock's status region. */
  announce(text: string): void;
  /** The button's AI sessions as "ai" rows (at most three), shown before its files. */
  ai_rows?(b: HoverButton): DockRow[];
}

export interface PreviewHover {
  /** Asks again for the preview of the app's button (its file pins changed). */
  again(app: { path?: unknown; exe?: unknown }): void;
  /**
   * The pointer left the dock's hit area (the page may see no pointer event then): the hover
   * preview hides after its delay.
   */
  left_dock(): void;
  /** The pointer came back over the dock: the button it left the dock from is pointed at again. */
  came_back(): void;
  /** The card's keyboard announcement; an empty text ends its keyboard mode. */
  announced(text: string): void;
}

function exe_of(app: { exe?: string; path: string }): string {
  if (app.exe) return app.exe;
  return app.path.toLowerCase().endsWith(".lnk") ? app.path : "";
}

/** Only an app button without a window shows files (a folder shows none). */
function shows_files(b: HoverButton): boolean {
  return b.entry.wins.length === 0 && b.entry.group === undefined;
}

function hide(now: boolean): void {
  call("preview_hide", { now }).catch(() => {});
}

export function attach_preview_hover(row: HTMLElement, host: HoverHost, clock: Clock = real_clock): PreviewHover {
  const recent = new RecentFiles((req) => call("recent_for_app", req), clock);
  /** The button the pointer or the focus is on. */
  let current: HTMLElement | null = null;
  /** The button the pointer was on when it left the dock's hit area. */
  let left_from: HTMLElement | null = null;
  /** The button whose preview was asked for last, until a hide. */
  let shown: HTMLElement | null = null;
  /** Requests answer in turn: only the newest one sends. */
  let seq = 0;
  let in_card = false;
  // A hide for leaving a button waits for the end of the task, so that pointing at the next
  // button at once asks for that one alone: the native side takes the two in no fixed order.
  let pending_hide: (() => void) | null = null;
  const cancel_hide = () => {
    pending_hide?.();
    pending_hide = null;
  };
  const hide_now = (now: boolean) => {
    cancel_hide();
    hide(now);
  };
  const hide_soon = () => {
    pending_hide ??= clock.after(0, () => {
      pending_hide = null;
      hide(false);
    });
  };

  const send = (b: HoverButton, files: Parameters<typeof file_rows>[0]) => {
    const app = b.entry.app;
    const ai = (host.ai_rows?.(b) ?? []).slice(0, 3);
    const files_shown = shows_files(b) ? file_rows(files, own_pins(host.file_pins(), app)) : [];
    const rows = [...ai, ...files_shown].slice(0, MAX_ROWS);
    const r = b.el.getBoundingClientRect();
    const req = dock_request(
      app,
      exe_of(app),
      b.entry.wins.map((w) => w.hwnd),
      { x: r.left + r.width / 2, y: r.top + r.height / 2 },
      host.edge(),
      rows,
    );
    shown = req ? b.el : null;
    if (!req) return hide_now(false);
    cancel_hide();
    call("preview_show", req).catch(() => {});
  };

  const request = async (b: HoverButton) => {
    const token = ++seq;
    const asks = shows_files(b) ? recent_request(b.entry.app) : null;
    const files = asks
      ? await recent.files(recent_key(b.entry.app), asks, (late) => {
          // A later answer with files shows the card again, while the button is still pointed at.
          if (current === b.el && !host.busy()) {
            ++seq;
            send(b, late);
          }
        })
      : [];
    if (token === seq) send(b, files);
  };

  const ask = (b: HoverButton | null) => {
    left_from = null;
    if (b?.el === current) return;
    current = b?.el ?? null;
    if (!b || host.busy()) {
      ++seq;
      shown = null;
      if (b) hide_now(true);
      else hide_soon();
      return;
    }
    cancel_hide();
    void request(b);
  };

  const leave = () => {
    ++seq;
    left_from = null;
    current = shown = null;
    hide_soon();
  };

  const key = (ev: KeyboardEvent) => {
    const b = host.button_of(ev.target as Element);
    const has_preview = b !== null && b.el === shown;
    const to = preview_key(host.edge(), ev, in_card, has_preview);
    if (!to) return;
    if (to.send === "enter") in_card = true;
    else if (to.send === "end") in_card = false;
    emit_to("preview", "preview-key", to.send).catch(() => {});
    if (to.hide) {
      shown = null;
      hide_now(true);
    }
    // Keys the card takes do nothing in the dock; any other key ends the mode and does its own work.
    if (to.send !== "end" || to.hide) ev.preventDefault();
  };

  row.addEventListener("pointerover", (ev) => ask(host.button_of(ev.target as Element)));
  row.addEventListener("focusin", (ev) => ask(host.button_of(ev.target as Element)));
  row.addEventListener("pointerleave", leave);
  row.addEventListener("keydown", key);
  window.addEventListener("focus", () => {
    if (!in_card) return;
    in_card = false;
    emit_to("preview", "preview-key", "end").catch(() => {});
  });

  return {
    again(app) {
      const key = pin_key(app);
      const b = host.buttons().find((x) => x.entry.group === undefined && pin_key(x.entry.app) === key);
      if (b && key && !host.busy()) void request(b);
    },
    left_dock() {
      // Leaving the buttons has already hidden it (and the pointer may be on the card by now).
      if (!current) return;
      const from = current;
      leave();
      left_from = from;
    },
    came_back() {
      const b = left_from ? host.button_of(left_from) : null;
      left_from = null;
      if (b && !current) ask(b);
    },
    announced(text) {
      host.announce(text);
      if (text === "") in_card = false;
    },
  };
}
