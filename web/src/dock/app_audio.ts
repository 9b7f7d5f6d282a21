// Per-app volume on the app buttons: the apps that made sound lately (`tiles_audio` at start,
// then every `app-audio` list) get a volume ring on their button, and the mouse wheel or Alt with
// Up or Down changes that app's volume by 0.02 a step through `mixer_volume`, one call at a time
// (while one runs only the newest value waits). The button shows the new percent for 1,200 ms.

import { call, listen } from "../shared/core";
import { type DockEntry, file_name } from "../shared/models/dock_entries";
import type { DockPage } from "./page";
import type { Button, DockRow } from "./row";

export interface AppAudio {
  key: string;
  exe: string;
  volume: number;
  muted: boolean;
}

const STEP = 0.02;
const SHOW_MS = 1200;
const MAX_ENTRIES = 200;

export function read_app_audio(v: unknown): AppAudio[] {
  if (!Array.isArray(v)) return [];
  const out: AppAudio[] = [];
  for (const o of v.slice(0, MAX_ENTRIES)) {
    if (!o || typeof o !== "object") continue;
    const r = o as Record<string, unknown>;
    if (typeof r.key !== "string" || typeof r.exe !== "string") continue;
    const volume = typeof r.volume === "number" && Number.isFinite(r.volume) ? Math.max(0, Math.min(1, r.volume)) : 1;
    out.push({ key: r.key, exe: r.exe, volume, muted: r.muted === true });
  }
  return out;
}

/** The audio entry of an app button: the first whose file name is the app's or one of its windows'. */
export function entry_audio(entry: DockEntry, list: AppAudio[]): AppAudio | null {
  if (entry.group !== undefined) return null;
  const names = new Set(
    [entry.app.exe, ...entry.wins.map((w) => w.exe)].filter((e) => e !== "").map((e) => file_name(e).toLowerCase()),
  );
  return list.find((a) => a.exe !== "" && names.has(file_name(a.exe).toLowerCase())) ?? null;
}

/**
 * Steps of one wheel event, upward positive: its distance over 100 (pixels) or 3 (lines); from 40
 * pixels (one line) on, the nearest whole number of steps and at least one, below that a fraction.
 */
export function wheel_steps(delta_y: number, line_mode: boolean): number {
  const dist = -delta_y;
  const steps = dist / (line_mode ? 3 : 100);
  const big = line_mode ? Math.abs(dist) >= 1 : Math.abs(dist) >= 40;
  if (!big) return steps;
  return Math.sign(steps) * Math.max(1, Math.round(Math.abs(steps)));
}

/** The volume after `steps` steps, kept to 0..1 and two decimals. */
export function stepped(volume: number, steps: number): number {
  return Math.round(Math.max(0, Math.min(1, volume + steps * STEP)) * 100) / 100;
}

export function mount_app_audio(page: DockPage, row: DockRow): void {
  let list: AppAudio[] = [];
  const sending = new Map<string, { busy: boolean; next: number | null }>();
  const shown = new WeakMap<HTMLElement, ReturnType<typeof setTimeout>>();

  function send(key: string, volume: number): void {
    let s = sending.get(key);
    if (!s) {
      s = { busy: false, next: null };
      sending.set(key, s);
    }
    if (s.busy) {
      s.next = volume;
      return;
    }
    s.busy = true;
    const state = s;
    call("mixer_volume", { key, volume })
      .catch(page.fail("mixer_volume"))
      .finally(() => {
        state.busy = false;
        const next = state.next;
        state.next = null;
        if (next !== null) send(key, next);
      });
  }

  function change(b: Button, steps: number): boolean {
    const a = entry_audio(b.entry, list);
    if (!a || steps === 0) return false;
    const volume = stepped(a.volume, steps);
    a.volume = volume;
    send(a.key, volume);
    draw_one(b, a);
    const pct = b.el.querySelector<HTMLElement>(":scope > .vol-pct")!;
    pct.textContent = `${Math.round(volume * 100)}%`;
    pct.hidden = false;
    const t = shown.get(b.el);
    if (t) clearTimeout(t);
    shown.set(
      b.el,
      setTimeout(() => (pct.hidden = true), SHOW_MS),
    );
    return true;
  }

  function draw_one(b: Button, a: AppAudio | null): void {
    let ring = b.el.querySelector<HTMLElement>(":scope > .vol-ring");
    let pct = b.el.querySelector<HTMLElement>(":scope > .vol-pct");
    if (!a) {
      ring?.remove();
      pct?.remove();
      b.el.classList.remove("audible");
      return;
    }
    if (!ring) {
      ring = document.createElement("span");
      ring.className = "vol-ring";
      ring.setAttribute("aria-hidden", "true");
      pct = document.createElement("span");
      pct.className = "vol-pct";
      pct.hidden = true;
      b.el.append(ring, pct);
    }
    b.el.classList.add("audible");
    ring.style.setProperty("--vol", String(a.volume));
    ring.classList.toggle("muted", a.muted);
    ring.dataset.volume = String(Math.round(a.volume * 100));
  }

  function draw(): void {
    for (const b of row.list()) draw_one(b, entry_audio(b.entry, list));
  }

  page.el.apps.addEventListener(
    "wheel",
    (ev) => {
      const b = row.button_of(ev.target as Element);
      if (b && change(b, wheel_steps(ev.deltaY, ev.deltaMode === 1))) ev.preventDefault();
    },
    { passive: false },
  );
  page.el.apps.addEventListener("keydown", (ev) => {
    if (!ev.altKey || (ev.key !== "ArrowUp" && ev.key !== "ArrowDown")) return;
    const b = row.button_of(ev.target as Element);
    if (b && change(b, ev.key === "ArrowUp" ? 1 : -1)) ev.preventDefault();
  });

  function take(v: unknown): void {
    list = read_app_audio(v);
    draw();
  }
  page.on_draw(draw);
  void listen<unknown>("app-audio", (e) => take(e.payload));
  call("tiles_audio").then(take, page.fail("tiles_audio"));
}
