// The setup page: the first-run walk in four steps (welcome with start at sign-in, the bar
// designer, the coding tools, done). Leaving the first step starts the dock and vask; finishing
// starts them too, tells native code setup is done and closes the window. The walk itself is
// wizard.ts; this file draws it and carries out its effects.
import "../shared/base.css";
import "./setup.css";
import { StrictMode, useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import * as stylex from "@stylexjs/stylex";
import { ArrowLeft } from "lucide-react";
import { apply_look, invoke, listen } from "../shared/core";
import { post_command } from "../shared/bridge";
import { mark_keyboard_use } from "../shared/display";
import { Picture } from "./picture";
import { ClaudeMark, CodexMark } from "./marks";
import {
  back,
  capsule_clock,
  codex_status,
  enter_presses_primary,
  escape,
  initial_state,
  next,
  read_tools,
  step_of,
  STEPS,
  tools_buttons,
  tools_waiting,
  workshop_confirmed,
  type Moved,
  type Tools,
  type WizardState,
} from "./wizard";

const CLAUDE_PAGE = "https://claude.com/product/claude-code";
const EASE = "cubic-bezier(.16, 1, .3, 1)";
const REDUCED = "@media (prefers-reduced-motion: reduce)";

function log(msg: string): void {
  invoke("log", { msg }).catch(() => {});
}

function error_text(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

const slide = stylex.keyframes({
  from: { opacity: 0, transform: "translateX(20px)" },
  to: { opacity: 1, transform: "none" },
});
const fade = stylex.keyframes({ from: { opacity: 0 }, to: { opacity: 1 } });

const s = stylex.create({
  page: {
    boxSizing: "border-box",
    minHeight: "100vh",
    padding: "24px 32px",
    display: "flex",
    flexDirection: "column",
    alignItems: "center",
    position: "relative",
  },
  top: {
    position: "absolute",
    top: 16,
    height: 28,
    padding: "0 12px",
    borderRadius: 14,
    borderWidth: 0,
    display: "inline-flex",
    alignItems: "center",
    gap: 4,
    font: "inherit",
    fontSize: 13,
    color: "var(--su-soft)",
    backgroundColor: { default: "transparent", ":hover": "var(--su-line)" },
    cursor: "pointer",
    zIndex: 1,
    transitionProperty: "background-color",
    transitionDuration: "0.12s",
  },
  topLeft: { left: 24 },
  topRight: { right: 24 },
  hidden: { visibility: "hidden" },
  slide: {
    animationName: { default: slide, [REDUCED]: fade },
    animationDuration: { default: "0.24s", [REDUCED]: "0.12s" },
    animationTimingFunction: EASE,
    animationFillMode: "both",
  },
  head: { display: "flex", flexDirection: "column", alignItems: "center", width: "100%", maxWidth: 440, marginTop: 20 },
  title: { margin: 0, fontSize: 20, lineHeight: "24px", fontWeight: 600, textAlign: "center" },
  note: { margin: "6px 0 0", minHeight: 20, maxWidth: 440, color: "var(--su-soft)", textAlign: "center" },
  noteError: { color: "var(--su-error)" },
  body: {
    width: "100%",
    maxWidth: 440,
    marginTop: 16,
    display: "flex",
    flexDirection: "column",
    gap: 8,
    flexGrow: 1,
  },
  row: {
    display: "flex",
    alignItems: "center",
    gap: 12,
    padding: "12px 16px",
    borderRadius: 14,
    backgroundColor: "var(--su-card)",
    boxShadow: "0 0 0 1px var(--su-line)",
  },
  rowText: { display: "flex", flexDirection: "column", flexGrow: 1, minWidth: 0 },
  rowName: { fontWeight: 600 },
  caption: { color: "var(--su-soft)", fontSize: 13 },
  captionError: { color: "var(--su-error)" },
  mark: { width: 24, height: 24, flexShrink: 0 },
  tip: { margin: 0, color: "var(--su-soft)", textAlign: "center" },
  waiting: { color: "var(--su-soft)", fontSize: 13, textAlign: "center" },
  positive: { color: "var(--su-ok)", fontWeight: 600 },
  statusWord: { color: "var(--su-soft)" },
  switch: {
    position: "relative",
    flexShrink: 0,
    width: 40,
    height: 24,
    padding: 0,
    borderWidth: 0,
    borderRadius: 12,
    backgroundColor: "var(--su-off)",
    cursor: { default: "pointer", ":disabled": "default" },
    opacity: { default: 1, ":disabled": 0.5 },
    transitionProperty: "background-color",
    transitionDuration: "0.12s",
  },
  switchOn: { backgroundColor: "#0e8c41" },
  knob: {
    position: "absolute",
    top: 2,
    left: 2,
    width: 20,
    height: 20,
    borderRadius: 10,
    backgroundColor: "#fff",
    boxShadow: "0 1px 3px rgba(0,0,0,.3)",
    transitionProperty: "transform",
    transitionDuration: "0.12s",
    transitionTimingFunction: EASE,
  },
  knobOn: { transform: "translateX(16px)" },
  footer: { display: "flex", flexDirection: "column", alignItems: "center", gap: 8, marginTop: 16 },
  primary: {
    height: 40,
    minWidth: 200,
    padding: "0 24px",
    borderRadius: 20,
    borderWidth: 0,
    font: "inherit",
    fontWeight: 600,
    color: "#fff",
    backgroundColor: "#3b4cca",
    cursor: { default: "pointer", ":disabled": "default" },
    opacity: { default: 1, ":disabled": 0.6 },
    transform: { default: "none", ":active": "scale(.98)" },
    transitionProperty: "transform, opacity",
    transitionDuration: "0.12s",
  },
  secondaryRow: { display: "flex", gap: 8, minHeight: 32 },
  secondary: {
    height: 32,
    padding: "0 14px",
    borderRadius: 16,
    borderWidth: 0,
    font: "inherit",
    fontSize: 13,
    color: "var(--su-ink)",
    backgroundColor: { default: "var(--su-line)", ":hover": "var(--su-off)" },
    cursor: "pointer",
    transitionProperty: "background-color",
    transitionDuration: "0.12s",
  },
  dots: { display: "flex", gap: 8, marginTop: 16, height: 6 },
  dot: {
    width: 6,
    height: 6,
    borderRadius: 3,
    backgroundColor: "var(--su-off)",
    transitionProperty: "width, background-color",
    transitionDuration: { default: "0.36s", [REDUCED]: "0.12s" },
    transitionTimingFunction: EASE,
  },
  dotOn: { width: 16, backgroundColor: "var(--su-focus)" },
});

interface Autostart {
  value: boolean | null;
  asking: boolean;
  busy: boolean;
  /** The wanted value of the last change that failed, for Retry. */
  failed: boolean | null;
}

function Switch(props: {
  on: boolean;
  label: string;
  disabled?: boolean;
  title?: string;
  onToggle: () => void;
  refocus?: number;
}) {
  const ref = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (props.refocus) ref.current?.focus();
  }, [props.refocus]);
  return (
    <button
      ref={ref}
      type="button"
      role="switch"
      aria-checked={props.on}
      aria-label={props.label}
      title={props.title}
      disabled={props.disabled}
      onClick={props.onToggle}
      {...stylex.props(s.switch, props.on && s.switchOn)}
    >
      <span {...stylex.props(s.knob, props.on && s.knobOn)} />
    </button>
  );
}

