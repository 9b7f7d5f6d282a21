// The AI limits widget's closed item and tile: the most used window of the plan cards the usage
// card reads (spend cards left out). Closed, in the look chosen for it (`tabLooks.ai`): the
// percent and the window ("strip"), the percent only ("pct"), a ring ("rings") or a thin bar
// ("bar"). The tile shows each service's most used window.
import { tab_look, view_shown, widgets_of } from "../shared/models/widgets";
import type { ClosedItems } from "./closed_items";
import type { VaskContext, VaskModule } from "./context";
import { el } from "./dom";
import type { UsageCard } from "./cards/ai_usage_model";

export interface TopLimit {
  service: string;
  label: string;
  percent: number;
}

/** Each plan service's most used window, in the cards' order. */
export function service_limits(cards: readonly UsageCard[]): TopLimit[] {
  const out: TopLimit[] = [];
  for (const c of cards) {
    if (c.spend) continue;
    let best: TopLimit | null = null;
    for (const l of c.limits) {
      if (l.percent === null || !Number.isFinite(l.percent)) continue;
      if (!best || l.percent > best.percent) best = { service: c.service, label: l.label, percent: l.percent };
    }
    if (best) out.push(best);
  }
  return out;
}

/** The most used window of all (the first of equals). */
export function top_limit(cards: readonly UsageCard[]): TopLimit | null {
  return service_limits(cards).reduce<TopLimit | null>((a, b) => (!a || b.percent > a.percent ? b : a), null);
}

/** "5h", "wk" or the window's own words, as the closed item has room for. */
export function window_short(label: string): string {
  const hours = /^(\d+) hours?$/i.exec(label);
  if (hours) return `${hours[1]}h`;
  if (/^week$/i.test(label)) return "wk";
  return label.toLowerCase();
}

const pct = (n: number) => `${Math.round(Math.min(100, Math.max(0, n)))}%`;

export function mount_ai_limits(
  ctx: VaskContext,
  tiles: HTMLElement,
  items: ClosedItems,
): VaskModule & {
  changed(cards: readonly UsageCard[]): void;
} {
  const tile = el("div", "tile aitile");
  tile.dataset.view = "ai/large/tile";
  tile.hidden = true;
  tiles.append(tile);
  let cards: readonly UsageCard[] = [];

  function draw(): void {
    const rows = service_limits(cards);
    const was = tile.hidden;
    tile.hidden = rows.length === 0 || !view_shown(widgets_of({ ...ctx.config() }), "ai", "large", "tile");
    tile.replaceChildren(
      el("span", "tname", "AI limits"),
      ...rows.slice(0, 2).map((r) => {
        const row = el("span", "airow");
        row.append(el("span", "aisvc", r.service), el("span", "tval", pct(r.percent)));
        return row;
      }),
    );
    tile.title = rows.map((r) => `${r.service}: ${pct(r.percent)} of ${r.label} used`).join(". ");
    items.redraw("ai");
    if (was !== tile.hidden || !tile.hidden) ctx.lay_out();
  }

  items.register("ai", (span) => {
    const top = top_limit(cards);
    const look = tab_look(ctx.config().tabLooks, "ai");
    span.dataset.look = look;
    span.title = top ? `${top.service}: ${pct(top.percent)} of ${top.label} used` : "";
    if (!top) return void span.replaceChildren();
    const shown = Math.round(Math.min(100, Math.max(0, top.percent)));
    if (look === "rings") {
      const ring = el("span", "airing");
      ring.style.setProperty("--used", `${shown}%`);
      ring.setAttribute("role", "img");
      ring.setAttribute("aria-label", span.title);
      span.replaceChildren(ring);
    } else if (look === "bar") {
      const bar = el("span", "aibar");
      const fill = el("i");
      fill.style.width = `${shown}%`;
      bar.append(fill);
      bar.setAttribute("role", "img");
      bar.setAttribute("aria-label", span.title);
      span.replaceChildren(bar);
    } else if (look === "pct") span.replaceChildren(el("span", "", pct(top.percent)));
    else span.replaceChildren(el("span", "", pct(top.percent)), el("span", "aiwin", window_short(top.label)));
  });

  return {
    changed(next) {
      cards = next;
      draw();
    },
    on_config: draw,
  };
}
