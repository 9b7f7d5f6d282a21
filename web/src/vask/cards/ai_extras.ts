// Below the AI cards: one row per AI notice (`ai_status`'s answer) with its fix, the GitHub line
// (`gh_inbox`'s unread notifications and reviews) and the build messages of `gh_actions`, asked
// every minute while the inbox answers, each finished run shown once.
import type { VaskContext, VaskModule } from "../context";
import { el, record } from "../dom";
import { make_message } from "../../shared/models/messages";

export const ACTIONS_EVERY_MS = 60_000;
export const BUILD_SHOWN_MS = 30 * 60_000;

export interface AiNotice {
  code: string;
  line: string;
  fix: { kind: string; to?: string };
}

export interface GhInbox {
  unread: number;
  more: boolean;
  reviews: number;
}

interface Run {
  repo: string;
  id: number;
}

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function read_notices(v: unknown): AiNotice[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((n) => {
    const r = record(n);
    const fix = record(r?.fix);
    if (!r || typeof r.code !== "string" || typeof r.line !== "string" || !fix || typeof fix.kind !== "string")
      return [];
    return [
      { code: r.code, line: r.line, fix: { kind: fix.kind, to: typeof fix.to === "string" ? fix.to : undefined } },
    ];
  });
}

export function read_inbox(v: unknown): GhInbox | null {
  const r = record(v);
  if (!r) return null;
  return { unread: num(r.unread), more: r.more === true, reviews: num(r.reviews) };
}

/** "GitHub: 3 unread, 1 review"; empty when there is nothing to tell. */
export function inbox_text(inbox: GhInbox): string {
  const parts: string[] = [];
  if (inbox.unread > 0) parts.push(`${inbox.unread}${inbox.more ? "+" : ""} unread`);
  if (inbox.reviews > 0) parts.push(`${inbox.reviews} ${inbox.reviews === 1 ? "review" : "reviews"}`);
  return parts.length ? `GitHub: ${parts.join(", ")}` : "";
}

/** "Build passed: app" for a finished run of "owner/app". */
export function build_text(repo: string, passed: boolean): string {
  return `Build ${passed ? "passed" : "failed"}: ${repo.slice(repo.lastIndexOf("/") + 1)}`;
}

const fix_label = (kind: string): string => (kind === "retry" ? "Retry" : "Fix");

export interface AiExtras extends VaskModule {
  /** Shows `ai_status`'s answer (redrawn only when it changed). */
  show_notices(answer: unknown): void;
  /** Shows `gh_inbox`'s answer; null stops the build messages. */
  show_inbox(answer: unknown): void;
}

export function mount_ai_extras(ctx: VaskContext, card: HTMLElement, retry: () => void): AiExtras {
  const notices = card.appendChild(el("div", "ainotices"));
  const gh = card.appendChild(el("button", "ghline"));
  gh.type = "button";
  gh.hidden = true;
  let shown_notices = "";
  let inbox: GhInbox | null = null;
  let running: Run[] = [];
  const shown_runs = new Set<string>();
  let stop_actions: (() => void) | null = null;
  let looping = false;

  function show_notices(answer: unknown): void {
    const list = read_notices(answer);
    const key = JSON.stringify(list);
    if (key === shown_notices) return;
    shown_notices = key;
    notices.replaceChildren(
      ...list.map((n) => {
        const row = el("div", "ainotice");
        row.dataset.code = n.code;
        const b = el("button", "aifix", fix_label(n.fix.kind));
        b.type = "button";
        b.title = "Open Settings, Connections";
        b.addEventListener("click", () => {
          if (n.fix.kind === "retry") retry();
          else void ctx.call("open_settings", { tab: n.fix.to ?? "connections" }).catch(() => null);
        });
        row.append(el("span", "ainline", n.line), b);
        return row;
      }),
    );
    ctx.lay_out();
  }

  async function actions(): Promise<void> {
    const answer = record(await ctx.call("gh_actions", { prev: running }).catch(() => null));
    if (answer && inbox) {
      running = (Array.isArray(answer.running) ? answer.running : []).flatMap((x) => {
        const r = record(x);
        return r && typeof r.repo === "string" && typeof r.id === "number" ? [{ repo: r.repo, id: r.id }] : [];
      });
      for (const d of Array.isArray(answer.done) ? answer.done : []) {
        const r = record(d);
        if (!r || typeof r.repo !== "string" || typeof r.id !== "number") continue;
        const key = `${r.repo}#${r.id}`;
        if (shown_runs.has(key)) continue;
        shown_runs.add(key);
        const msg = make_message("build", {
          id: `build|${key}`,
          text: build_text(r.repo, r.passed === true),
          action: "Click to clear",
          ttl: BUILD_SHOWN_MS,
        });
        ctx.messages.post(msg);
      }
    }
    if (inbox) stop_actions = ctx.later(() => void actions(), ACTIONS_EVERY_MS);
    else looping = false;
  }

  function show_inbox(answer: unknown): void {
    inbox = read_inbox(answer);
    if (!inbox) {
      running = [];
      stop_actions?.();
      stop_actions = null;
      looping = false;
      gh.hidden = true;
      return;
    }
    const text = inbox_text(inbox);
    gh.hidden = text === "";
    gh.textContent = text;
    gh.title = inbox.unread > 0 ? "Open GitHub notifications" : "Open the pull requests waiting for your review";
    if (!looping) {
      looping = true;
      void actions();
    }
  }

  gh.addEventListener("click", () => {
    const url =
      inbox && inbox.unread > 0 ? "https://github.com/notifications" : "https://github.com/pulls/review-requested";
    void ctx.call("open_url", { url }).catch(() => null);
  });

  return { show_notices, show_inbox };
}
