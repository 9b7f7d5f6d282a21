// The settings page's frame: title bar with the window buttons, the sidebar's tab list, the pane
// with its header, error line and pending notice, and the Design tab's framed designer.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent } from "react";
import * as stylex from "@stylexjs/stylex";
import {
  Copy,
  Eye,
  Info,
  Link2,
  Minus,
  Monitor,
  Palette,
  PanelLeftClose,
  PanelLeftOpen,
  Settings,
  Square,
  X,
} from "lucide-react";
import { invoke, listen, type CommandName } from "../shared/core";
import { post_command } from "../shared/bridge";
import { Button, move_index } from "../shared/ui";
import { colours, sizes } from "../shared/ui/tokens.stylex";
import { focus } from "../shared/ui/focus";
import type { TabId, TabProps } from "./tab_api";
import { TABS, parse_tab_target, designer_address, type TabTarget } from "./tabs";
import { PageStore, type Notice } from "./page_store";
import { read_designer_message, tab_after_designer, ahead_limit } from "./designer_link";
import { cramped_cards } from "./layout_check";
import { GeneralTab } from "./general";
import { DisplaysTab } from "./displays";
import { PrivacyTab } from "./privacy";
import { ConnectionsTab } from "./connections";
import { AboutTab } from "./about";

const TAB_ICONS = {
  general: Settings,
  design: Palette,
  connections: Link2,
  displays: Monitor,
  privacy: Eye,
  about: Info,
};
const SIDEBAR = 248;
const SLIDE_MS = 220;
/** The id of the Connections tab's world-clock search field ("connections:places" focuses it). */
export const PLACES_FIELD = "places-search";

export const call_native = (name: string, args?: Record<string, unknown>): Promise<unknown> =>
  invoke(name as CommandName, (args ?? {}) as never);
export const log = (msg: string): void => void invoke("log", { msg }).catch(() => {});
const window_op = (op: string) => post_command("__window", { op }).catch(() => null);

const styles = stylex.create({
  // Fixed to the viewport: the document itself never scrolls, only the pane.
  root: {
    position: "fixed",
    inset: 0,
    display: "flex",
    flexDirection: "column",
    backgroundColor: colours.page,
    color: colours.text,
    fontFamily: "'Segoe UI Variable Text', 'Segoe UI', system-ui, sans-serif",
    fontSize: sizes.font,
    overflow: "hidden",
  },
  fade_start: { opacity: 0 },
  fade_in: { opacity: 1, transitionProperty: "opacity", transitionDuration: "200ms" },
  titlebar: {
    height: 40,
    flexShrink: 0,
    display: "flex",
    alignItems: "center",
    gap: 8,
    paddingInlineStart: 4,
    userSelect: "none",
  },
  title: { flexGrow: 1, fontSize: 12.5, color: colours.muted, whiteSpace: "nowrap", overflow: "hidden" },
  win_buttons: { display: "flex", height: "100%" },
  win_button: {
    width: 46,
    height: "100%",
    display: "flex",
    alignItems: "center",
    justifyContent: "center",
    borderWidth: 0,
    backgroundColor: { default: "transparent", ":hover": colours.card_hover },
    color: colours.text,
    cursor: "default",
  },
  close: {
    backgroundColor: { default: "transparent", ":hover": "#c42b1c" },
    color: { default: colours.text, ":hover": "#ffffff" },
  },
  body: { flexGrow: 1, display: "flex", minHeight: 0, position: "relative" },
  sidebar: {
    width: SIDEBAR,
    flexShrink: 0,
    paddingBlock: 8,
    paddingInline: 12,
    boxSizing: "border-box",
    transitionProperty: "margin-left",
    transitionDuration: `${SLIDE_MS}ms`,
  },
  sidebar_closed: { marginLeft: -SIDEBAR, visibility: "hidden" },
  tablist: { position: "relative", display: "flex", flexDirection: "column", gap: 4 },
  highlight: {
    position: "absolute",
    left: 0,
    right: 0,
    top: 0,
    height: 40,
    borderRadius: sizes.radius,
    backgroundColor: colours.card,
    boxShadow: "0 1px 2px rgba(0,0,0,0.12)",
    transitionProperty: "transform",
    transitionDuration: "180ms",
    pointerEvents: "none",
  },
  tab: {
    position: "relative",
    height: 40,
    display: "flex",
    alignItems: "center",
    gap: 12,
    paddingInline: 12,
    borderWidth: 0,
    borderRadius: sizes.radius,
    backgroundColor: "transparent",
    color: colours.text,
    fontSize: sizes.font,
    fontFamily: "inherit",
    textAlign: "start",
    cursor: "pointer",
  },
  tab_on: { fontWeight: 600 },
  pane: { flexGrow: 1, minWidth: 0, overflowY: "auto", backgroundColor: colours.page },
  pane_inner: {
    maxWidth: 816,
    boxSizing: "border-box",
    paddingTop: 40,
    paddingInline: 48,
    paddingBottom: 56,
  },
  header: { margin: 0, marginBottom: 24, fontSize: 26, fontWeight: 600, color: colours.text },
  error: { marginBottom: 16, color: colours.danger, fontSize: sizes.font },
  notice: {
    display: "flex",
    alignItems: "center",
    gap: 12,
    marginBottom: 24,
    paddingBlock: 10,
    paddingInline: 14,
    borderRadius: sizes.radius,
    backgroundColor: colours.warn_soft,
    color: colours.text,
  },
  notice_text: { flexGrow: 1 },
  loading: { color: colours.muted, paddingTop: 40, paddingInline: 48 },
  design: { flexGrow: 1, display: "flex", minWidth: 0 },
  design_frame: { flexGrow: 1, borderWidth: 0, width: "100%", height: "100%", backgroundColor: colours.page },
  ahead: {
    position: "fixed",
    left: -4000,
    top: 0,
    width: 1280,
    height: 800,
    borderWidth: 0,
    visibility: "hidden",
    pointerEvents: "none",
  },
});

