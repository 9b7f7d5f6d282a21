// The AI area of the vask's usage card: the plan and spend cards of the services switched on,
// read at load, every 5 minutes, on "connections" and after the menu changes a switch, in a
// fixed order: `ai_settings`; `ai_usage`, `ai_usage_more` and `gh_inbox` side by side;
// `ai_models`; `ai_status` last. A failed call counts as nothing. "claude-usage" replaces the
// Claude card between refreshes. Its context menu switches Claude and Codex. The notice rows and
// the GitHub line follow the cards (ai_extras). Reading again (the "No reading yet." placeholder's
// Retry, a notice's retry, a spend card) asks `spend_retry` for both spend services first.
import type { VaskContext, VaskModule } from "../context";
import { el } from "../dom";
import { mount_ai_extras } from "./ai_extras";
import {
  card_rows,
  empty_text,
  hover_text,
  menu_items,
  read_card,
  read_cards,
  read_models,
  stale_line,
  type ModelUse,
  type UsageCard,
} from "./ai_usage_model";

export const AI_REFRESH_MS = 5 * 60_000;

export interface AiUsage extends VaskModule {
  refresh(): Promise<void>;
  /** `spend_retry` for both spend services (failures ignored), then `refresh`. */
  retry(): Promise<void>;
  cards(): readonly UsageCard[];
  /** `fn` hears every new set of cards (the plan-reset chip draws from them). */
  follow(fn: (cards: readonly UsageCard[]) => void): void;
  /** `fn` hears the cards of each source's answer, before they are drawn (the usage history). */
  on_reading(fn: (cards: readonly UsageCard[]) => void): void;
}

export function mount_ai_usage(ctx: VaskContext, card: HTMLElement): AiUsage {
  const body = card.querySelector<HTMLElement>(".cbody") ?? card.appendChild(el("div", "cbody"));
  const menu = card.appendChild(el("div", "aimenu"));
  menu.setAttribute("role", "menu");
  menu.hidden = true;
  let switches = { claude: false, codex: false };
  let cards: UsageCard[] = [];
  let models: ModelUse[] = [];
  let running: Promise<void> | null = null;
  const followers: Array<(cards: readonly UsageCard[]) => void> = [];
  const readers: Array<(cards: readonly UsageCard[]) => void> = [];
  const read = (got: readonly UsageCard[]): void => {
    for (const fn of readers) fn(got);
  };
  const extras = mount_ai_extras(ctx, card, () => void retry());

  const quiet = <T>(p: Promise<T>): Promise<T | null> => p.catch(() => null);

  function draw(): void {
    // Reset times are wall-clock times; the context's clock is a monotonic one.
    const now = Date.now();
    const shown = cards.filter((c) => c.limits.length > 0 || c.value !== "" || c.spend);
    if (shown.length === 0) {
      const text = empty_text(cards);
      const empty = el("p", "empty", text);
      if (text === "No reading yet.") {
        const again = el("button", "aiagain", "Retry");
        again.type = "button";
        again.addEventListener("click", () => void retry());
        empty.append(" ", again);
      }
      body.replaceChildren(empty);
    } else {
      body.replaceChildren(
        ...shown.map((c) => {
          const box = el("div", "aicard");
          box.dataset.service = c.service;
          const hover = hover_text(c, models);
          if (hover) box.title = hover;
          box.append(el("div", "ainame", c.service));
          for (const [k, v] of card_rows(c, now)) {
            const row = el("div", "airow");
            row.append(el("span", "aik", k), el("span", "aiv", v));
            box.append(row);
          }
          const stale = stale_line(c);
          if (stale) box.append(el("div", "aistale", stale));
          return box;
        }),
      );
    }
    for (const fn of followers) fn(cards);
    ctx.lay_out();
  }

  async function run(): Promise<void> {
    const s = await quiet(ctx.call("ai_settings"));
    const r = s as { claude?: unknown; codex?: unknown } | null;
    if (r && typeof r === "object") switches = { claude: r.claude === true, codex: r.codex === true };
    // Side by side; the local cards show as soon as they come, before the online services answer.
    const usage_p = quiet(ctx.call("ai_usage"));
    const more_p = quiet(ctx.call("ai_usage_more"));
    const inbox_p = quiet(ctx.call("gh_inbox"));
    const local = read_cards(await usage_p);
    read(local);
    cards = local;
    draw();
    const [more_answer, inbox] = await Promise.all([more_p, inbox_p]);
    const more = read_cards(more_answer);
    read(more);
    cards = [...local, ...more];
    models = read_models(await quiet(ctx.call("ai_models", { claude: switches.claude, codex: switches.codex })));
    draw();
    extras.show_inbox(inbox);
    const items = cards.map((c) => ({ service: c.service, note: c.note, ok: c.limits.length > 0 || c.value !== "" }));
    extras.show_notices(await quiet(ctx.call("ai_status", { items })));
  }

  function refresh(): Promise<void> {
    running ??= run().finally(() => (running = null));
    return running;
  }

  async function retry(): Promise<void> {
    await Promise.all(["anthropic", "openai"].map((id) => quiet(ctx.call("spend_retry", { id }))));
    await refresh();
  }

  function close_menu(): void {
    menu.hidden = true;
    ctx.lay_out();
  }

  async function choose(id: "claude" | "codex" | "more"): Promise<void> {
    close_menu();
    if (id === "more") {
      await quiet(ctx.call("open_settings", { tab: "connections" }));
      return;
    }
    if (id === "codex") await quiet(ctx.call("set_ai_settings", { key: "codex", on: !switches.codex }));
    else {
      try {
        await ctx.call("connect_set", { id: "claude", on: !switches.claude });
      } catch (e) {
        await quiet(ctx.call("log", { msg: `claude connect: ${String(e)}` }));
        await quiet(ctx.call("open_settings", { tab: "connections" }));
      }
    }
    await refresh();
  }

  function open_menu(): void {
    menu.replaceChildren(
      ...menu_items(switches.claude, switches.codex).map((m) => {
        const b = el("button", "mitem", m.label);
        b.type = "button";
        b.setAttribute("role", "menuitem");
        b.addEventListener("click", () => void choose(m.id));
        return b;
      }),
    );
    menu.hidden = false;
    ctx.lay_out();
    menu.querySelector<HTMLElement>(".mitem")?.focus();
  }

  body.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    open_menu();
  });
  card.addEventListener("keydown", (e) => {
    if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
      e.preventDefault();
      open_menu();
    } else if (e.key === "Escape" && !menu.hidden) close_menu();
  });

  ctx.listen("connections", () => void refresh());
  ctx.listen("claude-usage", (payload) => {
    const next = read_card(payload);
    const at = cards.findIndex((c) => c.service === "Claude");
    if (!next || !switches.claude || at < 0) return;
    read([next]);
    cards[at] = next;
    draw();
  });
  const every = (): void => {
    ctx.later(() => {
      void refresh();
      every();
    }, AI_REFRESH_MS);
  };
  if (ctx.native) {
    void refresh();
    every();
  } else if (ctx.sampled) void refresh();
  return {
    refresh,
    retry,
    cards: () => cards,
    follow: (fn) => void followers.push(fn),
    on_reading: (fn) => void readers.push(fn),
    on_close: close_menu,
  };
}
