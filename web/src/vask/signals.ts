// Requests and signals from scripts and coding agents (main vask only, never in a preview): the
// page's copy of the hub's view from `signal_state` and each "signals" event, with what ran out
// dropped at one timer; a status item per signal; the queue's ask, needs and always-allowed
// messages; new asks announced, chimed and shown in the request card in the drawer; the card's
// answers through `signal_answer`; and the "needs you" chip on the closed face.
import { make_message } from "../shared/models/messages";
import type { VaskContext, VaskModule } from "./context";
import type { Drawer } from "./drawer";
import { agent_mark, el } from "./dom";
import { build_request_card, type RequestCard } from "./request_card";
import {
  always_text,
  ask_summary,
  chip_text,
  is_codex,
  live_view,
  next_check_ms,
  read_signal_view,
  status_item,
  type AskItem,
  type NeedingSession,
  type SignalView,
} from "./signal_model";
import type { StatusItems } from "./status_items";

/** Allow and Always count only this long after the card first showed the ask. */
export const ALLOW_GUARD_MS = 400;
const SEEN_MAX = 200;
const ESCAPE_WINDOW_MS = 300;
const DRAWER_WIDTH = 520;

export interface SignalsHost {
  drawer: Drawer;
  items: StatusItems;
  /** The closed face's place for the chip. */
  chip_parent: HTMLElement;
  announce(key: string, text: string): void;
  /** Opens the panel for a new ask; open already, it starts its time to close by itself afresh. */
  open_panel(): void;
  quiet(): boolean;
  /** The AI sessions that need the user. */
  sessions(): NeedingSession[];
  /** Opens the panel with its list of sessions. */
  show_sessions(): void;
  /** Brings one session's terminal to the front. */
  open_terminal(id: string): void;
  /** Milliseconds since 1970. */
  wall(): number;
}

export interface Signals extends VaskModule {
  /** The sessions that need the user changed. */
  sessions_changed(): void;
}

