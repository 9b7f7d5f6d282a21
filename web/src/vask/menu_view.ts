// The vask menu as drawn beside the closed face (right-click, the context-menu key, Shift+F10):
// "Customise the vask…", "Clock only" and the break pause, from menu.ts.
import { store_widgets, widgets_of, type WidgetItem } from "../shared/models/widgets";
import type { VaskContext } from "./context";
import { el } from "./dom";
import { switch_clock_only, vask_menu, type MenuItem } from "./menu";

export interface MenuView {
  open(): void;
  close(): void;
  shown(): boolean;
}

/** The break reminders as the menu sees them. */
export interface MenuBreaks {
  running(): boolean;
  paused_today(): boolean;
  pause_today(): void;
}

export function mount_menu(ctx: VaskContext, menu: HTMLElement, closed: () => void, breaks?: MenuBreaks): MenuView {
  let kept: WidgetItem[] | null = null;
  const shown = () => !menu.hidden;

  function choose(id: MenuItem["id"]): void {
    if (id === "customise") void ctx.call("open_settings", { tab: "workshop:topbar" }).catch(() => {});
    else if (id === "break-pause") breaks?.pause_today();
    else if (id === "clock-only") {
      const cfg = ctx.config();
      const next = switch_clock_only(widgets_of({ ...cfg }), kept);
      kept = next.kept;
      void ctx.save(store_widgets({ ...cfg }, next.list));
    }
  }
  function open(): void {
    const cfg = ctx.config();
    const items = vask_menu(widgets_of({ ...cfg }), breaks?.running() === true, breaks?.paused_today() === true);
    menu.replaceChildren(
      ...items.map((m) => {
        const b = el("button", "mitem", m.label);
        b.type = "button";
        b.setAttribute("role", m.checked === undefined ? "menuitem" : "menuitemcheckbox");
        if (m.checked !== undefined) b.setAttribute("aria-checked", String(m.checked));
        b.disabled = m.disabled === true;
        b.addEventListener("click", () => {
          close();
          choose(m.id);
        });
        return b;
      }),
    );
    menu.hidden = false;
    ctx.lay_out();
    menu.querySelector<HTMLElement>(".mitem")?.focus();
  }
  function close(): void {
    if (menu.hidden) return;
    menu.hidden = true;
    ctx.lay_out();
    closed();
  }
  document.addEventListener("pointerdown", (e) => {
    if (shown() && !(e.target instanceof Node && menu.contains(e.target))) close();
  });
  return { open, close, shown };
}
