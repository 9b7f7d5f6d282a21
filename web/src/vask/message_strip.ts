// The closed face's message strip: short messages from the page's modules go through the
// message queue (which picks what shows, for how long, and what waits), one at a time in place
// of the closed items, with its action button ("Open", "Join", "Show", ...) beside the face. When
// a message with an action has had its display time, the queue folds it: one that lasts while its
// cause does (a live download, a ringing alarm) keeps its text without the button; any other gives
// the face back to the closed items and leaves a small reminder beside it, which shows the message
// again with its button. A message from another app that arrives while the panel is closed lights the bell until the
// vask opens. Also shows the page events `launch-failed` and `err-note`. The main vask keeps
// which messages were seen and when counted ones showed in the page's local storage ("vm.msgs"),
// so a restart neither shows them again nor forgets the hourly limit.
import { make_message, message_queue, type Message, type SavedQueue } from "../shared/models/messages";
import { path_picture } from "../shared/pictures";
import type { MessageSink, VaskContext, VaskModule } from "./context";
import { agent_mark, button, el, record } from "./dom";

export interface MessageStrip extends MessageSink, VaskModule {
  /** The message showing now, if any. */
  showing(): Message | undefined;
  /** Quiet (from the Quiet toggle) holds back all but the quiet kinds. */
  set_quiet(on: boolean): void;
}

const STORE_KEY = "vm.msgs";

// The queue counts time on the page's clock, which starts anew with every page; what is kept
// counts wall-clock milliseconds, so `shift` (wall clock minus page clock) is added on saving and
// taken off on loading.
function shifted(state: unknown, shift: number): SavedQueue | null {
  if (typeof state !== "object" || state === null) return null;
  const r = state as Record<string, unknown>;
  const seen: Record<string, number | null> = {};
  if (typeof r.seen === "object" && r.seen !== null && !Array.isArray(r.seen))
    for (const [id, t] of Object.entries(r.seen)) seen[id] = typeof t === "number" ? t + shift : null;
  const counted = Array.isArray(r.counted)
    ? r.counted.filter((t): t is number => typeof t === "number").map((t) => t + shift)
    : [];
  return { seen, counted };
}

function load_saved(shift: number): SavedQueue | null {
  try {
    return shifted(JSON.parse(localStorage.getItem(STORE_KEY) ?? "null"), -shift);
  } catch {
    return null; // unreadable: start afresh
  }
}

function save(state: SavedQueue, shift: number): void {
  try {
    localStorage.setItem(STORE_KEY, JSON.stringify(shifted(state, shift)));
  } catch {
    // storage full or refused: the queue still works, it only forgets at the next start
  }
}

export function mount_message_strip(
  ctx: VaskContext,
  parts: { tinfo: HTMLElement; tmsg: HTMLElement; tside: HTMLElement; bell: HTMLElement },
): MessageStrip {
  const shift = Date.now() - ctx.now();
  const queue = ctx.is_main
    ? message_queue(load_saved(shift), (state) => save(state, shift))
    : message_queue({}, () => {});
  const acts = new Map<string, () => void>();
  const held = new Map<string, Message>();
  const act_button = button("tact", "");
  act_button.hidden = true;
  const reminder = button("trem", "", "bubble");
  reminder.hidden = true;
  parts.tside.append(act_button, reminder);
  let quiet = false;
  let current: Message | undefined;
  let cancel: (() => void) | null = null;

  const rules = () => {
    const sw = record(ctx.config().closedMsgs) ?? {};
    queue.rules(quiet, sw);
  };

  function draw(shown: Message | undefined): void {
    current = shown;
    // A folded message that had a display time (`ttl` above 0) is only a reminder now.
    const m = shown?.folded && shown.ttl > 0 ? undefined : shown;
    parts.tmsg.hidden = !m;
    parts.tinfo.hidden = !!m;
    parts.tmsg.replaceChildren();
    act_button.hidden = true;
    reminder.hidden = !shown || shown === m;
    if (shown && !m) {
      reminder.title = shown.text;
      reminder.setAttribute("aria-label", `Show again: ${shown.text}`);
      reminder.dataset.msg = shown.id;
    }
    if (m) {
      parts.tmsg.dataset.kind = m.kind;
      if (m.icon) {
        const pic = el("img", "micon");
        pic.alt = "";
        pic.hidden = true;
        parts.tmsg.append(pic);
        void path_picture(m.icon, (path) => ctx.call("icon", { path })).then((url) => {
          if (url && current === m) [pic.src, pic.hidden] = [url, false];
        });
      }
      if (m.glyph === "claude" || m.glyph === "codex") parts.tmsg.append(agent_mark(m.glyph));
      parts.tmsg.append(el("span", "mtext", m.text));
      if (m.action !== "" && !m.folded) {
        act_button.hidden = false;
        act_button.textContent = m.action;
        act_button.setAttribute("aria-label", m.action);
        act_button.title = m.tip ?? m.text;
        act_button.dataset.msg = m.id;
      }
      ctx.say(m.text);
    }
    ctx.lay_out();
  }

  function pick(): void {
    cancel?.();
    cancel = null;
    rules();
    const p = queue.pick(ctx.now());
    draw(p.msg);
    if (p.left !== undefined) cancel = ctx.later(pick, p.left);
  }

  act_button.addEventListener("click", () => {
    const id = act_button.dataset.msg ?? "";
    const act = acts.get(id);
    // A posted message is done with; a held one keeps its button until its source changes it.
    if (![...held.values()].some((m) => m.id === id)) acts.delete(id);
    queue.drop(id, ctx.now());
    act?.();
    pick();
  });

  reminder.addEventListener("click", () => {
    queue.show(reminder.dataset.msg ?? "", ctx.now());
    pick();
  });

  const strip: MessageStrip = {
    post(msg, act) {
      if (act) acts.set(msg.id, act);
      if (!queue.push(msg, ctx.now())) return;
      if (!msg.own && !ctx.is_open()) parts.bell.hidden = false;
      pick();
    },
    hold(source, msg, act) {
      const before = held.get(source);
      if (before && before.id !== msg?.id) acts.delete(before.id);
      if (msg) held.set(source, msg);
      else held.delete(source);
      if (msg && act) acts.set(msg.id, act);
      queue.sync([...held.values()]);
      pick();
    },
    showing: () => current,
    set_quiet(on) {
      quiet = on;
      pick();
    },
    on_config: () => pick(),
  };

  ctx.listen("launch-failed", (p) => {
    const name = typeof p === "string" && p !== "" ? p : "The app";
    strip.post(make_message("launch", { id: `launch|${name}|${ctx.now()}`, text: `${name} did not open.`, own: true }));
  });
  ctx.listen("err-note", (p) => {
    if (typeof p !== "string" || p === "") return;
    strip.post(make_message("launch", { id: `err|${p}|${ctx.now()}`, glyph: "err", text: p, own: true }));
  });
  return strip;
}
