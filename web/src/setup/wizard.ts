// The setup page's walk: four steps, one at a time, the note under the title, the busy flag
// and the Escape-twice skip. Pure state changes, so the page and its tests share them; the
// page carries out the effects they ask for (starting the bars, finishing).

export const STEPS = ["welcome", "workshop", "tools", "done"] as const;
export type StepId = (typeof STEPS)[number];

export interface Note {
  text: string;
  error: boolean;
}

export interface WizardState {
  index: number;
  note: Note | null;
  busy: boolean;
  escape_asked: boolean;
}

export type Effect = "start_bars" | "finish";

export interface Moved {
  state: WizardState;
  effects: Effect[];
}

export const ESCAPE_HINT = "Press Esc again to skip. Settings > About runs it again.";

export function initial_state(): WizardState {
  return { index: 0, note: null, busy: false, escape_asked: false };
}

export function step_of(state: WizardState): StepId {
  return STEPS[Math.max(0, Math.min(STEPS.length - 1, state.index))] ?? "welcome";
}

function moved_to(state: WizardState, index: number): WizardState {
  return { ...state, index: Math.max(0, Math.min(STEPS.length - 1, index)), note: null, escape_asked: false };
}

/** Forward one step; leaving the welcome step starts the bars first. */
export function next(state: WizardState): Moved {
  const effects: Effect[] = state.index === 0 ? ["start_bars"] : [];
  return { state: moved_to(state, state.index + 1), effects };
}

/** Back one step, not while a request runs. */
export function back(state: WizardState): Moved {
  if (state.busy) return { state, effects: [] };
  return { state: moved_to(state, state.index - 1), effects: [] };
}

/** Escape: nothing on the welcome step; elsewhere the first press warns, the second finishes. */
export function escape(state: WizardState): Moved {
  if (state.index === 0) return { state, effects: [] };
  if (!state.escape_asked)
    return { state: { ...state, escape_asked: true, note: { text: ESCAPE_HINT, error: true } }, effects: [] };
  return { state, effects: ["finish"] };
}

/** The designer said its design is kept: on the workshop step that moves on; elsewhere nothing. */
export function workshop_confirmed(state: WizardState): Moved {
  return step_of(state) === "workshop" ? next(state) : { state, effects: [] };
}

/** Whether Enter with the focus on `target` presses the primary button. */
export function enter_presses_primary(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== "string") return true;
  const el = target as HTMLElement;
  const tag = el.tagName.toLowerCase();
  if (tag === "button" || tag === "textarea" || tag === "select") return false;
  if (tag === "input") {
    const type = ((el as HTMLInputElement).type || "text").toLowerCase();
    return type === "checkbox" || type === "radio" || type === "range";
  }
  const role = el.getAttribute("role");
  if (role === "button" || role === "switch" || role === "textbox") return false;
  return !el.isContentEditable;
}

export interface Tool {
  found: boolean;
  on: boolean;
}

export interface Tools {
  loaded: boolean;
  failed: boolean;
  claude: Tool | null;
  codex: Tool | null;
}

export function tools_waiting(): Tools {
  return { loaded: false, failed: false, claude: null, codex: null };
}

/** The Claude and Codex entries of a `connect_list` answer (absent ones stay null). */
export function read_tools(answer: unknown): Tools {
  const services =
    answer && typeof answer === "object" && Array.isArray((answer as { services?: unknown }).services)
      ? (answer as { services: unknown[] }).services
      : [];
  const pick = (id: string): Tool | null => {
    for (const s of services) {
      if (!s || typeof s !== "object") continue;
      const r = s as Record<string, unknown>;
      if (r.id === id)
        return {
          found: r.found !== undefined && r.found !== null && r.found !== false && r.found !== "",
          on: r.on === true,
        };
    }
    return null;
  };
  return { loaded: true, failed: false, claude: pick("claude"), codex: pick("codex") };
}

/** The tools step's extra buttons once the list is loaded. */
export function tools_buttons(tools: Tools): { get_claude: boolean; check_again: boolean } {
  if (!tools.loaded) return { get_claude: false, check_again: false };
  const claude_missing = tools.claude !== null && !tools.claude.found;
  const codex_missing = tools.codex !== null && !tools.codex.found;
  return { get_claude: claude_missing, check_again: claude_missing || codex_missing };
}

/** The Codex row's status word. */
export function codex_status(tool: Tool): "Connected" | "Off" | "Not found" {
  if (!tool.found) return "Not found";
  return tool.on ? "Connected" : "Off";
}

/** The picture capsule's clock: short weekday, two-digit hour and minute, in the user's locale. */
export function capsule_clock(now: Date, locale?: string): string {
  const day = new Intl.DateTimeFormat(locale, { weekday: "short" }).format(now);
  const time = new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit" }).format(now);
  return `${day} ${time}`;
}
