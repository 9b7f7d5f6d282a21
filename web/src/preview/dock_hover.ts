// The dock's side of the window previews: pointing at another app button asks for its preview
// (apps with two or more windows), leaving the app buttons asks for the hide after its delay.
// The dock page attaches this to its row of app buttons.
import { call } from "../shared/core";
import { dock_request } from "./model";

export interface HoverButton {
  el: HTMLElement;
  entry: { app: { exe?: string; path: string }; wins: Array<{ hwnd: number }> };
}

export interface HoverHost {
  /** The app button under an element, if any. */
  button_of(el: Element | null): HoverButton | null;
  /** The dock's edge: "bottom", "left" or "right". */
  edge(): string;
  /** The dock's panel, a drag or one of its menus is active: no preview then. */
  busy(): boolean;
}

function exe_of(app: { exe?: string; path: string }): string {
  if (app.exe) return app.exe;
  return app.path.toLowerCase().endsWith(".lnk") ? app.path : "";
}

export function attach_preview_hover(row: HTMLElement, host: HoverHost): void {
  let current: HTMLElement | null = null;
  const ask = (b: HoverButton | null) => {
    if (b?.el === current) return;
    current = b?.el ?? null;
    if (!b || host.busy()) {
      call("preview_hide", { now: !b ? false : true }).catch(() => {});
      return;
    }
    const r = b.el.getBoundingClientRect();
    const req = dock_request(
      b.entry.app,
      exe_of(b.entry.app),
      b.entry.wins.map((w) => w.hwnd),
      { x: r.left + r.width / 2, y: r.top + r.height / 2 },
      host.edge(),
    );
    if (req) call("preview_show", req).catch(() => {});
    else call("preview_hide", { now: false }).catch(() => {});
  };
  row.addEventListener("pointerover", (ev) => ask(host.button_of(ev.target as Element)));
  row.addEventListener("focusin", (ev) => ask(host.button_of(ev.target as Element)));
  row.addEventListener("pointerleave", () => {
    current = null;
    call("preview_hide", { now: false }).catch(() => {});
  });
}
