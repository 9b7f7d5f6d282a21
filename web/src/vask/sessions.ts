// The coding-agent sessions: the closed face's "agents" item (up to three state dots and
// "N need you", "N working" or "idle", with the tooltip "AI sessions: …") and the session rows
// of the sessions and notices list (title, place, the agent's mark, status and age). The list
// comes from `agents_state` at load and from each `agents` event; the page keeps its own order:
// waiting before working, then by `since`. The designer's preview asks every 4 s while the
// designer has the focus, and shows a sample session while the answer is empty.
// A row's click brings the session's terminal forward (`agent_focus`); when it is not found the
// panel opens on the list and the row says "Session window not found" for 15 s (a failed call
// marks the row without opening). Claude Code rows carry "New here" (`agent_open_here`). A
// waiting dot of the closed item calls `agent_focus_window`.
// Of a long list only the rows in sight (and a few around them) are drawn, and a row whose
// text is unchanged is kept as it was.
import type { ClosedItems } from "./closed_items";
import type { VaskContext, VaskModule } from "./context";
import { el, record } from "./dom";

export interface AgentSession {
  id: string;
  agent: string;
  project: string;
  place: string;
  title?: string;
  doing: string;
  state: "working" | "waiting";
  since: number;
}

/** How the designer's preview reaches native code (inactive outside a preview). */
export interface SessionsPreview {
  active: boolean;
  ask(): Promise<unknown>;
  focused(): boolean;
  on_focus(fn: () => void): void;
}

export const PREVIEW_POLL_MS = 4000;
export const NOT_FOUND_MS = 15_000;
export const NOT_FOUND_TEXT = "Session window not found";
/** Rows drawn at once: those in sight of the scrolling list and some around them. */
export const ROWS_DRAWN = 40;
const ROWS_AROUND = 10;
/** A row's height and the gap to the next, until a drawn row has been measured. */
const ROW_PITCH_GUESS = 48;
const ROW_GAP = 4;
const LIST_PAD = 4;

export function read_sessions(v: unknown): AgentSession[] {
  if (!Array.isArray(v)) return [];
  const out: AgentSession[] = [];
  for (const item of v) {
    const r = record(item);
    if (!r) continue;
    const { id, agent, project, place, title, doing, state, since } = r;
    if (typeof id !== "string" || typeof agent !== "string" || typeof project !== "string") continue;
    if (typeof place !== "string" || typeof doing !== "string" || typeof since !== "number") continue;
    if (state !== "working" && state !== "waiting") continue;
    out.push({ id, agent, project, place, doing, state, since, ...(typeof title === "string" ? { title } : {}) });
  }
  return out;
}

/** Waiting before working; within one state by `since`, oldest first. */
export function sort_sessions(list: AgentSession[]): AgentSession[] {
  return [...list].sort((a, b) => (a.state === b.state ? a.since - b.since : a.state === "waiting" ? -1 : 1));
}

export function needs_you(s: AgentSession): boolean {
  return s.state === "waiting" && s.doing === "Needs you";
}

/** The capsule's text and tooltip. */
export function capsule_text(list: AgentSession[]): { text: string; tip: string } {
  const need = list.filter(needs_you).length;
  const working = list.filter((s) => s.state === "working").length;
  const text = need > 0 ? `${need} ${need === 1 ? "needs" : "need"} you` : working > 0 ? `${working} working` : "idle";
  const parts: string[] = [];
  if (working > 0) parts.push(`${working} working`);
  if (need > 0) parts.push(`${need} need you`);
  return { text, tip: `AI sessions: ${parts.length ? parts.join(" · ") : "none"}` };
}

