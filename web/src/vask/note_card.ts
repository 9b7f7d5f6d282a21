// The note card: one free text kept in note.json. Typing saves 600 ms after the last key,
// leaving the text or closing the card at once; saves go one at a time. A failed save keeps
// the text, says "Not saved" and offers Retry; the next save tries again. The stored note is
// taken on load and on "note" only while nothing typed is unsaved.
import type { VaskContext, VaskModule } from "./context";
import { el } from "./dom";
import { NOTE_MAX, read_note, write_note } from "./notes";

const DEBOUNCE_MS = 600;

export interface NoteCard extends VaskModule {
  /** The card was opened: draws into `body`. */
  open_card(body: HTMLElement): void;
  text(): string;
  /** `fn` runs whenever the text changed (typed or loaded). */
  follow(fn: () => void): void;
}

export function mount_note(ctx: VaskContext, wall: () => number = () => Date.now()): NoteCard {
  const status = el("span", "nstatus");
  status.setAttribute("role", "status");
  const retry = el("button", "nretry", "Retry");
  retry.type = "button";
  retry.hidden = true;
  const area = el("textarea", "note");
  area.maxLength = NOTE_MAX;
  area.placeholder = "Write a note";
  area.setAttribute("aria-label", "Note");
  area.spellcheck = false;
  const head = el("div", "nhead");
  head.append(status, retry);

  let text = "";
  let saved = "";
  let failed = false;
  let saving = false;
  let again = false;
  let typed_since_save = false;
  let debounce: (() => void) | null = null;
  let started = false;
  const followers: Array<() => void> = [];
  const changed = () => followers.forEach((fn) => fn());

  async function save(): Promise<void> {
    debounce?.();
    debounce = null;
    if (saving) {
      again = true;
      return;
    }
    if (text === saved && !failed) return;
    saving = true;
    typed_since_save = false;
    const sending = text;
    try {
      await ctx.call("note_save", { text: write_note(sending, wall()) });
      saved = sending;
      failed = false;
      if (!typed_since_save) status.textContent = "Saved";
      retry.hidden = true;
    } catch (e) {
      failed = true;
      status.textContent = "Not saved";
      retry.hidden = false;
      ctx.say("Note not saved. Retry to save it.");
      void ctx.call("log", { msg: `note save: ${String(e)}` }).catch(() => {});
    } finally {
      saving = false;
    }
    if (again) {
      again = false;
      await save();
    }
  }

  async function load(): Promise<void> {
    const known = text;
    let loaded: string;
    try {
      loaded = read_note(await ctx.call("note_load"));
    } catch (e) {
      void ctx.call("log", { msg: `note: ${String(e)}` }).catch(() => {});
      return;
    }
    if (failed || saving || debounce || text !== saved || text !== known) return;
    text = loaded;
    saved = loaded;
    changed();
    if (document.activeElement !== area) {
      area.value = loaded;
      area.setSelectionRange(0, 0);
      area.scrollTop = 0;
      status.textContent = "";
    }
  }

  area.addEventListener("input", () => {
    text = area.value;
    typed_since_save = true;
    changed();
    debounce?.();
    debounce = ctx.later(() => {
      debounce = null;
      void save();
    }, DEBOUNCE_MS);
  });
  area.addEventListener("blur", () => void save());
  retry.addEventListener("click", () => void save());
  ctx.listen("note", () => void load());

  return {
    text: () => text,
    follow: (fn) => void followers.push(fn),
    open_card(body) {
      area.value = text;
      body.replaceChildren(head, area);
    },
    on_close: () => void save(),
    on_config() {
      if (started) return;
      started = true;
      void load();
    },
  };
}
