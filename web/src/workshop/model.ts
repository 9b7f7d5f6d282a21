// The designer's state and rules, apart from its drawing: the three designs (as opened, as last
// saved, as being edited), undo, the preview overlays, the look code and the More menu's
// actions, Done, and leaving with or without the discard dialog. The page draws from it and
// hands it the commands and messages it needs (WorkshopDeps), so the rules run under test too.
import { FIRST_RUN_STACKS, FIRST_RUN_WIDGETS, clean_widgets } from "../shared/models/widgets";
import { design_changes, design_text, draft_of, same_design, take_design } from "./design";
import { apply_look_code, decode_look_code, encode_look_code } from "./look_code";
import type { Design } from "./step_api";
import { UndoStack } from "./undo";

export type Status = "loading" | "none" | "error" | "ready";
export type Leave = "back" | "quit";

export interface WorkshopDeps {
  /** A native command; rejects with the error text. */
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  /** A message to the settings page around the designer (dropped when there is none). */
  post(message: unknown): void;
  /** An event to the program's other windows. */
  emit(name: string): void;
  /** Hands the preview frames the configuration they must show. */
  frames(draft: Record<string, unknown>): void;
  /** Something to draw changed. */
  changed(): void;
}

export const TEXTS = {
  reading: "Reading your settings.",
  none: "Larkspan has not set up your dock yet. Try again in a moment.",
  unreadable: "Could not read your settings.",
  undone: "Undone.",
  saved: "The dock and the vask now show this design.",
  copied: "Copied. It holds the look in the preview.",
  not_copied: "Could not copy.",
  refused: "That is not a Larkspan look code.",
  applied: "Look code applied. Press Done to keep it.",
  cleared: "Vask cleared. The clock stays.",
  reset: "Vask reset to the default.",
  opening: "Back to how it was when you opened this.",
} as const;

function copy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

function error_text(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

export class Workshop {
  status: Status = "loading";
  config: Record<string, unknown> = {};
  opening: Design = {};
  baseline: Design = {};
  working: Design = {};
  readonly undo = new UndoStack();
  hover: Design | null = null;
  hover_caption = "";
  accent: string | null = null;
  /** The toast line and a number that grows with each new line (the page clears it later). */
  toast = "";
  toast_count = 0;
  dialog: Leave | null = null;
  saving = false;
  /** Whether anything was changed since the page opened (the first-use hint goes then). */
  touched = false;
  private seen: Design = {};

  constructor(private readonly deps: WorkshopDeps) {}

  /** Reads the configuration (at start and on Retry). */
  async load(): Promise<void> {
    this.status = "loading";
    this.deps.changed();
    let answer: unknown;
    try {
      answer = await this.deps.invoke("load_config");
    } catch {
      this.status = "error";
      this.deps.changed();
      return;
    }
    if (typeof answer !== "object" || answer === null || Array.isArray(answer)) {
      this.status = "none";
      this.deps.changed();
      return;
    }
    this.config = answer as Record<string, unknown>;
    this.opening = take_design(this.config);
    this.baseline = take_design(this.config);
    this.working = take_design(this.config);
    this.seen = copy(this.working);
    this.undo.clear();
    this.status = "ready";
    this.refresh();
  }

  /** The full configuration with the design the frames must show laid over it. */
  draft(): Record<string, unknown> {
    const out = draft_of(this.config, this.hover ?? this.working);
    if (this.accent) {
      out.accent = this.accent;
      out.accentWall = false;
      delete out.accentPick;
    }
    return out;
  }

  dirty(): boolean {
    return !same_design(this.baseline, this.working);
  }

  /** Replaces the working design: recorded for undo when it differs from the last one seen. */
  change(next: Design): void {
    if (this.status !== "ready") return;
    if (design_text(next) !== design_text(this.seen)) {
      this.undo.push(this.seen);
      this.touched = true;
    }
    this.seen = copy(next);
    this.working = next;
    this.refresh();
  }

  undo_last(): void {
    const last = this.undo.pop();
    if (!last) return;
    this.working = last;
    this.seen = copy(last);
    this.say(TEXTS.undone);
    this.refresh();
  }

  set_hover(design: Design | null, caption = ""): void {
    this.hover = design;
    this.hover_caption = design ? caption : "";
    this.deps.frames(this.draft());
    this.deps.changed();
  }

  set_accent(colour: string | null): void {
    this.accent = colour;
    this.deps.frames(this.draft());
    this.deps.changed();
  }

  say(text: string): void {
    this.toast = text;
    this.toast_count += 1;
    this.deps.changed();
  }

  clear_toast(count: number): void {
    if (count !== this.toast_count) return;
    this.toast = "";
    this.deps.changed();
  }

  private refresh(): void {
    this.deps.frames(this.draft());
    this.deps.post({ wsDirty: this.dirty() });
    this.deps.changed();
  }

  // ---- the More menu -----------------------------------------------------------------------

  look_code(): string {
    return encode_look_code(this.working);
  }

  apply_code(text: string): boolean {
    const code = decode_look_code(text);
    if (!code) {
      this.say(TEXTS.refused);
      return false;
    }
    this.change(apply_look_code(this.working, code));
    this.say(TEXTS.applied);
    return true;
  }

  clear_vask(): void {
    this.change({ ...this.working, topWidgets: clean_widgets([]) });
    this.say(TEXTS.cleared);
  }

  reset_vask(): void {
    this.change({ ...this.working, topWidgets: copy(FIRST_RUN_WIDGETS), topStacks: { ...FIRST_RUN_STACKS } });
    this.say(TEXTS.reset);
  }

  reset_to_opening(): void {
    this.change(copy(this.opening));
    this.say(TEXTS.opening);
  }

  // ---- Done and leaving --------------------------------------------------------------------

  /** Saves the changed keys (the vask switched first when `top` changed) and leaves. */
  async done(): Promise<void> {
    if (this.saving || this.status !== "ready") return;
    this.saving = true;
    this.deps.changed();
    try {
      if (this.dirty()) {
        const changes = design_changes(this.baseline, this.working);
        if ("top" in changes) await this.deps.invoke("set_top_bar", { on: changes.top !== false });
        await this.deps.invoke("set_prefs", { prefs: changes });
        this.baseline = copy(this.working);
        this.say(TEXTS.saved);
      }
      this.deps.emit("workshop-confirmed");
      this.deps.post({ wsDirty: false });
      this.deps.post("workshop-back");
    } catch (e) {
      this.say(`Could not save: ${error_text(e)}`);
    } finally {
      this.saving = false;
      this.deps.changed();
    }
  }

  /** Cancel, Escape, "workshop-leave" ("back") and "workshop-close" ("quit"). */
  leave(kind: Leave): void {
    if (this.status !== "ready" || !this.dirty()) {
      this.deps.post(kind === "quit" ? "workshop-quit" : "workshop-back");
      return;
    }
    this.dialog = kind;
    this.deps.changed();
  }

  keep_editing(): void {
    this.dialog = null;
    this.deps.post({ wsKeep: true });
    this.deps.changed();
  }

  discard(): void {
    const kind = this.dialog ?? "back";
    this.dialog = null;
    this.working = copy(this.baseline);
    this.seen = copy(this.working);
    this.refresh();
    this.deps.post(kind === "quit" ? "workshop-quit" : "workshop-back");
  }
}
