// The window's chrome: the title bar with the tab row, the new-tab button and its menu, the
// settings button and its pop-over, and the window buttons.
import { post_command } from "../shared/bridge";
import type { TermSettings } from "./settings";
import { THEMES, type ThemeKey } from "./text_rules";
import type { Agent, Shell } from "./tabs";

const window_op = (op: string) => post_command("__window", { op }).catch(() => null);

function button(cls: string, label: string, text: string): HTMLButtonElement {
  const b = document.createElement("button");
  b.className = cls;
  b.title = label;
  b.setAttribute("aria-label", label);
  b.textContent = text;
  return b;
}

/** Moves between the items of a list with the arrow keys, Home and End. */
function roving(items: HTMLElement[], e: KeyboardEvent): HTMLElement | null {
  const at = items.indexOf(document.activeElement as HTMLElement);
  let to = -1;
  if (e.key === "ArrowDown" || e.key === "ArrowRight") to = (at + 1) % items.length;
  else if (e.key === "ArrowUp" || e.key === "ArrowLeft") to = (at - 1 + items.length) % items.length;
  else if (e.key === "Home") to = 0;
  else if (e.key === "End") to = items.length - 1;
  if (to < 0) return null;
  const item = items[to];
  if (!item) return null;
  e.preventDefault();
  item.focus();
  return item;
}

export interface ChromeHooks {
  open(opts: { shell?: string | null; agent?: Agent | null }): void;
  settings(): TermSettings;
  change(s: TermSettings): void;
  focus_terminal(): void;
}

export class Chrome {
  readonly bar = document.createElement("div");
  readonly row = document.createElement("div");
  readonly menu = document.createElement("div");
  readonly pop = document.createElement("div");
  readonly new_tab = button("new-tab", "New tab", "+");
  readonly gear = button("settings", "Terminal settings", "⚙");

  constructor(private readonly hooks: ChromeHooks) {
    this.bar.className = "titlebar";
    this.bar.dataset.dragRegion = "";
    this.row.className = "tab-row";
    this.new_tab.setAttribute("aria-haspopup", "menu");
    this.gear.setAttribute("aria-haspopup", "dialog");
    const stretch = document.createElement("div");
    stretch.className = "stretch";
    stretch.addEventListener("mousedown", (e) => {
      if (e.button === 0) void window_op("start_dragging");
    });
    const min = button("win", "Minimise", "–");
    const max = button("win", "Maximise", "□");
    const close = button("win close", "Close", "×");
    min.onclick = () => void window_op("minimize");
    max.onclick = () => void window_op("toggle_maximize");
    close.onclick = () => void window_op("close");
    this.bar.append(this.row, this.new_tab, stretch, this.gear, min, max, close);

    this.menu.className = "menu";
    this.menu.setAttribute("role", "menu");
    this.menu.setAttribute("aria-label", "New tab");
    this.menu.hidden = true;
    this.pop.className = "popover";
    this.pop.setAttribute("role", "dialog");
    this.pop.setAttribute("aria-label", "Theme, width and screen reader");
    this.pop.hidden = true;
    this.new_tab.onclick = () => this.toggle_menu();
    this.gear.onclick = () => this.toggle_pop();
    this.menu.addEventListener("keydown", (e) => {
      if (e.key === "Escape" || e.key === "Tab") {
        e.preventDefault();
        this.menu.hidden = true;
        this.new_tab.focus();
      } else {
        roving([...this.menu.querySelectorAll<HTMLElement>("[role=menuitem]")], e);
      }
    });
    this.pop.addEventListener("keydown", (e) => {
      if (e.key === "Escape") {
        e.preventDefault();
        this.pop.hidden = true;
        this.hooks.focus_terminal();
        return;
      }
      const group = (e.target as HTMLElement).closest("[role=radiogroup]");
      if (!group) return;
      const chosen = roving([...group.querySelectorAll<HTMLElement>("[role=radio]")], e);
      chosen?.click();
    });
    document.addEventListener("mousedown", (e) => {
      const t = e.target as Node;
      if (!this.menu.hidden && !this.menu.contains(t) && !this.new_tab.contains(t)) this.menu.hidden = true;
      if (!this.pop.hidden && !this.pop.contains(t) && !this.gear.contains(t)) this.pop.hidden = true;
    });
  }

