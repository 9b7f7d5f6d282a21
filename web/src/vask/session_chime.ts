// The sound and words when a session starts waiting for the user: when a new `agents` list shows
// a session needing the user that the list before showed working, the main vask calls `chime`
// with its id (unless the `chimeAi` setting is false or Quiet is on) and keeps a notice of the
// session's title (else its project) and " needs you", the last five. While the panel is open
// screen readers hear the agent, " session ", the title and " needs you"; with `autoDone` a
// spoken note of the agent, " needs you: " and the title comes once per session and `since`.
import type { VaskContext, VaskModule } from "./context";
import { type AgentSession, needs_you, read_sessions } from "./sessions";

export const MAX_NOTICES = 5;

/** The sessions of `next` that need the user and were working in `prev`. */
export function newly_waiting(prev: AgentSession[], next: AgentSession[]): AgentSession[] {
  const working = new Set(prev.filter((s) => s.state === "working").map((s) => s.id));
  return next.filter((s) => needs_you(s) && working.has(s.id));
}

/** `at_start`: the sessions list at start (the page's one `agents_state` call, shared with the list). */
export function mount_session_chime(
  ctx: VaskContext,
  quiet: () => boolean,
  at_start: Promise<unknown> = ctx.call("agents_state"),
): VaskModule & { notices(): string[] } {
  let prev: AgentSession[] | null = null;
  let notices: string[] = [];
  const noted = new Set<string>();

  function take(v: unknown): void {
    const next = read_sessions(v);
    const before = prev;
    prev = next;
    if (!before) return;
    for (const s of newly_waiting(before, next)) {
      const title = s.title ?? s.project;
      const notice = `${title} needs you`;
      if (notices.includes(notice)) continue;
      notices = [...notices, notice].slice(-MAX_NOTICES);
      if (ctx.is_main && ctx.config().chimeAi !== false && !quiet())
        void ctx.call("chime", { id: s.id }).catch(() => {});
      if (ctx.is_open()) ctx.say(`${s.agent} session ${title} needs you`);
      const key = `${s.id}@${s.since}`;
      if (ctx.config().autoDone === true && !noted.has(key)) {
        noted.add(key);
        ctx.say(`${s.agent} needs you: ${title}`);
      }
    }
  }

  ctx.listen("agents", take);
  void at_start.then(
    (v) => {
      if (prev === null) prev = read_sessions(v);
    },
    () => {},
  );
  return { notices: () => notices };
}
