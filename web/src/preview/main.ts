// The preview page (preview.html, window `preview`): draws the card the native side laid out
// (apps/previews.hpp) — a slot per window with its title, close button and a backdrop under the
// live thumbnail that Windows composes on top, the list of rows, and the tail toward the app
// button — magnifies the slot under the pointer while moving the thumbnails with it, and
// answers the pointer and the dock's keyboard keys. It holds no data of its own: every card
// comes from a `preview` payload and goes on `preview-hide`.
import "../shared/base.css";
import "./preview.css";
import { call, emit_to, listen, log_unhandled_rejections } from "../shared/core";
import { mark_keyboard_use } from "../shared/display";
import { apply_look } from "../shared/look";
import {
  type PreviewItem,
  type PreviewMenu,
  type PreviewPayload,
  type PreviewRow,
  type Rect,
  MAGNIFY_MS,
  agent_name,
  card_label,
  ease,
  file_badge,
  is_kb_key,
  kb_announcement,
  kb_next,
  magnified_layout,
  pin_look,
  read_payload,
  row_click,
  row_label,
  tail_place,
  target_widths,
  viewport_mismatch,
} from "./model";

log_unhandled_rejections("preview");
window.addEventListener("error", (e) => log(`preview: ${e.message} @${e.lineno}`));
window.addEventListener("contextmenu", (e) => e.preventDefault());
mark_keyboard_use();

function log(msg: string): void {
  call("log", { msg }).catch(() => {});
}

// ---- the page's elements ------------------------------------------------------------------

const mount = document.getElementById("root") ?? document.body;
const card = document.createElement("div");
card.className = "card bubble";
card.hidden = true;
card.setAttribute("role", "group");
const clip = document.createElement("div");
clip.className = "clip";
const tail = document.createElement("div");
tail.className = "tail";
card.append(clip, tail);
mount.append(card);

// ---- state --------------------------------------------------------------------------------

let shown = false;
let on_screen: PreviewPayload | null = null;
let origin: { x: number; y: number } | null = null;
let hide_timer: ReturnType<typeof setTimeout> | null = null;
let kb_key = "";
interface Magnify {
  id: number;
  items: PreviewItem[];
  rest: number[];
  from: number[];
  to: number[];
  now: number[];
  start: number;
  frame: number;
}
let mag: Magnify | null = null;
let slot_els: HTMLElement[] = [];
const reduced_motion = window.matchMedia?.("(prefers-reduced-motion: reduce)");

function rel(r: Rect, to: { x: number; y: number }): Rect {
  return { x: r.x - to.x, y: r.y - to.y, w: r.w, h: r.h };
}

function put(el: HTMLElement, r: Rect): void {
  el.style.left = `${r.x}px`;
  el.style.top = `${r.y}px`;
  el.style.width = `${r.w}px`;
  el.style.height = `${r.h}px`;
}

function el<K extends keyof HTMLElementTagNameMap>(tag: K, cls: string, text?: string): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

// ---- drawing --------------------------------------------------------------------------------

function build_slot(p: PreviewPayload, item: PreviewItem, index: number): HTMLElement {
  const slot = el("div", "slot");
  slot.dataset.kb = `w:${item.hwnd}`;
  slot.setAttribute("role", "button");
  slot.setAttribute("aria-label", `${item.title}, window`);
  put(slot, rel(item.slot, p.card));
  const hd = el("div", "hd");
  const title = el("span", "title", item.title);
  const x = el("button", "x");
  x.type = "button";
  x.dataset.kb = `x:${item.hwnd}`;
  x.setAttribute("aria-label", `Close ${item.title}`);
  x.title = "Close";
  x.innerHTML =
    '<svg viewBox="0 0 12 12" width="10" height="10" aria-hidden="true"><path d="M2 2l8 8M10 2l-8 8" stroke="currentColor" stroke-width="1.6" stroke-linecap="round"/></svg>';
  hd.append(title, x);
  const shot = el("div", "shot");
  put(shot, rel(item.thumb, item.slot));
  slot.append(hd, shot);
  slot.addEventListener("click", () => {
    call("activate", { hwnd: item.hwnd }).catch(() => {});
    call("preview_hide", { now: true }).catch(() => {});
  });
  x.addEventListener("click", (e) => {
    e.stopPropagation();
    call("close_window", { hwnd: item.hwnd }).catch(() => {});
    call("preview_refresh").catch(() => {});
  });
  const enter = () => magnify(index);
  const leave = () => magnify(null);
  slot.addEventListener("pointerenter", enter);
  slot.addEventListener("pointerleave", leave);
  slot.addEventListener("focusin", enter);
  slot.addEventListener("focusout", leave);
  return slot;
}

