// Badges on the app buttons: the map from `badges_now` at start and every `badges` event, matched
// to a button through the app user model ids of the app and of its windows, or, for keys that are
// paths, through the app's executable. A button shows the count ("99+" above 99), a dot when
// there is no count, and a progress bar; its label adds the count and " unread" (or "unread"
// alone) and the percentage and "% done". A folder shows the sum of its members' counts, a dot
// when any member has one, and the largest progress.

import { call, listen } from "../shared/core";
import type { DockEntry } from "../shared/models/dock_entries";
import type { DockPage } from "./page";
import type { DockRow } from "./row";

export interface Badge {
  count?: number;
  dot: boolean;
  progress?: number;
}

const MAX_KEYS = 500;

/** The badges by lower-cased key, and those whose keys are paths by that path with their place in the map. */
export interface BadgeMap {
  by_key: Map<string, Badge>;
  by_path: Map<string, { badge: Badge; at: number }>;
}

function is_path(key: string): boolean {
  return /^[a-z]:\\|^\\\\/i.test(key);
}

/** A badge map read with a type check. */
export function read_badges(v: unknown): BadgeMap {
  const by_key = new Map<string, Badge>();
  const by_path = new Map<string, { badge: Badge; at: number }>();
  if (!v || typeof v !== "object" || Array.isArray(v)) return { by_key, by_path };
  for (const [key, b] of Object.entries(v as Record<string, unknown>).slice(0, MAX_KEYS)) {
    if (!b || typeof b !== "object") continue;
    const r = b as Record<string, unknown>;
    const badge: Badge = { dot: r.dot === true };
    if (typeof r.count === "number" && Number.isInteger(r.count) && r.count > 0) badge.count = r.count;
    if (typeof r.progress === "number" && Number.isFinite(r.progress))
      badge.progress = Math.max(0, Math.min(1, r.progress));
    const lower = key.toLowerCase();
    by_key.set(lower, badge);
    if (is_path(lower)) by_path.set(lower, { badge, at: by_path.get(lower)?.at ?? by_path.size });
  }
  return { by_key, by_path };
}

function lower_or_empty(v: unknown): string {
  return typeof v === "string" ? v.toLowerCase() : "";
}

function badge_of_id(badges: BadgeMap, aumid: unknown): Badge | undefined {
  const id = lower_or_empty(aumid);
  return id === "" ? undefined : badges.by_key.get(id);
}

/**
 * The badge of one app entry (a folder: of its members), or null. Looked up for every button at
 * every redraw, for the "More" folder across every running app: it makes nothing it does not
 * return, and a path key is found by the executables' names, not by a pass over the keys.
 */
export function entry_badge(entry: DockEntry, badges: BadgeMap): Badge | null {
  // No app has a badge (the usual case): nothing to look up, whatever a folder holds.
  if (badges.by_key.size === 0) return null;
  if (entry.group !== undefined) {
    let found = false;
    let count = 0;
    let marked = false;
    let progress: number | undefined;
    for (const m of entry.members ?? []) {
      const b = entry_badge(m, badges);
      if (b === null) continue;
      found = true;
      count += b.count ?? 0;
      if (b.dot || b.count !== undefined) marked = true;
      if (b.progress !== undefined) progress = Math.max(progress ?? 0, b.progress);
    }
    if (!found) return null;
    const out: Badge = { dot: marked && count === 0 };
    if (count > 0) out.count = count;
    if (progress !== undefined) out.progress = progress;
    return out;
  }
  const own = badge_of_id(badges, entry.app.aumid);
  if (own) return own;
  for (const w of entry.wins) {
    const b = badge_of_id(badges, w.aumid);
    if (b) return b;
  }
  if (badges.by_path.size === 0) return null;
  // The path key that comes first in the map among the app's executable and its windows'.
  let first = badges.by_path.get(lower_or_empty(entry.app.exe));
  for (const w of entry.wins) {
    const b = badges.by_path.get(lower_or_empty(w.exe));
    if (b && (!first || b.at < first.at)) first = b;
  }
  return first?.badge ?? null;
}

/** What a badge shows and says: the count text ("" for a dot), and the words for the label. */
export function badge_words(b: Badge): { shown: string; said: string } {
  const shown = b.count === undefined ? "" : b.count > 99 ? "99+" : String(b.count);
  const said: string[] = [];
  if (b.count !== undefined) said.push(`${b.count} unread`);
  else if (b.dot) said.push("unread");
  if (b.progress !== undefined) said.push(`${Math.round(b.progress * 100)}% done`);
  return { shown, said: said.join(", ") };
}

export function mount_badges(page: DockPage, row: DockRow): void {
  let badges: BadgeMap = read_badges(null);

  function draw(): void {
    for (const btn of row.list()) {
      const b = entry_badge(btn.entry, badges);
      let el = btn.el.querySelector<HTMLElement>(":scope > .badge");
      let bar = btn.el.querySelector<HTMLElement>(":scope > .progress");
      const base = btn.el.title;
      if (!b || (!b.dot && b.count === undefined && b.progress === undefined)) {
        el?.remove();
        bar?.remove();
        if (btn.el.getAttribute("aria-label") !== base) btn.el.setAttribute("aria-label", base);
        continue;
      }
      const words = badge_words(b);
      if (b.count !== undefined || b.dot) {
        if (!el) {
          el = document.createElement("span");
          el.className = "badge";
          el.setAttribute("aria-hidden", "true");
          btn.el.append(el);
        }
        el.textContent = words.shown;
        el.classList.toggle("dot", words.shown === "");
      } else el?.remove();
      if (b.progress !== undefined) {
        if (!bar) {
          bar = document.createElement("span");
          bar.className = "progress";
          bar.setAttribute("aria-hidden", "true");
          bar.append(document.createElement("i"));
          btn.el.append(bar);
        }
        (bar.firstElementChild as HTMLElement).style.width = `${Math.round(b.progress * 100)}%`;
      } else bar?.remove();
      btn.el.setAttribute("aria-label", `${base}, ${words.said}`);
    }
  }

  function take(v: unknown): void {
    badges = read_badges(v);
    draw();
  }

  page.on_draw(draw);
  void listen<unknown>("badges", (e) => take(e.payload));
  call("badges_now").then(take, page.fail("badges_now"));
}
