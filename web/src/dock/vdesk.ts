// The virtual-desktop buttons, shown while `vdesk` is on: one numbered button per desktop from
// `vdesk_state` (read at once and every 2,500 ms while the page is visible), the current one
// marked. A click on another desktop steps there (`vdesk_step`) and reads the state again 400 ms
// later. A null (or unreadable) state hides them.

import { call } from "../shared/core";
import { type DockPage, place_in } from "./page";

const POLL_MS = 2500;
const AGAIN_MS = 400;

export interface DesktopState {
  count: number;
  current: number;
  names: string[];
}

/** A `vdesk_state` answer read with a type check; null hides the buttons. */
export function read_desktops(v: unknown): DesktopState | null {
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  const count = typeof o.count === "number" && Number.isInteger(o.count) ? Math.min(o.count, 32) : 0;
  if (count < 1) return null;
  const cur = typeof o.current === "number" && Number.isFinite(o.current) ? Math.trunc(o.current) : 0;
  const names = Array.isArray(o.names) ? o.names.map((n) => (typeof n === "string" ? n : "")) : [];
  return { count, current: Math.max(0, Math.min(count - 1, cur)), names };
}

/** The label of desktop `i` (0-based). */
export function desktop_label(s: DesktopState, i: number): string {
  const name = s.names[i] ?? "";
  return (
    `Virtual desktop ${i + 1} of ${s.count}` +
    (name !== "" ? `, ${name}` : "") +
    (i === s.current ? ", you are here" : ". Click to switch to it")
  );
}

export function mount_vdesk(page: DockPage): void {
  const box = document.createElement("div");
  box.className = "vdesk";
  box.setAttribute("role", "group");
  box.setAttribute("aria-label", "Virtual desktops");
  let state: DesktopState | null = null;
  let timer: ReturnType<typeof setInterval> | null = null;

  const on = () => page.config.vdesk === true;

  function draw(): void {
    if (!on() || !state) {
      box.remove();
      box.replaceChildren();
      page.lay_out();
      return;
    }
    const s = state;
    const buttons = Array.from({ length: s.count }, (_, i) => {
      const b = document.createElement("button");
      b.type = "button";
      b.className = "desk" + (i === s.current ? " current" : "");
      b.textContent = String(i + 1);
      b.title = desktop_label(s, i);
      b.setAttribute("aria-label", b.title);
      if (i === s.current) b.setAttribute("aria-current", "true");
      b.addEventListener("click", () => step_to(i));
      return b;
    });
    box.replaceChildren(...buttons);
    place_in(page.el.lead, box, 3);
    page.lay_out();
  }

  async function read(): Promise<void> {
    try {
      state = read_desktops(await call("vdesk_state"));
    } catch {
      state = null;
    }
    draw();
  }

  function step_to(i: number): void {
    if (!state || i === state.current) return;
    const right = i > state.current;
    call("vdesk_step", { right, steps: Math.abs(i - state.current) }).catch(page.fail("vdesk_step"));
    setTimeout(() => void read(), AGAIN_MS);
  }

  function follow(): void {
    const want = on() && !document.hidden;
    if (want && !timer) {
      void read();
      timer = setInterval(() => void read(), POLL_MS);
    } else if (!want && timer) {
      clearInterval(timer);
      timer = null;
    }
    if (!on()) draw();
  }

  page.on_draw(follow);
  document.addEventListener("visibilitychange", follow);
}
