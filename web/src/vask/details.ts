// The action group (note, tasks, portfolio, shelf, timer, weather, settings) and the detail
// card that replaces the cards row while one is open, with its Back button.
import type { VaskContext, VaskModule } from "./context";
import { button, el } from "./dom";
import { feature } from "./features";
import type { Detail } from "./placement";

export interface Details extends VaskModule {
  open(): Detail | null;
  set(next: Detail | null): void;
}

const ACTS: Array<[string, string, Detail | "timer" | "settings"]> = [
  ["note", "Note", "note"],
  ["tasks", "Tasks", "tasks"],
  ["chart", "Portfolio", "portfolio"],
  ["tray", "Shelf", "shelf"],
  ["timer", "Timer", "timer"],
  ["cloud", "Weather", "weather"],
  ["gear", "Settings", "settings"],
];

export function mount_details(
  ctx: VaskContext,
  parts: { acts: HTMLElement; cards: HTMLElement; card: HTMLElement },
  hooks: { toggle_timer(): void; opened(d: Detail): void; changed(): void },
): Details {
  let detail: Detail | null = null;
  for (const [glyph, label, what] of ACTS) {
    const b = button("act", label, glyph);
    b.dataset.act = what;
    parts.acts.append(b);
  }
  function set(next: Detail | null): void {
    if (detail === next) return;
    detail = next;
    parts.cards.hidden = next !== null;
    parts.card.hidden = next === null;
    parts.card.replaceChildren();
    if (next !== null) {
      parts.card.dataset.region = next;
      const head = el("div", "dhead");
      const back = button("dback", "Back", "back");
      back.addEventListener("click", () => set(null));
      head.append(back, el("h2", "ctitle", feature(next)?.title ?? ""));
      parts.card.append(head, el("div", "cbody"));
      hooks.opened(next);
    }
    hooks.changed();
  }
  parts.acts.addEventListener("click", (e) => {
    const b = e.target instanceof Element ? e.target.closest<HTMLElement>(".act") : null;
    const what = b?.dataset.act;
    if (what === "settings") void ctx.call("open_settings", {}).catch(() => {});
    else if (what === "timer") hooks.toggle_timer();
    else if (what) set(detail === what ? null : (what as Detail));
  });
  return { open: () => detail, set };
}