  build_menu(shells: Shell[]): void {
    this.menu.replaceChildren();
    const item = (text: string, hint: string, run: () => void, cls: string) => {
      const b = document.createElement("button");
      b.setAttribute("role", "menuitem");
      b.className = `menu-item ${cls}`;
      b.textContent = text;
      if (hint) {
        const h = document.createElement("span");
        h.className = "hint";
        h.textContent = hint;
        b.append(h);
      }
      b.onclick = () => {
        this.menu.hidden = true;
        run();
      };
      return b;
    };
    shells.forEach((s, i) =>
      this.menu.append(
        item(s.name, i === 0 ? "Ctrl+Shift+T" : "", () => this.hooks.open({ shell: s.key || null }), "shell"),
      ),
    );
    const sep = document.createElement("div");
    sep.className = "menu-sep";
    sep.setAttribute("role", "separator");
    this.menu.append(
      sep,
      item("Claude", "", () => this.hooks.open({ agent: "claude" }), "claude"),
      item("Codex", "", () => this.hooks.open({ agent: "codex" }), "codex"),
    );
  }

  toggle_menu(): void {
    this.pop.hidden = true;
    this.menu.hidden = !this.menu.hidden;
    if (this.menu.hidden) return;
    const r = this.new_tab.getBoundingClientRect();
    this.menu.style.left = `${Math.max(12, Math.min(r.left, window.innerWidth - 260))}px`;
    this.menu.style.top = `${r.bottom}px`;
    this.menu.querySelector<HTMLElement>("[role=menuitem]")?.focus();
  }

  toggle_pop(): void {
    this.menu.hidden = true;
    this.pop.hidden = !this.pop.hidden;
    if (this.pop.hidden) return;
    this.draw_pop();
    this.pop.querySelector<HTMLElement>("[aria-checked=true]")?.focus();
  }

  draw_pop(): void {
    const s = this.hooks.settings();
    this.pop.replaceChildren();
    const group = <K extends keyof TermSettings>(
      heading: string,
      name: string,
      key: K,
      options: Array<[TermSettings[K], string, string]>,
    ) => {
      const h = document.createElement("div");
      h.className = "pop-heading";
      h.textContent = heading;
      const g = document.createElement("div");
      g.setAttribute("role", "radiogroup");
      g.setAttribute("aria-label", name);
      for (const [value, label, tip] of options) {
        const b = document.createElement("button");
        b.setAttribute("role", "radio");
        b.setAttribute("aria-checked", String(s[key] === value));
        b.tabIndex = s[key] === value ? 0 : -1;
        b.textContent = label;
        if (tip) b.title = tip;
        if (key === "theme" && value !== "auto") {
          const t = THEMES[value as ThemeKey];
          const sw = document.createElement("span");
          sw.className = "swatch";
          sw.style.background = t.background;
          sw.style.color = t.foreground;
          sw.textContent = "Aa";
          b.prepend(sw);
        }
        b.onclick = () => {
          this.hooks.change({ ...this.hooks.settings(), [key]: value });
          this.draw_pop();
          this.pop.querySelector<HTMLElement>(`[aria-label="${name}"] [aria-checked=true]`)?.focus();
        };
        g.append(b);
      }
      this.pop.append(h, g);
    };
    group("Theme", "Theme", "theme", [
      ["auto", "Larkspan", "Follow the Larkspan style"],
      ["paper", "White", ""],
      ["graphite", "Black", ""],
      ["midnight", "Midnight", ""],
    ]);
    group("Width", "Width", "width", [
      [100, "100", "100 columns"],
      [120, "120", "120 columns"],
      [140, "140", "140 columns"],
      [0, "Full", "Full width"],
    ]);
    group("Screen reader", "Screen reader mode", "sr", [
      ["auto", "Auto", "On while Windows reports a screen reader"],
      ["on", "On", "Always on"],
      ["off", "Off", "Always off"],
    ]);
  }
}