function build_row(row: PreviewRow, menu: PreviewMenu): HTMLElement {
  const place = { x: 4, y: row.y, w: menu.rect.w - 8, h: row.h };
  if (row.k === "head") {
    const head = el("div", "head", row.t);
    put(head, place);
    return head;
  }
  const box = el("div", "rowbox");
  put(box, place);
  const b = el("button", `row k-${row.k ?? "act"}`);
  b.type = "button";
  b.setAttribute("role", "menuitem");
  b.dataset.kb = `r:${row.a}`;
  b.setAttribute("aria-label", row_label(row));
  if (row.k === "file") {
    b.title = row.a;
    const badge = el("span", `badge b-${file_badge(row.t, row.isDir)}`);
    badge.setAttribute("aria-hidden", "true");
    b.append(badge, el("span", "name", row.t));
    if (row.d) b.append(el("span", "dir", row.d));
  } else if (row.k === "ai") {
    const mark = el(
      "span",
      `mark ag-${row.ag === "codex" ? "codex" : row.ag ? "claude" : "term"}`,
      agent_name(row.ag).slice(0, 1) || ">",
    );
    mark.setAttribute("aria-hidden", "true");
    b.append(mark, el("span", "name", row.t));
    if (row.d) b.append(el("span", "dir", row.d));
  } else {
    b.append(el("span", "name", row.t));
  }
  b.addEventListener("click", () => {
    const effect = row_click(row, menu);
    for (const e of effect.events) emit_to(e.to, e.name, e.payload).catch(() => {});
    for (const c of effect.calls) call(c.cmd as "preview_hide", c.args as { now: boolean }).catch(() => {});
  });
  box.append(b);
  const pin = pin_look(row);
  if (pin) {
    const pb = el("button", `pin${pin.on ? " on" : ""}`);
    pb.type = "button";
    pb.dataset.kb = `p:${row.a}`;
    pb.title = pin.tip;
    pb.setAttribute("aria-label", pin.label);
    pb.setAttribute("aria-disabled", String(pin.disabled));
    pb.innerHTML =
      '<svg viewBox="0 0 16 16" width="12" height="12" aria-hidden="true"><path d="M6 2h4l-.5 4 2.5 2.5v1H4v-1L6.5 6z M8 9.5V14" fill="currentColor" stroke="currentColor" stroke-width="1"/></svg>';
    pb.addEventListener("click", (e) => {
      e.stopPropagation();
      if (pin.disabled) return;
      emit_to("bar", "file-pin", { app: menu.app, path: row.a }).catch(() => {});
    });
    box.append(pb);
  }
  return box;
}

function build_list(menu: PreviewMenu): HTMLElement {
  const list = el("div", "menu");
  list.setAttribute("role", "menu");
  put(list, menu.rect);
  const inner = el("div", "mlist");
  inner.style.height = `${menu.full}px`;
  for (const row of menu.rows) inner.append(build_row(row, menu));
  list.append(inner);
  return list;
}

function draw(raw: unknown): void {
  const p = read_payload(raw);
  if (!p) {
    if (raw !== null && raw !== undefined) log("preview: a payload that does not read");
    clear_page();
    return;
  }
  if (shown && on_screen && p.id === on_screen.id) return;
  if (hide_timer) {
    clearTimeout(hide_timer);
    hide_timer = null;
  }
  const was_hidden = !shown || card.classList.contains("out");
  const same_place =
    !was_hidden && p.origin !== null && origin !== null && p.origin.x === origin.x && p.origin.y === origin.y;
  stop_magnify();
  put(card, p.card);
  slot_els = p.items.map((item, i) => build_slot(p, item, i));
  const parts: HTMLElement[] = [...slot_els];
  if (p.menu) parts.push(build_list(p.menu));
  card.setAttribute("aria-label", card_label(p));
  clip.replaceChildren(...parts);
  mag =
    p.items.length >= 2
      ? {
          id: p.id,
          items: p.items,
          rest: p.items.map((i) => i.slot.w),
          from: [],
          to: [],
          now: p.items.map((i) => i.slot.w),
          start: 0,
          frame: 0,
        }
      : null;
  card.className = was_hidden ? "card bubble pre" : same_place ? "card bubble" : "card bubble swap sw";
  card.hidden = false;
  shown = true;
  on_screen = p;
  origin = p.origin;
  place_tail(p);
  if (kb_key) reapply_kb();
  call("set_hit", { x: p.card.x, y: p.card.y, w: p.card.w, h: p.card.h }).catch(() => {});
  const id = p.id;
  after_paint(() => {
    call("preview_ready", { id, wait: was_hidden ? 90 : 0 })
      .then(() => {
        if (!shown || on_screen?.id !== id) return;
        card.classList.remove("pre", "swap");
        requestAnimationFrame(() => {
          const line = viewport_mismatch(window.innerWidth, window.innerHeight, window.devicePixelRatio, p.win);
          if (line) log(line);
        });
      })
      .catch(() => {});
  });
}

/**
 * Runs `then` once the card drawn now has been painted (two frames on). A page whose window is
 * still hidden may get no frames at all: it then runs after a short wait instead, so that the
 * card that shows the window is not held back by the window being hidden.
 */
function after_paint(then: () => void): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    then();
  };
  const timer = setTimeout(once, 100);
  requestAnimationFrame(() => requestAnimationFrame(once));
}