const dots = stylex.keyframes({ "0%": { opacity: 0.2 }, "50%": { opacity: 1 }, "100%": { opacity: 0.2 } });
const dot_styles = stylex.create({
  dot: { animationName: dots, animationDuration: "1.2s", animationIterationCount: "infinite" },
  d2: { animationDelay: "0.2s" },
  d3: { animationDelay: "0.4s" },
});

function Loading() {
  return (
    <div role="status" {...stylex.props(styles.loading)}>
      Loading
      <span {...stylex.props(dot_styles.dot)}>.</span>
      <span {...stylex.props(dot_styles.dot, dot_styles.d2)}>.</span>
      <span {...stylex.props(dot_styles.dot, dot_styles.d3)}>.</span>
    </div>
  );
}

function NoticeLine(props: { notice: Notice; go_to: (t: TabId, s?: string) => void }) {
  const { notice } = props;
  const fix = notice.fix;
  const act = () => {
    if (fix.kind === "folder") void call_native("open_data_folder").catch(() => null);
    else if (fix.kind === "report") props.go_to("about", "report");
    else if (fix.kind === "open" && fix.to) void call_native("open_url", { url: fix.to }).catch(() => null);
    else if (fix.kind === "settings" && fix.to) {
      const t = parse_tab_target(fix.to);
      if (t) props.go_to(t.tab, t.section ?? undefined);
    }
  };
  const label = { folder: "Open folder", report: "Send a report", open: "Open", settings: "Show", retry: "Retry" }[
    fix.kind
  ];
  return (
    <div role="alert" data-notice={notice.code} {...stylex.props(styles.notice)}>
      <span {...stylex.props(styles.notice_text)}>{notice.line}</span>
      {label && fix.kind !== "retry" ? <Button label={label} onClick={act} /> : null}
    </div>
  );
}

export interface FrameProps {
  store: PageStore;
  first: TabTarget;
  started: number;
  /** Resolves once the window was told to show itself. */
  ready: Promise<void>;
}