function Setup() {
  const [wizard, set_wizard] = useState<WizardState>(initial_state);
  const wizard_ref = useRef(wizard);
  wizard_ref.current = wizard;
  const [autostart, set_autostart] = useState<Autostart>({ value: null, asking: false, busy: false, failed: null });
  const [autostart_focus, set_autostart_focus] = useState(0);
  const [tools, set_tools] = useState<Tools>(tools_waiting);
  const [claude_focus, set_claude_focus] = useState(0);
  const [clock] = useState(() => capsule_clock(new Date()));
  const [arriving, set_arriving] = useState(true);
  const finishing = useRef(false);
  const primary = useRef<HTMLButtonElement>(null);
  const step = step_of(wizard);

  const finish = useCallback(async () => {
    if (finishing.current) return;
    finishing.current = true;
    invoke("start_bars").catch((e: unknown) => log(`setup: start_bars ${error_text(e)}`));
    try {
      await invoke("setup_done");
    } catch {
      // The window closes all the same.
    }
    post_command("__window", { op: "close" }).catch((e: unknown) => log(`setup: close ${error_text(e)}`));
  }, []);

  const apply = useCallback(
    (moved: Moved) => {
      for (const effect of moved.effects) {
        if (effect === "start_bars")
          invoke("start_bars").catch((e: unknown) => log(`setup: start_bars ${error_text(e)}`));
        else void finish();
      }
      wizard_ref.current = moved.state;
      set_wizard(moved.state);
    },
    [finish],
  );

  const load_tools = useCallback(async () => {
    try {
      set_tools(read_tools(await invoke("connect_list")));
    } catch (e) {
      log(`setup: connections ${error_text(e)}`);
      set_tools({ loaded: true, failed: true, claude: null, codex: null });
    }
  }, []);

  // Page load: the look, the services list and the primary button's focus.
  useEffect(() => {
    void apply_look();
    void load_tools();
    primary.current?.focus();
    const stop = listen("workshop-confirmed", () => apply(workshop_confirmed(wizard_ref.current)));
    return () => void stop.then((f) => f());
  }, [apply, load_tools]);

  // While the value is unset, drawing the welcome step asks for it.
  useEffect(() => {
    if (step !== "welcome" || autostart.value !== null || autostart.asking) return;
    set_autostart((a) => ({ ...a, asking: true }));
    invoke("autostart").then(
      (on) => set_autostart((a) => ({ ...a, asking: false, value: on === true })),
      () => set_autostart((a) => ({ ...a, asking: false })),
    );
  }, [step, autostart.value, autostart.asking]);

  const change_autostart = (wanted: boolean) => {
    if (autostart.busy) return;
    set_autostart((a) => ({ ...a, busy: true }));
    // After each attempt the switch takes the focus back.
    invoke("set_autostart", { on: wanted }).then(
      (on) => {
        set_autostart((a) => ({ ...a, busy: false, failed: null, value: typeof on === "boolean" ? on : wanted }));
        set_autostart_focus((n) => n + 1);
      },
      () => {
        set_autostart((a) => ({ ...a, busy: false, failed: wanted }));
        set_autostart_focus((n) => n + 1);
      },
    );
  };

  const toggle_claude = async () => {
    const claude = tools.claude;
    if (!claude || wizard_ref.current.busy) return;
    apply({ state: { ...wizard_ref.current, busy: true }, effects: [] });
    try {
      await invoke("connect_set", { id: "claude", on: !claude.on });
    } catch (e) {
      apply({ state: { ...wizard_ref.current, note: { text: error_text(e), error: true } }, effects: [] });
    }
    await load_tools();
    apply({ state: { ...wizard_ref.current, busy: false }, effects: [] });
    set_claude_focus((n) => n + 1);
  };

  const press_primary = () => {
    if (wizard_ref.current.busy) return;
    switch (step_of(wizard_ref.current)) {
      case "workshop":
        invoke("open_workshop").catch((e: unknown) => log(`setup: open_workshop ${error_text(e)}`));
        return;
      case "done":
        void finish();
        return;
      default:
        apply(next(wizard_ref.current));
    }
  };
  const press_ref = useRef(press_primary);
  press_ref.current = press_primary;

  useEffect(() => {
    const on_key = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        apply(escape(wizard_ref.current));
      } else if (e.key === "Enter" && enter_presses_primary(e.target)) {
        e.preventDefault();
        press_ref.current();
      }
    };
    document.addEventListener("keydown", on_key);
    return () => document.removeEventListener("keydown", on_key);
  }, [apply]);

  // The picture's entry motion plays once.
  useLayoutEffect(() => {
    const t = setTimeout(() => set_arriving(false), 400);
    return () => clearTimeout(t);
  }, []);

  const titles: Record<typeof step, string> = {
    welcome: "Meet Larkspan",
    workshop: "Design your bar",
    tools: "Connect your tools",
    done: "Setup complete",
  };
  const notes: Record<typeof step, string> = {
    welcome: "Your Windows taskbar comes back when Larkspan closes.",
    workshop: "You can change it later.",
    tools: "",
    done: "Quit Larkspan and the Windows taskbar comes back.",
  };
  const primaries: Record<typeof step, string> = {
    welcome: "Get started",
    workshop: "Open the Workshop",
    tools: "Next",
    done: "Done",
  };
  const note = wizard.note ?? (notes[step] ? { text: notes[step], error: false } : null);

  let body: ReactNode = null;
  const secondary: ReactNode[] = [];
  if (step === "welcome") {
    body =
      autostart.value === null ? null : (
        <div {...stylex.props(s.row)}>
          <div {...stylex.props(s.rowText)}>
            <span {...stylex.props(s.rowName)}>Start at sign-in</span>
            {autostart.failed !== null && (
              <span {...stylex.props(s.caption, s.captionError)}>Could not change start at sign-in.</span>
            )}
          </div>
          {autostart.failed !== null && (
            <button
              type="button"
              {...stylex.props(s.secondary)}
              onClick={() => change_autostart(autostart.failed === true)}
            >
              Retry
            </button>
          )}
          <Switch
            on={autostart.value}
            label="Start at sign-in"
            disabled={autostart.busy}
            refocus={autostart_focus}
            onToggle={() => change_autostart(!autostart.value)}
          />
        </div>
      );
  } else if (step === "workshop") {
    body = <p {...stylex.props(s.tip)}>Hold or click Arrange to move things in the vask.</p>;
    secondary.push(
      <button key="keep" type="button" {...stylex.props(s.secondary)} onClick={() => apply(next(wizard_ref.current))}>
        Keep current design
      </button>,
    );
  } else if (step === "tools") {
    const reload = () => {
      set_tools(tools_waiting());
      void load_tools();
    };
    const rows: ReactNode[] = [];
    if (!tools.loaded)
      rows.push(
        <div key="wait" {...stylex.props(s.waiting)}>
          Finding your tools
        </div>,
      );
    else if (tools.failed) {
      rows.push(
        <div key="failed" {...stylex.props(s.caption, s.captionError)} style={{ textAlign: "center" }}>
          Could not check your tools.
        </div>,
      );
      secondary.push(
        <button key="retry" type="button" {...stylex.props(s.secondary)} onClick={reload}>
          Retry
        </button>,
      );
    }
    if (tools.claude) {
      const c = tools.claude;
      rows.push(
        <div key="claude" {...stylex.props(s.row)} data-tool="claude">
          <ClaudeMark style={s.mark} />
          <div {...stylex.props(s.rowText)}>
            <span {...stylex.props(s.rowName)}>Claude</span>
            <span {...stylex.props(s.caption)}>
              {c.found ? "Usage and session state in your bar." : "Claude Code is not on this PC."}
            </span>
          </div>
          <Switch
            on={c.on}
            label="Connect Claude"
            disabled={!c.found}
            title={c.found ? undefined : "Install Claude Code first"}
            refocus={claude_focus}
            onToggle={() => void toggle_claude()}
          />
          {wizard.busy && <span {...stylex.props(s.waiting)}>Connecting Claude</span>}
        </div>,
      );
    }
    if (tools.codex) {
      const word = codex_status(tools.codex);
      rows.push(
        <div key="codex" {...stylex.props(s.row)} data-tool="codex">
          <CodexMark style={s.mark} />
          <div {...stylex.props(s.rowText)}>
            <span {...stylex.props(s.rowName)}>Codex</span>
            <span {...stylex.props(s.caption)}>
              {tools.codex.found ? "Plan usage in your bar." : "The Codex CLI is not on this PC."}
            </span>
          </div>
          <span {...stylex.props(word === "Connected" ? s.positive : s.statusWord)}>{word}</span>
        </div>,
      );
    }
    const buttons = tools_buttons(tools);
    if (buttons.get_claude)
      secondary.push(
        <button
          key="get"
          type="button"
          {...stylex.props(s.secondary)}
          onClick={() => invoke("open_url", { url: CLAUDE_PAGE }).catch((e: unknown) => log(`setup: ${error_text(e)}`))}
        >
          Get Claude Code
        </button>,
      );
    if (buttons.check_again)
      secondary.push(
        <button key="check" type="button" {...stylex.props(s.secondary)} onClick={reload}>
          Check again
        </button>,
      );
    body = rows;
  } else {
    secondary.push(
      <button
        key="settings"
        type="button"
        {...stylex.props(s.secondary)}
        onClick={() => {
          invoke("open_settings", {})
            .catch((e: unknown) => log(`setup: open_settings ${error_text(e)}`))
            .finally(() => void finish());
        }}
      >
        Open Settings
      </button>,
    );
  }

  return (
    <main {...stylex.props(s.page)}>
      <button
        type="button"
        {...stylex.props(s.top, s.topLeft, wizard.index === 0 && s.hidden)}
        onClick={() => apply(back(wizard_ref.current))}
        disabled={wizard.busy}
        aria-hidden={wizard.index === 0}
        tabIndex={wizard.index === 0 ? -1 : 0}
      >
        <ArrowLeft size={14} />
        Back
      </button>
      <button
        type="button"
        {...stylex.props(s.top, s.topRight, step === "done" && s.hidden)}
        onClick={() => void finish()}
        aria-hidden={step === "done"}
        tabIndex={step === "done" ? -1 : 0}
      >
        Skip setup
      </button>
      <Picture step={step} clock={clock} arriving={arriving} />
      <div key={`head-${wizard.index}`} {...stylex.props(s.head, s.slide)}>
        <h1 {...stylex.props(s.title)}>{titles[step]}</h1>
        <p role="status" {...stylex.props(s.note, note?.error === true && s.noteError)}>
          {note?.text ?? ""}
        </p>
      </div>
      <section key={`body-${wizard.index}`} {...stylex.props(s.body, s.slide)}>
        {body}
      </section>
      <footer {...stylex.props(s.footer)}>
        <button
          ref={primary}
          type="button"
          data-primary=""
          {...stylex.props(s.primary)}
          disabled={wizard.busy}
          onClick={press_primary}
        >
          {primaries[step]}
        </button>
        <div key={`more-${wizard.index}`} {...stylex.props(s.secondaryRow, s.slide)}>
          {secondary}
        </div>
      </footer>
      <nav aria-label="Setup steps" {...stylex.props(s.dots)}>
        {STEPS.map((id, i) => (
          <span
            key={id}
            aria-current={i === wizard.index ? "step" : undefined}
            {...stylex.props(s.dot, i === wizard.index && s.dotOn)}
          />
        ))}
      </nav>
    </main>
  );
}

window.addEventListener("error", (e) => log(`setup: ${e.message} @${e.lineno}`));
window.addEventListener("unhandledrejection", (e) => log(`setup: ${error_text(e.reason)}`));

mark_keyboard_use();
const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <Setup />
    </StrictMode>,
  );
}