export function mount_signals(ctx: VaskContext, host: SignalsHost): Signals {
  const active = ctx.native && ctx.is_main;
  let view: SignalView = { signals: [], asks: [] };
  let seen = new Set<string>();
  let shown: { id: string; at: number; all: boolean } | null = null;
  let escaped: string | null = null;
  let escape_at = -Infinity;
  let card: RequestCard | null = null;
  let cancel_check: (() => void) | null = null;
  let cancel_tick: (() => void) | null = null;
  let held: string[] = [];

  const chip = el("button", "tneeds");
  chip.type = "button";
  chip.hidden = true;
  const chip_marks = el("span", "nmarks");
  const chip_count = el("span", "ncount");
  chip.append(chip_marks, chip_count);
  host.chip_parent.prepend(chip);

  function apply(next: SignalView): void {
    const before = new Set(view.asks.map((a) => a.id));
    view = live_view(next, host.wall());
    cancel_check?.();
    const due = next_check_ms(view, host.wall());
    cancel_check = due === null ? null : ctx.later(() => apply(view), due);

    const fresh = view.asks.filter((a) => !before.has(a.id) && !seen.has(a.id));
    for (const a of fresh) seen.add(a.id);
    if (seen.size > SEEN_MAX) seen = new Set(view.asks.map((a) => a.id));
    const first = fresh[0];
    if (first && ctx.is_open()) host.announce(`ask|${first.id}`, `${first.from} asks: ${ask_summary(first)}`);
    if (fresh.some((a) => !a.quiet)) {
      if (ctx.config().chimeAi !== false && !host.quiet()) void ctx.call("chime", {}).catch(() => {});
      // Open already, the panel is held open as long again for the new card: it would else close
      // on the time an earlier ask started, maybe the moment this card shows.
      host.open_panel();
    }
    repaint();
    if (escaped !== null && !view.asks.some((a) => a.id === escaped)) escaped = null;
    update_drawer(fresh.length > 0);
  }

  function repaint(): void {
    draw_chip();
    host.items.set(
      "signals",
      view.signals
        .filter((s) => s.expires > host.wall())
        .map((s) => ({
          ...status_item(s),
          click: () => void ctx.call(s.link ? "signal_open" : "signal_dismiss", { id: s.id }).catch(() => {}),
        })),
    );
    hold_messages();
  }

  function hold_messages(): void {
    const fold = ctx.config().closedNeeds === true;
    const shift = ctx.now() - host.wall();
    const next: string[] = [];
    for (const a of view.asks) {
      const id = `ask|${a.id}`;
      const until = a.deadline + shift;
      const mark = a.claude ? (is_codex(a) ? "codex" : "claude") : "ask";
      const text = !a.claude
        ? "A request is waiting."
        : is_codex(a)
          ? "Codex asks permission."
          : "Claude asks permission.";
      ctx.messages.hold(
        id,
        make_message("ask", { id, glyph: mark, text, action: "Open", until, valid: (t) => t < until, fold }),
        chip_click,
      );
      next.push(id);
    }
    for (const s of view.signals) {
      if (s.state !== "needs-you" || s.expires <= host.wall()) continue;
      const id = `needs|${s.id}|${s.expires}`;
      const until = s.expires + shift;
      ctx.messages.hold(
        id,
        make_message("needs", {
          id,
          text: `${s.title} needs you.`,
          action: "Open",
          until,
          valid: (t) => t < until,
          fold,
        }),
        chip_click,
      );
      next.push(id);
    }
    for (const id of held) if (!next.includes(id)) ctx.messages.hold(id, null);
    held = next;
  }

  function draw_chip(): void {
    const needs = view.signals.filter((s) => s.state === "needs-you").length;
    const c = chip_text(view.asks, needs, host.sessions());
    chip.hidden = c.count === 0;
    chip_count.textContent = String(c.count);
    chip_marks.replaceChildren(...[...new Set(c.marks)].map((m) => agent_mark(m === "codex" ? "codex" : "claude")));
    chip.setAttribute("aria-label", c.label);
    chip.setAttribute("aria-description", c.description);
    chip.title = c.tip;
    ctx.lay_out();
  }

  function chip_click(): void {
    const sessions = host.sessions();
    const needs = view.signals.filter((s) => s.state === "needs-you").length;
    if (view.asks.length > 0) {
      escaped = null;
      if (!ctx.is_open()) host.open_panel();
      update_drawer(true);
    } else if (sessions.length === 1 && needs === 0) {
      host.open_terminal(sessions[0]!.id);
    } else {
      host.show_sessions();
    }
  }
  chip.addEventListener("click", chip_click);

  function stop_tick(): void {
    cancel_tick?.();
    cancel_tick = null;
  }
  function tick(): void {
    card?.tick(host.wall());
    cancel_tick = ctx.later(tick, 1000);
  }

  function fill(root: HTMLElement, front: AskItem, is_new: boolean): void {
    const keep_focus = !is_new && card !== null && card.root.contains(document.activeElement);
    const focused = keep_focus ? [...card!.root.querySelectorAll("*")].indexOf(document.activeElement as Element) : -1;
    const scroll = !is_new && card ? card.detail.scrollTop : 0;
    card = build_request_card(front, view.asks.length - 1, shown?.all === true, host.wall(), {
      show_all: () => {
        if (!shown) return;
        shown.all = true;
        update_drawer(false);
        card?.detail.scrollTo({ top: card.detail.scrollHeight });
        if (card) card.detail.scrollTop = card.detail.scrollHeight;
      },
      answer: (allow, always) => void answer(front, allow, always),
    });
    root.replaceChildren(card.root);
    card.detail.scrollTop = scroll;
    stop_tick();
    cancel_tick = ctx.later(tick, 1000);
    if (is_new) card.deny.focus();
    else if (focused >= 0) (card.root.querySelectorAll("*")[focused] as HTMLElement | undefined)?.focus();
  }

  function update_drawer(came: boolean): void {
    const front = view.asks[0];
    const showing = host.drawer.shows() === "requests";
    if (!front) {
      if (showing) host.drawer.close();
      stop_tick();
      shown = null;
      card = null;
      return;
    }
    if (!ctx.is_open()) return;
    if (showing) {
      const is_new = shown?.id !== front.id;
      if (is_new) shown = { id: front.id, at: ctx.now(), all: false };
      fill(host.drawer.root, front, is_new);
      return;
    }
    if (!came || front.id === escaped) return;
    shown = { id: front.id, at: ctx.now(), all: false };
    host.drawer.open({
      owner: "requests",
      label: "Requests",
      width: DRAWER_WIDTH,
      role: "group",
      keep: true,
      under: true,
      fill: (root) => fill(root, front, true),
      on_close: (by_escape) => {
        stop_tick();
        const still = view.asks[0];
        if ((by_escape || ctx.now() - escape_at <= ESCAPE_WINDOW_MS) && still && shown?.id === still.id)
          escaped = still.id;
        card = null;
      },
    });
    card?.deny.focus();
  }

  async function answer(ask: AskItem, allow: boolean, always: boolean): Promise<void> {
    if (allow && (!shown || shown.id !== ask.id || ctx.now() - shown.at < ALLOW_GUARD_MS)) return;
    const summary = ask_summary(ask);
    const full = !ask.long || shown?.all === true;
    try {
      const saved = await ctx.call("signal_answer", { id: ask.id, allow, full, always });
      const word = !allow
        ? "Denied"
        : always
          ? saved === false
            ? "Allowed once, Always not saved"
            : "Always allowed"
          : "Allowed";
      host.announce(`ans|${ask.id}`, `${word}: ${summary}`);
    } catch (e) {
      if (card && shown?.id === ask.id) card.error.textContent = e instanceof Error ? e.message : String(e);
    }
  }

  document.addEventListener(
    "keydown",
    (e) => {
      if (e.key === "Escape") escape_at = ctx.now();
    },
    true,
  );

  if (active) {
    ctx.listen("signals", (p) => {
      const next = read_signal_view(p);
      if (next) apply(next);
    });
    ctx.listen("always-allowed", (p) => {
      if (typeof p !== "string") return;
      const id = `always-${host.wall()}`;
      const until = ctx.now() + 4000;
      ctx.messages.post(make_message("ask", { id, text: always_text(p), ttl: 4000, until, valid: (t) => t < until }));
    });
    ctx.call("signal_state").then(
      (state) => {
        const v = state && typeof state === "object" ? (state as Record<string, unknown>).view : undefined;
        const next = read_signal_view(v);
        if (next) apply(next);
      },
      () => {},
    );
  }

  return {
    on_open: () => update_drawer(true),
    on_config: () => repaint(),
    sessions_changed: () => draw_chip(),
  };
}
