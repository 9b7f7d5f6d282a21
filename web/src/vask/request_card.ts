// The request card: the front ask of the signal channel in the drawer, with its mark, summary,
// who asks and the time left, the detail with its risk flags highlighted (folded when long),
// an error line, and the buttons Show all, Always, deny and allow.
import { agent_mark, el } from "./dom";
import {
  ask_folder,
  ask_summary,
  fold_end,
  further_down,
  is_codex,
  shown_flags,
  time_left,
  type AskItem,
} from "./signal_model";

export interface CardHandlers {
  show_all(): void;
  answer(allow: boolean, always: boolean): void;
}

export interface RequestCard {
  root: HTMLElement;
  deny: HTMLButtonElement;
  detail: HTMLElement;
  error: HTMLElement;
  /** Writes the time left again. */
  tick(now: number): void;
}

export const CUT_NOTE = "Only the start is shown here: the full command is in the terminal.";

/** The detail's text up to `end`, with the shown flags inside it as highlights. */
function highlighted(detail: string, ask: AskItem, end: number): Node[] {
  const out: Node[] = [];
  let at = 0;
  for (const f of shown_flags(ask.flags)) {
    if (f.at >= end) break;
    if (f.at > at) out.push(document.createTextNode(detail.slice(at, f.at)));
    const stop = Math.min(end, f.at + f.len);
    const mark = el("mark", "flag", detail.slice(f.at, stop));
    mark.title = `Check this: ${f.what}`;
    out.push(mark);
    at = stop;
  }
  if (at < end) out.push(document.createTextNode(detail.slice(at, end)));
  return out;
}

export function build_request_card(
  ask: AskItem,
  waiting: number,
  all_shown: boolean,
  now: number,
  on: CardHandlers,
): RequestCard {
  const summary = ask_summary(ask);
  const root = el("section", "rcard");
  root.setAttribute("role", "group");
  root.setAttribute("aria-label", `${ask.from} asks: ${summary}`);
  root.dataset.ask = ask.id;

  const mark = ask.claude
    ? agent_mark(is_codex(ask) ? "codex" : "claude")
    : el("span", "smark", (ask.from[0] ?? "?").toUpperCase());
  const head = el("div", "rhead");
  const title = el("div", "rtitle", summary);
  const meta = el("div", "rmeta");
  meta.append(el("span", "rfrom", `${ask.from} asks`), el("span", "rstate", "Needs you"));
  if (waiting > 0) meta.append(el("span", "rmore", `+${waiting} waiting`));
  const left = el("span", "rleft", time_left(ask.deadline, now));
  left.title = "Time left; then the terminal decides";
  meta.append(left);
  const words = el("div", "rwords");
  words.append(title, meta);
  head.append(mark, words);

  const folded = ask.long && !all_shown;
  const end = folded ? fold_end(ask.detail) : ask.detail.length;
  const detail = el("pre", "rdetail");
  detail.tabIndex = 0;
  detail.setAttribute("role", "region");
  detail.setAttribute("aria-label", "The full request");
  detail.append(...highlighted(ask.detail, ask, end));
  root.append(head, detail);
  if (folded) {
    const below = further_down(ask.flags, end);
    if (below.length) root.append(el("div", "rbelow", `Further down: ${below.join(", ")}`));
  }
  const error = el("div", "rerror");
  error.setAttribute("role", "status");
  root.append(error);

  const buttons = el("div", "rbtns");
  const make = (cls: string, text: string, label: string, act: () => void): HTMLButtonElement => {
    const b = el("button", cls, text);
    b.type = "button";
    b.setAttribute("aria-label", label);
    b.addEventListener("click", act);
    buttons.append(b);
    return b;
  };
  if (folded) make("rshow", "Show all", "Show all", () => on.show_all());
  if (ask.always) {
    const folder = ask.claude ? ask_folder(ask) : "this folder";
    const always = make("ralways", "Always", `Always allow in ${folder}: ${ask.detail}`, () => on.answer(true, true));
    always.title = `From now on in ${folder}`;
  }
  const deny = make("rdeny", ask.deny, `${ask.deny}: ${summary}`, () => on.answer(false, false));
  const allow = make("rallow", ask.allow, `${ask.allow}: ${summary}`, () => on.answer(true, false));
  root.append(buttons);
  if (ask.cut) {
    const note = el("div", "rcut", CUT_NOTE);
    note.id = `cut-${ask.id.replace(/[^\w-]/g, "_")}`;
    allow.setAttribute("aria-describedby", note.id);
    root.append(note);
  }
  return { root, deny, detail, error, tick: (t) => void (left.textContent = time_left(ask.deadline, t)) };
}
