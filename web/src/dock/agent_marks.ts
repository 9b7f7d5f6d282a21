// AI sessions on the app buttons: which top-level window hosts each session (`agent_windows`,
// asked on every `agents` list and at start from `agents_state`, a newer call superseding an
// older one, and again 30 s later while a session has no window), and for the program's own
// terminal the agents in its tabs (`term-tabs`). A button whose windows host sessions carries a
// mark: "need" while a session needs the user, else "done" for a session that started waiting
// less than 10 s ago; it shows the agent and the count ("9+" above nine). The button's menu lists
// its sessions, and its preview card shows up to three "ai" rows.

import { call, emit_to, listen } from "../shared/core";
import type { DockEntry } from "../shared/models/dock_entries";
import { menu_text } from "./native_menu";
import type { DockPage } from "./page";
import type { DockRow } from "./row";
import type { MenuItem } from "./shell_rules";

export const RETRY_MS = 30_000;
export const DONE_S = 10;
export const MAX_MENU = 9;
export const MAX_AI_ROWS = 3;
const MENU_TEXT = 60;
const TERMINAL_PATH = "velmoth:terminal";
const OWN_EXE = "velmoth.exe";

/** One session as the dock shows it; the tabs of the program's terminal have ids "tab:<id>". */
export interface DockSession {
  id: string;
  agent: string;
  title: string;
  doing: string;
  need: boolean;
  waiting: boolean;
  since: number;
  folder: string;
}

function record(v: unknown): Record<string, unknown> | null {
  return v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}
const text = (v: unknown) => (typeof v === "string" ? v : "");

/** The `agents` list as the dock needs it; damaged records are left out. */
export function read_agent_sessions(v: unknown): DockSession[] {
  if (!Array.isArray(v)) return [];
  const out: DockSession[] = [];
  for (const item of v) {
    const r = record(item);
    if (!r || typeof r.id !== "string" || typeof r.since !== "number") continue;
    if (r.state !== "working" && r.state !== "waiting") continue;
    const title = typeof r.title === "string" ? r.title : text(r.project);
    out.push({
      id: r.id,
      agent: text(r.agent),
      title,
      doing: text(r.doing),
      need: r.state === "waiting" && r.doing === "Needs you",
      waiting: r.state === "waiting",
      since: r.since,
      folder: text(r.project),
    });
  }
  return out;
}

/** The tabs of the program's terminal that run an agent (the `term-tabs` summary). */
export function read_term_tabs(v: unknown): DockSession[] {
  if (!Array.isArray(v)) return [];
  const out: DockSession[] = [];
  for (const item of v) {
    const r = record(item);
    if (!r || typeof r.id !== "number" || !Number.isInteger(r.id)) continue;
    const agent = text(r.agent);
    if (agent === "") continue;
    const dot = text(r.dot);
    out.push({
      id: `tab:${r.id}`,
      agent: agent === "codex" ? "Codex" : agent === "claude" ? "Claude" : agent,
      title: text(r.name) || text(r.shell),
      doing: text(r.doing),
      need: dot === "need",
      waiting: dot === "need" || dot === "done" || dot === "waiting",
      since: typeof r.since === "number" ? r.since : 0,
      folder: text(r.name),
    });
  }
  return out;
}

/** `agent_windows`' answer: session id -> window handle. */
export function read_agent_windows(v: unknown): Map<string, number> {
  const out = new Map<string, number>();
  const r = record(v);
  if (!r) return out;
  for (const [id, h] of Object.entries(r)) if (typeof h === "number" && Number.isFinite(h) && h !== 0) out.set(id, h);
  return out;
}

/** `sessions` and `windows` are replaced by a new list or answer, never changed in place. */
export interface AgentView {
  sessions: DockSession[];
  windows: Map<string, number>;
  tabs: DockSession[];
}

function is_terminal(entry: DockEntry): boolean {
  return entry.group === undefined && entry.app.path.toLowerCase() === TERMINAL_PATH;
}

/** The sessions an app entry shows (a folder: its members'). */
export function entry_sessions(entry: DockEntry, view: AgentView): DockSession[] {
  if (entry.group !== undefined) return (entry.members ?? []).flatMap((m) => entry_sessions(m, view));
  const index = sessions_by_window(view);
  // Asked for every running app of the "More" folder at every redraw: nothing is made for a
  // window without sessions.
  let found: Array<[number, DockSession]> | null = null;
  if (index.size > 0)
    for (const w of entry.wins) {
      const here = index.get(w.hwnd);
      if (!here || (w.exe ?? "").toLowerCase().endsWith(`\\${OWN_EXE}`)) continue;
      (found ??= []).push(...here);
    }
  // In the list's order, each session once (a window may be listed twice).
  const own = found === null ? [] : [...new Map(found.sort((a, b) => a[0] - b[0])).values()];
  return is_terminal(entry) ? [...own, ...view.tabs] : own;
}

// The sessions of each window (with their place in the list), made once per list and answer, so
// that a button costs the sessions of its own windows instead of a pass over every session.
const indexes = new WeakMap<
  AgentView,
  { sessions: DockSession[]; windows: Map<string, number>; index: Map<number, Array<[number, DockSession]>> }
