// The dock's in-page context menu: a list of items drawn inside the dock window at the pointer,
// a submenu opening beside its item. It answers the chosen item (null when dismissed). While it
// is open its rectangles belong to the dock's hit area.

import type { MenuItem } from "./shell_rules";

export class InPageMenu {
  private el: HTMLElement | null = null;
  private done: ((item: MenuItem | null) => void) | null = null;

  constructor(
    private readonly host: HTMLElement,
    private readonly changed: () => void,
  ) {
    document.addEventListener("pointerdown", (e) => {
      if (this.el && !this.el.contains(e.target as Node)) this.close(null);
    });
    document.addEventListener("keydown", (e) => {
      if (this.el && e.key === "Escape") this.close(null);
    });
  }

  get is_open(): boolean {
    return this.el !== null;
  }

  /** The rectangles of the open menu and its submenu (page pixels). */
  rects(): DOMRect[] {
    return this.el ? [...this.el.querySelectorAll<HTMLElement>(".menu")].map((m) => m.getBoundingClientRect()) : [];
  }

  open(items: MenuItem[], x: number, y: number): Promise<MenuItem | null> {
    this.close(null);
    const wrap = document.createElement("div");
    wrap.className = "menus";
    const list = this.list(items, wrap);
    wrap.append(list);
    this.host.append(wrap);
    this.el = wrap;
    // Above and to the right of the pointer, kept inside the window.
    const r = list.getBoundingClientRect();
    const left = Math.max(6, Math.min(x, window.innerWidth - r.width - 6));
    const top = Math.max(6, Math.min(y - r.height, window.innerHeight - r.height - 6));
    list.style.left = `${left}px`;
    list.style.top = `${top}px`;
    list.querySelector<HTMLElement>("[role=menuitem]:not([aria-disabled=true])")?.focus();
    this.changed();
    return new Promise((resolve) => {
      this.done = resolve;
    });
  }

  close(item: MenuItem | null): void {
    if (!this.el) return;
    this.el.remove();
    this.el = null;
    const done = this.done;
    this.done = null;
    done?.(item);
    this.changed();
  }

  private list(items: MenuItem[], wrap: HTMLElement): HTMLElement {
    const list = document.createElement("div");
    list.className = "menu";
    list.setAttribute("role", "menu");
    for (const item of items) {
      const row = document.createElement("div");
      row.className = "mi";
      row.setAttribute("role", "menuitem");
      row.tabIndex = -1;
      row.textContent = item.label;
      if (item.disabled) row.setAttribute("aria-disabled", "true");
      if (item.items) {
        row.classList.add("sub");
        row.setAttribute("aria-haspopup", "menu");
        const open_sub = () => {
          wrap.querySelector(".menu.child")?.remove();
          const child = this.list(item.items!, wrap);
          child.classList.add("child");
          wrap.append(child);
          const at = row.getBoundingClientRect();
          const c = child.getBoundingClientRect();
          const right = at.right + c.width + 6 <= window.innerWidth;
          child.style.left = `${right ? at.right + 2 : at.left - c.width - 2}px`;
          child.style.top = `${Math.max(6, Math.min(at.top, window.innerHeight - c.height - 6))}px`;
          this.changed();
        };
        row.addEventListener("pointerenter", open_sub);
        row.addEventListener("click", open_sub);
      } else if (!item.disabled) {
        row.addEventListener("click", () => this.close(item));
        row.addEventListener("keydown", (e) => {
          if (e.key === "Enter" || e.key === " ") this.close(item);
        });
      }
      list.append(row);
    }
    return list;
  }
}