/** "<1 min", "N min", "H h M min". */
export function age_text(seconds: number): string {
  const minutes = Math.floor(Math.max(0, seconds) / 60);
  if (minutes < 1) return "<1 min";
  if (minutes < 60) return `${minutes} min`;
  return `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
}

export function status_text(s: AgentSession, now_s: number): string {
  const status = needs_you(s) ? "Needs you" : s.state === "waiting" ? "Done" : s.doing || "Working";
  return `${status} · ${age_text(now_s - s.since)}`;
}

export function sample_session(now_s: number): AgentSession {
  return {
    id: "sample",
    agent: "Claude",
    project: "Session",
    place: "",
    doing: "Needs you",
    state: "waiting",
    since: now_s - 600,
  };
}

export function mount_sessions(
  ctx: VaskContext,
  list_root: HTMLElement,
  items: ClosedItems,
  preview: SessionsPreview,
  wall_ms: () => number = () => Date.now(),
): VaskModule & {
  sessions(): AgentSession[];
  on_open_list(fn: () => void): void;
  /** `fn` gets every list the module takes (the answer of `agents_state` or an `agents` event). */
  on_list(fn: (answer: unknown) => void): void;
  /** The answer of the module's `agents_state` call at start. */
  at_start: Promise<unknown>;
} {
  const rows = el("div", "sessions");
  rows.setAttribute("role", "list");
  list_root.prepend(rows);
  let list: AgentSession[] = [];
  let last_applied: string | null = null;
  let open_list: () => void = () => {};
  // Rows (by session id) and the closed item that say the window was not found, until their time ends.
  const not_found = new Map<string, () => void>();
  let item_not_found: (() => void) | null = null;

  const now_s = () => Math.floor(wall_ms() / 1000);

  // The rows drawn are the ones in sight in the scrolling list and a few around them; the
  // list's padding stands in for the others, so its height is that of every row.
  const drawn = new Map<string, { el: HTMLElement; look: string }>();
  let pitch = ROW_PITCH_GUESS;

  function make_row(s: AgentSession, lost: boolean, status: string): HTMLElement {
    const row = el("div", `session s-${s.state}`);
    row.setAttribute("role", "listitem");
    row.dataset.id = s.id;
    if (needs_you(s)) row.dataset.need = "true";
    const head = el("div", "shead");
    head.append(el("span", "stitle", s.title ?? s.project));
    const place = s.title ? s.place || s.project : s.place;
    if (place) head.append(el("span", "splace", place));
    const mark = el("span", `smark m-${s.agent.toLowerCase()}`, s.agent === "Codex" ? "◆" : "✳");
    mark.title = s.agent;
    head.append(mark);
    row.append(head, el("div", "sstatus", lost ? NOT_FOUND_TEXT : status));
    row.classList.toggle("lost", lost);
    row.tabIndex = 0;
    const label = `${s.title ?? s.project}, ${status}`;
    row.setAttribute("aria-label", lost ? `${label}. ${NOT_FOUND_TEXT}` : label);
    if (s.agent === "Claude") {
      const here = el("button", "shere", "New here");
      here.type = "button";
      const tip = `Open Claude Code here (new session): ${s.title ?? s.project}`;
      here.title = tip;
      here.setAttribute("aria-label", tip);
      here.addEventListener("click", (e) => {
        e.stopPropagation();
        void ctx.call("agent_open_here", { id: s.id }).catch(() => {});
      });
      row.append(here);
    }
    row.addEventListener("click", () => focus_row(s.id));
    row.addEventListener("keydown", (e) => {
      if (e.target === row && (e.key === "Enter" || e.key === " ")) {
        e.preventDefault();
        focus_row(s.id);
      }
    });
    return row;
  }

  function draw_rows(): void {
    const now = now_s();
    rows.hidden = list.length === 0;
    const sight = Math.max(0, list_root.scrollTop - rows.offsetTop);
    const first = Math.min(Math.max(0, list.length - ROWS_DRAWN), Math.max(0, Math.floor(sight / pitch) - ROWS_AROUND));
    const shown = list.slice(first, first + ROWS_DRAWN);
    const keep = new Map<string, { el: HTMLElement; look: string }>();
    const els = shown.map((s) => {
      const lost = not_found.has(s.id);
      const status = status_text(s, now);
      const look = [s.state, s.agent, s.title ?? "", s.project, s.place, s.doing, status, lost].join("\u0000");
      const had = drawn.get(s.id);
      const row = had && had.look === look ? had : { el: make_row(s, lost, status), look };
      keep.set(s.id, row);
      return row.el;
    });
    drawn.clear();
    for (const [id, row] of keep) drawn.set(id, row);
    // Put the rows in order, moving only what is out of place, so focus stays on a kept row.
    let at: ChildNode | null = rows.firstChild;
    for (const row of els) {
      if (row === at) at = at.nextSibling;
      else rows.insertBefore(row, at);
    }
    while (at) {
      const next: ChildNode | null = at.nextSibling;
      at.remove();
      at = next;
    }
    const measured = els[0]?.offsetHeight ?? 0;
    if (measured > 0) pitch = measured + ROW_GAP;
    rows.style.paddingTop = first > 0 ? `${LIST_PAD + first * pitch}px` : "";
    const after = list.length - first - shown.length;
    rows.style.paddingBottom = after > 0 ? `${LIST_PAD + after * pitch}px` : "";
  }
  list_root.addEventListener("scroll", () => {
    if (list.length > ROWS_DRAWN) draw_rows();
  });

  function mark_not_found(id: string): void {
    not_found.get(id)?.();
    const cancel = ctx.later(() => {
      not_found.delete(id);
      draw_rows();
    }, NOT_FOUND_MS);
    not_found.set(id, cancel);
    draw_rows();
  }

  function focus_row(id: string): void {
    ctx.call("agent_focus", { id }).then(
      (found) => {
        if (found === true) return;
        open_list();
        mark_not_found(id);
      },
      () => mark_not_found(id),
    );
  }

  function focus_dot(id: string): void {
    ctx.call("agent_focus_window", { id }).then(
      (found) => {
        if (found === true) return;
        item_not_found?.();
        item_not_found = ctx.later(() => {
          item_not_found = null;
          items.redraw("agents");
        }, NOT_FOUND_MS);
        items.redraw("agents");
      },
      () => {},
    );
  }

  function draw_item(span: HTMLElement): void {
    if (list.length === 0) {
      span.replaceChildren();
      span.removeAttribute("title");
      return;
    }
    const { text, tip } = capsule_text(list);
    const dots = list.slice(0, 3).map((s) => {
      const dot = el("i", `sdot d-${needs_you(s) ? "need" : s.state}`);
      if (s.state === "waiting") {
        dot.dataset.id = s.id;
        dot.addEventListener("click", (e) => {
          e.stopPropagation();
          focus_dot(s.id);
        });
      }
      return dot;
    });
    span.replaceChildren(...dots, el("span", "stext", item_not_found ? NOT_FOUND_TEXT : text));
    span.title = item_not_found ? NOT_FOUND_TEXT : tip;
  }

  let on_list: (answer: unknown) => void = () => {};
  function take(v: unknown): void {
    on_list(v);
    list = sort_sessions(read_sessions(v));
    draw_rows();
    items.redraw("agents");
    ctx.lay_out();
  }

  items.register("agents", draw_item);
  ctx.listen("agents", take);
  const at_start = ctx.call("agents_state");
  void at_start.then(take, () => {});

  if (preview.active) {
    const ask = () => {
      if (!preview.focused()) return;
      preview.ask().then(
        (answer) => {
          const text = JSON.stringify(answer ?? null);
          if (text === last_applied) return;
          last_applied = text;
          const sessions = read_sessions(answer);
          take(sessions.length ? sessions : [sample_session(now_s())]);
        },
        () => {},
      );
    };
    const tick = () => {
      ask();
      ctx.later(tick, PREVIEW_POLL_MS);
    };
    tick();
    preview.on_focus(ask);
  }
  draw_rows();
  return {
    sessions: () => list,
    on_open_list: (fn) => {
      open_list = fn;
    },
    on_list: (fn) => {
      on_list = fn;
    },
    at_start,
  };
}