>();
function sessions_by_window(view: AgentView): Map<number, Array<[number, DockSession]>> {
  const had = indexes.get(view);
  if (had && had.sessions === view.sessions && had.windows === view.windows) return had.index;
  const index = new Map<number, Array<[number, DockSession]>>();
  view.sessions.forEach((s, i) => {
    const hwnd = view.windows.get(s.id) ?? 0;
    if (hwnd === 0) return;
    const list = index.get(hwnd);
    if (list) list.push([i, s]);
    else index.set(hwnd, [[i, s]]);
  });
  indexes.set(view, { sessions: view.sessions, windows: view.windows, index });
  return index;
}

export interface Mark {
  kind: "need" | "done";
  agent: string;
  count: string;
}

/** The mark of a button's sessions at `now_s` (Unix seconds), or null. */
export function mark_of(sessions: DockSession[], now_s: number): Mark | null {
  const need = sessions.filter((s) => s.need);
  const done = sessions.filter((s) => s.waiting && !s.need && now_s - s.since < DONE_S);
  const shown = need.length > 0 ? need : done;
  if (shown.length === 0) return null;
  const n = shown.length;
  return { kind: need.length > 0 ? "need" : "done", agent: shown[0]!.agent, count: n > 9 ? "9+" : String(n) };
}

/** The label of a session's menu item and card row. */
export function session_label(s: DockSession): string {
  const full = s.doing ? `${s.title}: ${s.doing}` : s.title;
  const chars = [...full];
  return chars.length > MENU_TEXT ? chars.slice(0, MENU_TEXT).join("") : full;
}

/** Brings a session's terminal forward: a tab of the program's terminal, or `agent_focus`. */
export function open_session(id: string, fail: (what: string) => (e: unknown) => void): void {
  if (id.startsWith("tab:")) {
    const n = Number(id.slice(4));
    emit_to("terminal", "term-focus", n).catch(() => {});
    call("open_terminal", {}).catch(fail("open_terminal"));
    return;
  }
  call("agent_focus", { id }).catch(fail("agent_focus"));
}

/** The menu's "Sessions" section (empty without sessions). */
export function session_menu(sessions: DockSession[], fail: (what: string) => (e: unknown) => void): MenuItem[] {
  if (sessions.length === 0) return [];
  return [
    { label: "Sessions", disabled: true },
    ...sessions.slice(0, MAX_MENU).map((s) => ({
      label: session_label(s).replaceAll("&", "&&"),
      run: () => open_session(s.id, fail),
    })),
    { label: "-" },
  ];
}

/** The preview card's "ai" rows. */
export function ai_rows(sessions: DockSession[]): Array<{ k: "ai"; t: string; a: string; ag: string; d: string }> {
  return sessions.slice(0, MAX_AI_ROWS).map((s) => ({
    k: "ai",
    t: session_label(s),
    a: s.id,
    ag: s.agent.toLowerCase(),
    d: s.folder,
  }));
}

export interface AgentMarks {
  sessions_of(entry: DockEntry): DockSession[];
}

export function mount_agent_marks(
  page: DockPage,
  row: DockRow,
  now_s: () => number = () => Date.now() / 1000,
): AgentMarks {
  const view: AgentView = { sessions: [], windows: new Map(), tabs: [] };
  let seq = 0;
  let retry: ReturnType<typeof setTimeout> | null = null;
  let done_timer: ReturnType<typeof setTimeout> | null = null;

  function draw(): void {
    const now = now_s();
    let next_done = Infinity;
    for (const btn of row.list()) {
      const sessions = entry_sessions(btn.entry, view);
      for (const s of sessions)
        if (s.waiting && !s.need && now - s.since < DONE_S) next_done = Math.min(next_done, s.since + DONE_S - now);
      const mark = mark_of(sessions, now);
      let el = btn.el.querySelector<HTMLElement>(":scope > .aimark");
      if (!mark) {
        el?.remove();
        continue;
      }
      if (!el) {
        el = document.createElement("span");
        btn.el.append(el);
      }
      el.className = `aimark m-${mark.kind} a-${mark.agent.toLowerCase()}`;
      el.textContent = mark.count;
      el.title = `${mark.agent}: ${mark.count} ${mark.kind === "need" ? "need you" : "done"}`;
    }
    // A "done" mark goes when its ten seconds are over.
    if (done_timer) clearTimeout(done_timer);
    done_timer = Number.isFinite(next_done) ? setTimeout(draw, Math.max(0, next_done) * 1000 + 50) : null;
  }

  async function ask_windows(): Promise<void> {
    const token = ++seq;
    if (retry) clearTimeout(retry);
    retry = null;
    if (view.sessions.length === 0) {
      view.windows = new Map();
      draw();
      return;
    }
    let answer: Map<string, number>;
    try {
      answer = read_agent_windows(await call("agent_windows"));
    } catch (e) {
      page.fail("agent_windows")(e);
      return;
    }
    if (token !== seq) return;
    view.windows = answer;
    draw();
    if (view.sessions.some((s) => !answer.has(s.id))) retry = setTimeout(() => void ask_windows(), RETRY_MS);
  }

  function take(v: unknown): void {
    view.sessions = read_agent_sessions(v);
    void ask_windows();
  }

  // The list at start, unless an `agents` event brought a newer one first.
  let heard = false;
  page.on_draw(draw);
  void listen<unknown>("agents", (e) => {
    heard = true;
    take(e.payload);
  });
  void listen<unknown>("term-tabs", (e) => {
    view.tabs = read_term_tabs(e.payload);
    draw();
  });
  if (!page.kind.preview)
    call("agents_state").then((v) => {
      if (!heard) take(v);
    }, page.fail("agents_state"));
  return { sessions_of: (entry) => entry_sessions(entry, view) };
}
