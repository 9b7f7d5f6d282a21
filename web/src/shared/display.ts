// Keyboard marker and display routines shared by the dock, vask, designer and tasks pages.
import { page_mode } from "./preview";

const NAV_KEYS = new Set(["Enter", " ", "Spacebar", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"]);

function in_text_field(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  const tag = el.tagName.toLowerCase();
  if (tag === "textarea" || tag === "select") return true;
  if (tag === "input") {
    const type = ((el as HTMLInputElement).type || "text").toLowerCase();
    return !["button", "checkbox", "radio", "range", "color", "submit", "reset", "image", "file"].includes(type);
  }
  return el.isContentEditable === true;
}

/** Sets data-kb on the root while the keyboard drives the page; any pointer use clears it. */
export function mark_keyboard_use(doc: Document = document): void {
  const root = doc.documentElement;
  doc.addEventListener(
    "keydown",
    (e) => {
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      if (e.key === "Tab" || (NAV_KEYS.has(e.key) && !in_text_field(e.target))) {
        root.setAttribute("data-kb", "");
      }
    },
    true,
  );
  const clear = () => root.removeAttribute("data-kb");
  doc.addEventListener("pointerdown", clear, true);
  doc.addEventListener("pointermove", clear, true);
}

// ---- display routines -------------------------------------------------------------------

/** How many dots a meter bar of this width holds. */
export function meter_dots(width: number): number {
  return Math.max(0, Math.floor((width + 2) / 4));
}

export interface SplitNumber {
  main: string;
  muted: string;
  unit: string;
}

/** A number for display: whole part, then the fraction (shown muted), then the unit. */
export function split_number(value: number, unit: string, decimals = 0): SplitNumber {
  const text = Number.isFinite(value) ? value.toFixed(Math.max(0, decimals)) : "–";
  const dot = text.indexOf(".");
  return dot < 0 ? { main: text, muted: "", unit } : { main: text.slice(0, dot), muted: text.slice(dot), unit };
}

/** A duration in minutes rounded up to 5, 10 or 25 minutes when one covers it (within 0.05), else to whole minutes. */
export function round_up_minutes(minutes: number): number {
  for (const step of [5, 10, 25]) {
    if (minutes <= step + 0.05) return step;
  }
  return Math.ceil(minutes);
}

export interface MotionSettings {
  /** Duration of the slide of a moved item, ms. */
  move_ms: number;
  /** Duration of a fade (out for leaving items, in for new ones), ms. */
  fade_ms: number;
}

function prefers_reduced_motion(): boolean {
  try {
    return window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  } catch {
    return false;
  }
}

function key_of(el: Element): Element | string {
  return el.getAttribute("data-key") ?? el;
}

/**
 * Runs `update` (which changes the container's children) and animates the change: items that
 * moved slide from their old place, items that left fade out in place as inert copies, then
 * new items fade in from 90 % scale. Children are matched by their data-key attribute. Nothing
 * moves when the container is not displayed, in the designer's gallery, or when Windows asks for
 * reduced motion.
 */
export function reorder_with_motion(container: HTMLElement, update: () => void, motion: MotionSettings): void {
  const displayed = container.getClientRects().length > 0;
  if (!displayed || page_mode.gallery || prefers_reduced_motion() || typeof Element.prototype.animate !== "function") {
    update();
    return;
  }
  const before = new Map<Element | string, { el: Element; rect: DOMRect }>();
  for (const el of Array.from(container.children)) before.set(key_of(el), { el, rect: el.getBoundingClientRect() });

  update();

  const after = new Set<Element | string>();
  const fresh: Element[] = [];
  for (const el of Array.from(container.children)) {
    const key = key_of(el);
    after.add(key);
    const old = before.get(key);
    if (!old) {
      fresh.push(el);
      continue;
    }
    const now = el.getBoundingClientRect();
    const dx = old.rect.left - now.left;
    const dy = old.rect.top - now.top;
    if (dx !== 0 || dy !== 0) {
      el.animate([{ transform: `translate(${dx}px, ${dy}px)` }, { transform: "none" }], {
        duration: motion.move_ms,
        easing: "ease",
      });
    }
  }
  let leaving = 0;
  for (const [key, old] of before) {
    if (after.has(key)) continue;
    leaving += 1;
    const ghost = old.el.cloneNode(true) as HTMLElement;
    ghost.setAttribute("inert", "");
    ghost.setAttribute("aria-hidden", "true");
    Object.assign(ghost.style, {
      position: "fixed",
      left: `${old.rect.left}px`,
      top: `${old.rect.top}px`,
      width: `${old.rect.width}px`,
      height: `${old.rect.height}px`,
      margin: "0",
      pointerEvents: "none",
    });
    container.appendChild(ghost);
    ghost.animate([{ opacity: 1 }, { opacity: 0 }], { duration: motion.fade_ms, fill: "forwards" }).finished.then(
      () => ghost.remove(),
      () => ghost.remove(),
    );
  }
  const delay = leaving > 0 ? motion.fade_ms : 0;
  for (const el of fresh) {
    el.animate(
      [
        { opacity: 0, transform: "scale(0.9)" },
        { opacity: 1, transform: "none" },
      ],
      {
        duration: motion.fade_ms,
        delay,
        fill: "backwards",
        easing: "ease-out",
      },
    );
  }
}
