// Small element builders shared by the vask's modules.
import { icon } from "./icons";

export function el<K extends keyof HTMLElementTagNameMap>(tag: K, cls = "", text = ""): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text) e.textContent = text;
  return e;
}

/** A button with its accessible name (and tooltip), optionally with a glyph. */
export function button(cls: string, label: string, glyph?: string): HTMLButtonElement {
  const b = el("button", cls);
  b.type = "button";
  b.setAttribute("aria-label", label);
  b.title = label;
  if (glyph) b.append(icon(glyph));
  return b;
}

/** A plain object read from outside input, or null. */
export function record(v: unknown): Record<string, unknown> | null {
  return v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

/** A coding agent's mark (Claude or Codex), as the sessions, requests and chip show it. */
export function agent_mark(agent: "claude" | "codex"): HTMLElement {
  const m = el("span", `smark m-${agent}`, agent === "codex" ? "◆" : "✳");
  m.title = agent === "codex" ? "Codex" : "Claude";
  return m;
}

/** A list row with a text and, when `act` is given, its action button; `tip` is its tooltip. */
export function note_row(cls: string, text: string, act = "", fn: () => void = () => {}, tip = ""): HTMLLIElement {
  const li = el("li", cls);
  li.append(el("span", "", text));
  if (tip) li.title = tip;
  if (act) {
    const b = button(`${cls}act`, act);
    b.textContent = act;
    b.addEventListener("click", fn);
    li.append(b);
  }
  return li;
}

/**
 * The shell of a chip, tile or card that draws views of the widget list: hidden until its module
 * shows it, marked with the keys of the views it draws (`data-view`, "id/size/view" separated by
 * spaces) and added to `parent` when one is given. A button shell is of type "button".
 */
export function view_shell<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  cls: string,
  view: string,
  parent?: HTMLElement | null,
): HTMLElementTagNameMap[K] {
  const e = el(tag, cls);
  if (e instanceof HTMLButtonElement) e.type = "button";
  e.dataset.view = view;
  e.hidden = true;
  parent?.append(e);
  return e;
}

export interface TileLines {
  name: HTMLSpanElement;
  value: HTMLSpanElement;
  line: HTMLSpanElement;
}

/** A tile's three lines (its name, the value and the line under it), appended to `tile`. */
export function tile_lines(tile: HTMLElement, name = ""): TileLines {
  const lines = { name: el("span", "tname", name), value: el("span", "tval"), line: el("span", "tline") };
  tile.append(lines.name, lines.value, lines.line);
  return lines;
}