function place_tail(p: PreviewPayload): void {
  if (!p.origin) {
    tail.hidden = true;
    return;
  }
  const at = tail_place(p.card, p.origin);
  tail.hidden = false;
  tail.dataset.side = at.side;
  tail.style.left = at.side === "top" || at.side === "bottom" ? `${at.at}px` : "";
  tail.style.top = at.side === "left" || at.side === "right" ? `${at.at}px` : "";
}

function clear_page(): void {
  if (hide_timer) {
    clearTimeout(hide_timer);
    hide_timer = null;
  }
  set_kb(-1);
  stop_magnify();
  mag = null;
  shown = false;
  on_screen = null;
  origin = null;
  card.hidden = true;
  card.className = "card bubble";
  clip.replaceChildren();
  slot_els = [];
}

function out_ms(): number {
  const v = parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--motion-out"));
  return Number.isFinite(v) && v >= 0 ? v : 180;
}

function exit(): void {
  if (!shown) {
    clear_page();
    return;
  }
  card.classList.remove("pre", "swap");
  card.classList.add("out");
  if (hide_timer) clearTimeout(hide_timer);
  hide_timer = setTimeout(clear_page, out_ms() + 10);
}

// ---- magnification ----------------------------------------------------------------------------

function stop_magnify(): void {
  if (mag?.frame) cancelAnimationFrame(mag.frame);
  if (mag) mag.frame = 0;
}

function magnify(entered: number | null): void {
  if (!mag || reduced_motion?.matches) return;
  stop_magnify();
  mag.from = [...mag.now];
  mag.to = target_widths(mag.rest, entered);
  mag.start = performance.now();
  const id = mag.id;
  const step = (now: number) => {
    if (!mag || mag.id !== id || on_screen?.id !== id) return;
    const t = Math.min((now - mag.start) / MAGNIFY_MS, 1);
    const k = ease(t);
    mag.now = mag.from.map((f, i) => f + ((mag!.to[i] ?? f) - f) * k);
    const laid = magnified_layout(mag.items, mag.now);
    const p = on_screen;
    laid.slots.forEach((s, i) => {
      const slot = slot_els[i];
      if (!slot) return;
      put(slot, rel(s, p.card));
      const shot = slot.querySelector<HTMLElement>(".shot");
      if (shot) put(shot, rel(laid.thumbs[i]!, s));
    });
    call("preview_thumbs", {
      id,
      rects: laid.thumbs.map((r): [number, number, number, number] => [r.x, r.y, r.w, r.h]),
    }).catch(() => {});
    mag.frame = t < 1 ? requestAnimationFrame(step) : 0;
  };
  mag.frame = requestAnimationFrame(step);
}

// ---- keyboard -------------------------------------------------------------------------------------

function navigable(): HTMLElement[] {
  return shown ? [...clip.querySelectorAll<HTMLElement>("[data-kb]")] : [];
}

function name_of(e: HTMLElement): string {
  return e.getAttribute("aria-label") || e.textContent || "";
}

function set_kb(index: number, announce = true): void {
  const all = navigable();
  for (const e of clip.querySelectorAll(".kb")) e.classList.remove("kb");
  const target = index >= 0 ? all[index] : undefined;
  if (!target) {
    const had = kb_key !== "";
    kb_key = "";
    magnify(null);
    if (had) emit_to("bar", "preview-kb", "").catch(() => {});
    return;
  }
  kb_key = target.dataset.kb ?? "";
  target.classList.add("kb");
  target.scrollIntoView?.({ block: "nearest" });
  const slot = target.closest<HTMLElement>(".slot");
  magnify(slot ? slot_els.indexOf(slot) : null);
  if (announce) emit_to("bar", "preview-kb", kb_announcement(name_of(target), index, all.length)).catch(() => {});
}

function reapply_kb(): void {
  const all = navigable();
  const at = all.findIndex((e) => e.dataset.kb === kb_key);
  if (at >= 0) set_kb(at, false);
  else set_kb(all.length > 0 ? 0 : -1);
}

function on_key(key: unknown): void {
  if (!is_kb_key(key)) return;
  const all = navigable();
  const current = all.findIndex((e) => e.dataset.kb === kb_key);
  const next = kb_next(current, all.length, key);
  if (key === "act") {
    if (next >= 0) all[next]!.click();
    return;
  }
  if (next < 0 || next !== current || key === "first" || key === "last") set_kb(next);
}

// ---- the pointer and the start ----------------------------------------------------------------

card.addEventListener("pointerenter", () => {
  call("preview_keep").catch(() => {});
  emit_to("bar", "preview-pointer", true).catch(() => {});
});
card.addEventListener("pointerleave", () => {
  call("preview_hide", { now: false }).catch(() => {});
  emit_to("bar", "preview-pointer", false).catch(() => {});
});

async function start(): Promise<void> {
  await apply_look();
  await listen<unknown>("preview", (e) => draw(e.payload));
  await listen<null>("preview-hide", () => exit());
  await listen<unknown>("preview-key", (e) => on_key(e.payload));
  try {
    draw(await call("preview_layout"));
  } catch (e) {
    log(`preview: preview_layout: ${e instanceof Error ? e.message : String(e)}`);
  }
}

void start();