export function Frame({ store, first, started, ready }: FrameProps) {
  const state = useSyncExternalStore(
    (f) => store.watch(f),
    () => store.get(),
  );
  const [tab, setTab] = useState<TabId>(first.tab);
  const [section, setSection] = useState<string | null>(first.section);
  const [focused, setFocused] = useState(() => document.hasFocus());
  const [maximised, setMaximised] = useState(false);
  const [shown, setShown] = useState(false);
  const [loading, setLoading] = useState(false);
  const [ahead, setAhead] = useState(false);
  const designer = useRef<HTMLIFrameElement | null>(null);
  const dirty = useRef(false);
  const asked = useRef<TabId | null>(null);
  const last_other = useRef<TabId | null>(first.tab === "design" ? null : first.tab);
  const tab_refs = useRef<(HTMLButtonElement | null)[]>([]);
  const layout_logged = useRef(false);
  const side_closed = state.config.sideClosed === true;

  const post_designer = useCallback((message: unknown) => {
    designer.current?.contentWindow?.postMessage(message, location.origin);
  }, []);

  const show = useCallback(
    (target: TabId, at: string | null) => {
      if (target !== "design") last_other.current = target;
      setTab(target);
      setSection(at);
      if (target === "connections" || target === "privacy") {
        void call_native("connect_list").then(
          (v) => store.set_read("connect_list", v),
          () => null,
        );
      }
    },
    [store],
  );

  /** The user asks for a tab: while the designer has unsaved changes it is asked to leave first. */
  const go_to = useCallback(
    (target: TabId, at?: string) => {
      if (tab === "design" && target !== "design" && dirty.current) {
        asked.current = target;
        post_designer("workshop-leave");
        return;
      }
      show(target, at ?? null);
    },
    [tab, show, post_designer],
  );

  const go_to_ref = useRef(go_to);
  go_to_ref.current = go_to;

  // A request to close the window (the title bar's Close, or the system's: the taskbar, another
  // program) is offered to the designer while it has unsaved changes; else the window goes.
  const on_close_request = () => {
    if (tab === "design" && dirty.current) {
      post_designer("workshop-close");
      return;
    }
    void window_op("destroy");
  };
  const close_request_ref = useRef(on_close_request);
  close_request_ref.current = on_close_request;

  // Start: the opening fade after settings_ready, the loading line when the fade ended unready.
  useEffect(() => {
    let alive = true;
    void ready.then(() => {
      if (!alive) return;
      setShown(true);
      setTimeout(() => alive && setLoading(!store.get().loaded), 200);
    });
    const latest = setTimeout(() => alive && setLoading(false), Math.max(0, 1500 - (performance.now() - started)));
    return () => {
      alive = false;
      clearTimeout(latest);
    };
  }, [ready, store, started]);
  useEffect(() => {
    if (state.loaded) setLoading(false);
  }, [state.loaded]);

  // Focus: re-read everything; the tabs see the flag.
  useEffect(() => {
    const on_focus = () => {
      setFocused(true);
      void store.load(false);
    };
    const on_blur = () => setFocused(false);
    const on_resize = () =>
      void post_command("__window", { op: "is_maximized" }).then(
        (m) => setMaximised(m === true),
        () => null,
      );
    window.addEventListener("focus", on_focus);
    window.addEventListener("blur", on_blur);
    window.addEventListener("resize", on_resize);
    return () => {
      window.removeEventListener("focus", on_focus);
      window.removeEventListener("blur", on_blur);
      window.removeEventListener("resize", on_resize);
    };
  }, [store]);

  // Events from native code and the other pages.
  useEffect(() => {
    const reread = (name: string) => () =>
      void call_native(name).then(
        (v) => store.set_read(name, v),
        () => null,
      );
    const stops = [
      listen("settings-tab", (m) => {
        const t = parse_tab_target(m.payload);
        if (!t) return;
        if (t.tab === "design") {
          show("design", t.section);
          if (t.section && designer.current) designer.current.src = designer_address(t.section);
        } else go_to_ref.current(t.tab, t.section ?? undefined);
      }),
      listen("prefs", (m) => {
        if (m.payload && typeof m.payload === "object" && !Array.isArray(m.payload))
          store.set_config(m.payload as Record<string, unknown>);
      }),
      listen("toast", reread("toast_apps")),
      listen("cal", () => {
        reread("cal_state")();
        reread("gcal_state")();
      }),
      listen("update-ready", reread("update_state")),
      listen("update-state", (m) => store.set_read("update_state", m.payload)),
      listen("connections", reread("connect_list")),
      listen("alarms", (m) => store.set_read("alarms", m.payload)),
      listen("owner-idle", (m) => {
        (window as unknown as { __vmAway?: unknown }).__vmAway = m.payload;
        window.dispatchEvent(new CustomEvent("vm-away", { detail: m.payload }));
      }),
      listen("fg-app", (m) => store.set_read("fg_app", typeof m.payload === "string" ? m.payload : null)),
      listen("window:close-requested", () => close_request_ref.current()),
    ];
    return () => void Promise.all(stops).then((fs) => fs.forEach((f) => f()));
  }, [store, show]);
  // The designer's messages.
  useEffect(() => {
    const on_message = (e: MessageEvent) => {
      if (e.origin !== location.origin) return;
      const m = read_designer_message(e.data);
      if (!m) return;
      if (m.kind === "ahead-done") setAhead(false);
      else if (m.kind === "dirty") dirty.current = m.dirty;
      else if (m.kind === "keep") asked.current = null;
      else if (m.kind === "quit") {
        dirty.current = false;
        void window_op("destroy");
      } else if (m.kind === "back") {
        dirty.current = false;
        const to = tab_after_designer(asked.current, last_other.current);
        asked.current = null;
        show(to, null);
        void store.load(false);
      }
    };
    window.addEventListener("message", on_message);
    return () => window.removeEventListener("message", on_message);
  }, [show, store]);

  // Escape while nothing has focus asks the designer to leave.
  useEffect(() => {
    const on_key = (e: globalThis.KeyboardEvent) => {
      if (
        e.key === "Escape" &&
        tab === "design" &&
        (document.activeElement === document.body || !document.activeElement)
      ) {
        post_designer("workshop-leave");
      }
    };
    document.addEventListener("keydown", on_key);
    return () => document.removeEventListener("keydown", on_key);
  }, [tab, post_designer]);

  // The warm-up designer while another tab is shown.
  useEffect(() => {
    if (tab === "design") {
      setAhead(false);
      return;
    }
    setAhead(true);
    const limit = setTimeout(() => setAhead(false), ahead_limit(performance.now() - started));
    return () => clearTimeout(limit);
    // Only the first time another tab is shown after start or after the designer.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tab === "design"]);

  // Layout check 600 ms after each tab change.
  useEffect(() => {
    const t = setTimeout(() => {
      if (layout_logged.current) return;
      const pane = document.getElementById("pane");
      const found = pane ? cramped_cards(pane) : null;
      if (found) {
        layout_logged.current = true;
        log(`settings: layout: cards ${Math.round(found.gap)} px apart in ${found.group}`);
      }
    }, 600);
    return () => clearTimeout(t);
  }, [tab]);

  // A section of General is scrolled to once the tab drew.
  useEffect(() => {
    if (tab === "general" && section) document.getElementById(section)?.scrollIntoView({ block: "start" });
  }, [tab, section, state.loaded]);

  // "connections:places" focuses the world-clock search field once the tab drew it.
  useEffect(() => {
    if (tab !== "connections" || section !== "places") return;
    let tries = 0;
    const look = setInterval(() => {
      const field = document.getElementById(PLACES_FIELD);
      if (field) field.focus();
      if (field || ++tries >= 20) clearInterval(look);
    }, 50);
    return () => clearInterval(look);
  }, [tab, section]);

  const toggle_side = () => {
    if (tab === "design") {
      post_designer({ wsHold: true });
      setTimeout(() => post_designer({ wsHold: false }), SLIDE_MS + 50);
    }
    void store.save({ sideClosed: !side_closed });
  };

  const close = () => void window_op("close");

  const on_tab_key = (e: KeyboardEvent, i: number) => {
    const next = move_index(e.key, i, TABS.length);
    if (next === null) return;
    e.preventDefault();
    const t = TABS[next]!;
    tab_refs.current[next]?.focus();
    go_to(t.id);
  };

  const props: TabProps = useMemo(
    () => ({
      config: state.config,
      reads: state.reads,
      save: (patch) => store.save(patch),
      reread: () => void store.load(false),
      go_to,
      section,
      focused,
      change: (command, args) => store.change(command, args),
      call: call_native,
      set_read: (name, value) => store.set_read(name, value),
      clear_notice: (code) => store.clear_notice(code),
    }),
    [state.config, state.reads, store, go_to, section, focused],
  );

  const at = TABS.findIndex((t) => t.id === tab);
  const label = TABS[at]?.label ?? "";
  const drag = (e: React.MouseEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest("button")) return;
    if (e.detail === 2) void window_op("toggle_maximize");
    else void window_op("start_dragging");
  };

  return (
    <div {...stylex.props(styles.root, shown ? styles.fade_in : styles.fade_start)}>
      <header data-drag-region="" onMouseDown={drag} {...stylex.props(styles.titlebar)}>
        <Button
          variant="icon"
          label={side_closed ? "Show sidebar" : "Hide sidebar"}
          onClick={toggle_side}
          aria-expanded={!side_closed}
        >
          {side_closed ? <PanelLeftOpen size={16} aria-hidden /> : <PanelLeftClose size={16} aria-hidden />}
        </Button>
        <span {...stylex.props(styles.title)}>Larkspan settings</span>
        <div {...stylex.props(styles.win_buttons)}>
          <button
            type="button"
            aria-label="Minimise"
            title="Minimise"
            onClick={() => void window_op("minimize")}
            {...stylex.props(styles.win_button, focus.ring)}
          >
            <Minus size={16} aria-hidden />
          </button>
          <button
            type="button"
            aria-label={maximised ? "Restore" : "Maximise"}
            title={maximised ? "Restore" : "Maximise"}
            onClick={() => void window_op("toggle_maximize").then(() => window.dispatchEvent(new Event("resize")))}
            {...stylex.props(styles.win_button, focus.ring)}
          >
            {maximised ? <Copy size={14} aria-hidden /> : <Square size={13} aria-hidden />}
          </button>
          <button
            type="button"
            aria-label="Close"
            title="Close"
            onClick={close}
            {...stylex.props(styles.win_button, styles.close, focus.ring)}
          >
            <X size={16} aria-hidden />
          </button>
        </div>
      </header>
      <div {...stylex.props(styles.body)}>
        <nav aria-label="Settings" {...stylex.props(styles.sidebar, side_closed && styles.sidebar_closed)}>
          <div role="tablist" aria-orientation="vertical" {...stylex.props(styles.tablist)}>
            <div
              aria-hidden
              {...stylex.props(styles.highlight)}
              style={{ transform: `translateY(${Math.max(0, at) * 44}px)` }}
            />
            {TABS.map((t, i) => {
              const Icon = TAB_ICONS[t.id];
              const on = t.id === tab;
              return (
                <button
                  key={t.id}
                  ref={(el) => {
                    tab_refs.current[i] = el;
                  }}
                  type="button"
                  role="tab"
                  id={`tab-${t.id}`}
                  aria-selected={on}
                  aria-controls="pane"
                  tabIndex={on ? 0 : -1}
                  onClick={() => go_to(t.id)}
                  onKeyDown={(e) => on_tab_key(e, i)}
                  {...stylex.props(styles.tab, on && styles.tab_on, focus.ring)}
                >
                  <Icon size={18} aria-hidden />
                  {t.label}
                </button>
              );
            })}
          </div>
        </nav>
        {tab === "design" ? (
          <div id="pane" role="tabpanel" aria-labelledby="tab-design" {...stylex.props(styles.design)}>
            <iframe
              ref={designer}
              title="Design your bar"
              src={designer_address(section)}
              {...stylex.props(styles.design_frame)}
            />
          </div>
        ) : (
          <main id="pane" role="tabpanel" aria-labelledby={`tab-${tab}`} {...stylex.props(styles.pane)}>
            {loading ? <Loading /> : null}
            <div {...stylex.props(styles.pane_inner)}>
              <h1 {...stylex.props(styles.header)}>{label}</h1>
              {state.error ? (
                <div role="alert" data-error-line="" {...stylex.props(styles.error)}>
                  {state.error}
                </div>
              ) : null}
              {state.notice ? <NoticeLine notice={state.notice} go_to={go_to} /> : null}
              {tab === "general" ? <GeneralTab {...props} /> : null}
              {tab === "connections" ? <ConnectionsTab {...props} /> : null}
              {tab === "displays" ? <DisplaysTab {...props} /> : null}
              {tab === "privacy" ? <PrivacyTab {...props} /> : null}
              {tab === "about" ? <AboutTab {...props} /> : null}
            </div>
          </main>
        )}
      </div>
      {ahead && tab !== "design" ? (
        <iframe title="" aria-hidden tabIndex={-1} src="workshop.html#ahead" {...stylex.props(styles.ahead)} />
      ) : null}
    </div>
  );
}
