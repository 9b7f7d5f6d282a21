// The designer page (workshop.html): the header with the two steps and the actions, the preview
// of the real dock and vask pages in two frames over the wallpaper, the open step's tray, the
// look-code menu and the discard dialog. The rules live in model.ts; this file draws them and
// wires the frames, the settings page's messages and the keyboard.
import "../shared/base.css";
import "./workshop.css";
import {
  StrictMode,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";
import { createRoot } from "react-dom/client";
import { Check, Ellipsis, Undo2 } from "lucide-react";
import { emit, invoke, log_unhandled_rejections, type CommandName } from "../shared/core";
import { mark_keyboard_use } from "../shared/display";
import { offer_relay, use_parent_relay } from "../shared/preview";
import { type Rect, camera_shot, frame_scale, page_zoom, screen_width } from "./camera";
import { DockStep } from "./dock_step";
import { gallery_design } from "./gallery";
import { type Leave, TEXTS, Workshop } from "./model";
import { parse_route, type Route, STEP_KEY } from "./route";
import type { CameraTarget, StepHost } from "./step_api";
import { VaskStep } from "./vask_step";

type Step = "dock" | "topbar";

interface HostWindow {
  __vmHost?: { draft: () => unknown; gallery: (s: string | null) => unknown };
  __wsHold?: (flag: unknown, ms?: unknown) => void;
  __vmPreview?: (name: string, value: unknown) => void;
}

const IN_FRAME = (() => {
  try {
    return window.parent !== window;
  } catch {
    return true;
  }
})();

function log(msg: string): void {
  invoke("log", { msg: `workshop: ${msg}` }).catch(() => {});
}

function error_text(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

function reduced_motion(): boolean {
  try {
    return window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  } catch {
    return false;
  }
}

function in_text_field(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  const tag = el.tagName.toLowerCase();
  return tag === "input" || tag === "textarea" || tag === "select" || el.isContentEditable === true;
}

// ---- start: the model and what it is given ---------------------------------------------------

if (IN_FRAME) use_parent_relay();
log_unhandled_rejections("workshop");
window.addEventListener("error", (e) => log(`${e.message} @${e.lineno}`));
mark_keyboard_use();

const route: Route = parse_route(
  location.hash,
  (() => {
    try {
      return localStorage.getItem(STEP_KEY);
    } catch {
      return null;
    }
  })(),
);

const frames = {
  dock: null as HTMLIFrameElement | null,
  vask: null as HTMLIFrameElement | null,
};

function post(message: unknown): void {
  if (!IN_FRAME) return;
  // The copy loaded ahead of time never tells its dirty state.
  if (route.ahead && typeof message === "object" && message !== null && "wsDirty" in message) return;
  try {
    window.parent.postMessage(message, location.origin);
  } catch {
    // No page around us to tell.
  }
}

function apply_to_frames(draft: Record<string, unknown>): void {
  for (const f of [frames.dock, frames.vask]) {
    try {
      (f?.contentWindow as (Window & HostWindow) | null)?.__vmPreview?.("apply", draft);
    } catch (e) {
      log(`preview: ${error_text(e)}`);
    }
  }
}

let version = 0;
const watchers = new Set<() => void>();
function changed(): void {
  version += 1;
  for (const w of watchers) w();
}

const model = new Workshop({
  invoke: (name, args) => invoke(name as CommandName, (args ?? {}) as never),
  post,
  emit: (name) => void emit(name).catch(() => {}),
  frames: apply_to_frames,
  changed,
});

offer_relay((cmd, args) => invoke(cmd as CommandName, args as never));
(window as unknown as HostWindow).__vmHost = {
  draft: () => model.draft(),
  gallery: (s) => gallery_design(s),
};

function useModel(): number {
  return useSyncExternalStore(
    (fn) => {
      watchers.add(fn);
      return () => watchers.delete(fn);
    },
    () => version,
  );
}

// ---- wallpaper ---------------------------------------------------------------------------------

async function read_wallpaper(): Promise<string | null> {
  const url_of = (a: unknown) =>
    typeof a === "object" &&
    a !== null &&
    typeof (a as { url?: unknown }).url === "string" &&
    (a as { url: string }).url
      ? (a as { url: string }).url
      : null;
  try {
    const sharp = url_of(await invoke("wallpaper", { have: "", sharp: true }));
    if (sharp) return sharp;
    return url_of(await invoke("wallpaper", { have: "" }));
  } catch (e) {
    log(`wallpaper ${error_text(e)}`);
    return null;
  }
}

// ---- the page ----------------------------------------------------------------------------------

const STEPS: ReadonlyArray<{ id: Step; n: number; name: string }> = [
  { id: "dock", n: 1, name: "Dock" },
  { id: "topbar", n: 2, name: "Vask" },
];

function drawn_rect(frame: HTMLIFrameElement | null, selector: string): Rect | null {
  try {
    const el = frame?.contentDocument?.querySelector(selector);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 ? { x: r.left, y: r.top, w: r.width, h: r.height } : null;
  } catch {
    return null;
  }
}

function App() {
  useModel();
  const [step, set_step] = useState<Step>(route.step);
  const [menu, set_menu] = useState(false);
  const [wall, set_wall] = useState<string | null>(null);
  const [wall_shown, set_wall_shown] = useState(false);
  const [shown, set_shown] = useState({ dock: false, vask: false });
  const [view, set_view] = useState({ w: 0, h: 0 });
  const [target, set_target] = useState<CameraTarget>(
    route.step === "dock" ? { kind: "dock" } : { kind: "vask", open: false },
  );
  const [shot_tick, set_shot_tick] = useState(0);
  const [hold, set_hold] = useState(false);
  const preview_ref = useRef<HTMLDivElement | null>(null);
  const dock_ref = useRef<HTMLIFrameElement | null>(null);
  const vask_ref = useRef<HTMLIFrameElement | null>(null);
  const more_ref = useRef<HTMLButtonElement | null>(null);

  const screen = { w: screen_width(window.screen?.width), h: window.screen?.height || 1080 };
  const s = frame_scale(view.w, screen.w);

  // Start: the configuration and the wallpaper at the same time.
  useEffect(() => {
    void model.load();
    void read_wallpaper().then(set_wall);
  }, []);

  // The preview's size.
  useLayoutEffect(() => {
    const el = preview_ref.current;
    if (!el) return;
    const measure = () => set_view({ w: el.clientWidth, h: el.clientHeight });
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // A frame that has not finished loading after 3 s is shown anyway.
  useEffect(() => {
    const t = setTimeout(() => set_shown({ dock: true, vask: true }), 3000);
    return () => clearTimeout(t);
  }, []);

  // The toast line clears 6 s after it was written.
  useEffect(() => {
    if (!model.toast) return;
    const count = model.toast_count;
    const t = setTimeout(() => model.clear_toast(count), 6000);
    return () => clearTimeout(t);
  }, [model.toast_count]);

  // Held while the settings page resizes: the camera stays, then moves smoothly.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    (window as unknown as HostWindow).__wsHold = (flag, ms) => {
      if (timer) clearTimeout(timer);
      timer = null;
      if (flag) {
        set_hold(true);
        timer = setTimeout(() => set_hold(false), typeof ms === "number" && ms > 0 ? ms : 1500);
      } else {
        set_hold(false);
      }
    };
  }, []);

  const open_step = useCallback((next: Step) => {
    set_step(next);
    set_menu(false);
    set_target(next === "dock" ? { kind: "dock" } : { kind: "vask", open: false });
    if (!route.ahead) {
      try {
        localStorage.setItem(STEP_KEY, next);
      } catch {
        // Not remembered.
      }
    }
  }, []);

  // The camera follows every change once the frames have drawn it.
  useEffect(() => {
    let a = 0;
    let b = 0;
    a = requestAnimationFrame(() => {
      b = requestAnimationFrame(() => set_shot_tick((n) => n + 1));
    });
    return () => {
      cancelAnimationFrame(a);
      cancelAnimationFrame(b);
    };
  }, [version, step, view.w, view.h, shown.dock, shown.vask, target]);

  useEffect(() => {
    if (target.kind !== "vask") return;
    try {
      (vask_ref.current?.contentWindow as (Window & HostWindow) | null)?.__vmPreview?.("open", target.open);
    } catch {
      // The frame is not there yet.
    }
  }, [target, shown.vask]);

  const frozen = useRef<{ x: number; y: number; scale: number } | null>(null);
  const shot = useMemo(() => {
    const drawn =
      target.kind === "dock"
        ? drawn_rect(dock_ref.current, ".row")
        : target.kind === "vask"
          ? drawn_rect(vask_ref.current, "#island")
          : null;
    return camera_shot(target, view, screen, s, drawn);
    // shot_tick: the frames' drawing is read again after each change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shot_tick, target, view.w, view.h, s]);
  if (!hold || !frozen.current) frozen.current = shot;
  const placed = frozen.current;

  // Messages from the settings page around us.
  useEffect(() => {
    const on_message = (e: MessageEvent) => {
      if (e.source !== window.parent || e.origin !== location.origin) return;
      const data: unknown = e.data;
      if (data === "workshop-leave") {
        set_menu(false);
        model.leave("back");
      } else if (data === "workshop-close") {
        set_menu(false);
        model.leave("quit");
      } else if (typeof data === "object" && data !== null && "wsHold" in data) {
        (window as unknown as HostWindow).__wsHold?.((data as { wsHold: unknown }).wsHold);
      }
    };
    window.addEventListener("message", on_message);
    return () => window.removeEventListener("message", on_message);
  }, []);

  const leave = useCallback((kind: Leave) => {
    set_menu(false);
    model.leave(kind);
  }, []);

  // Keys of the whole page.
  useEffect(() => {
    const on_key = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "z" && !in_text_field(e.target)) {
        e.preventDefault();
        model.undo_last();
        return;
      }
      if (e.key !== "Escape" || e.defaultPrevented) return;
      if (model.dialog) {
        model.keep_editing();
        return;
      }
      if (menu) {
        set_menu(false);
        more_ref.current?.focus();
        return;
      }
      leave("back");
    };
    window.addEventListener("keydown", on_key);
    return () => window.removeEventListener("keydown", on_key);
  }, [menu, leave]);

  const host: StepHost = {
    config: model.config,
    design: model.working,
    change: (next) => model.change(next),
    hover: (preview, caption) => model.set_hover(preview, caption),
    accent_preview: (colour) => model.set_accent(colour),
    toast: (text) => model.say(text),
    camera: (t) => set_target(t),
    open_step,
    dock_frame: () => dock_ref.current,
    vask_frame: () => vask_ref.current,
    preview_box: () => (preview_ref.current ? { element: preview_ref.current, scale: placed.scale } : null),
    section: route.section,
    ahead: route.ahead,
    ahead_done: () => post("gallery-ahead-done"),
  };

  const ready = model.status === "ready";
  const hint = ready && !route.remembered && !model.touched;
  const step_keys = (e: React.KeyboardEvent, i: number) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    e.preventDefault();
    const next = STEPS[(i + (e.key === "ArrowRight" ? 1 : STEPS.length - 1)) % STEPS.length]!;
    open_step(next.id);
    document.getElementById(`step-${next.id}`)?.focus();
  };
  const motion = reduced_motion() ? "none" : "transform 0.45s cubic-bezier(0.2, 0.8, 0.2, 1)";

  return (
    <div className="ws">
      <header className="ws-head">
        <div className="ws-title">Design your bar</div>
        <div className="ws-steps" role="tablist" aria-label="Steps">
          {STEPS.map((st, i) => (
            <button
              key={st.id}
              id={`step-${st.id}`}
              type="button"
              role="tab"
              aria-selected={step === st.id}
              tabIndex={step === st.id ? 0 : -1}
              className="ws-step"
              onClick={() => open_step(st.id)}
              onKeyDown={(e) => step_keys(e, i)}
            >
              <span className="ws-step-n">{st.n}</span>
              {st.name}
            </button>
          ))}
        </div>
        <div className="ws-actions">
          <button
            type="button"
            className="ws-icon"
            title="Undo (Ctrl+Z)"
            aria-label="Undo"
            disabled={model.undo.size === 0}
            onClick={() => model.undo_last()}
          >
            <Undo2 size={16} />
          </button>
          <button
            ref={more_ref}
            type="button"
            className="ws-icon"
            title="More"
            aria-label="More"
            aria-haspopup="menu"
            aria-expanded={menu}
            disabled={!ready}
            onClick={() => set_menu((m) => !m)}
          >
            <Ellipsis size={16} />
          </button>
          <button type="button" className="ws-plain" onClick={() => leave("back")}>
            Cancel
          </button>
          <button type="button" className="ws-done" disabled={!ready || model.saving} onClick={() => void model.done()}>
            <Check size={15} />
            Done
          </button>
        </div>
      </header>

      <section
        ref={preview_ref}
        className="ws-preview"
        data-step={step}
        tabIndex={step === "dock" && ready ? 0 : -1}
        aria-label={
          step === "dock"
            ? "Your dock. Arrows pick an icon, Alt and arrows move it, Delete removes it, Shift F10 for more."
            : "Preview"
        }
      >
        {wall && (
          <img
            className="ws-wall"
            data-shown={wall_shown ? "" : undefined}
            src={wall}
            alt=""
            onLoad={() => set_wall_shown(true)}
          />
        )}
        <div
          className="ws-layer"
          style={{
            width: screen.w,
            height: screen.h,
            transform: `translate(${placed.x}px, ${placed.y}px) scale(${placed.scale})`,
            transition: hold ? "none" : motion,
          }}
        >
          <iframe
            ref={(el) => {
              dock_ref.current = el;
              frames.dock = el;
            }}
            className="ws-frame"
            data-shown={shown.dock ? "" : undefined}
            title="Dock preview"
            src="index.html?preview"
            tabIndex={-1}
            style={{ width: screen.w, height: screen.h, pointerEvents: "none" }}
            onLoad={() => set_shown((v) => ({ ...v, dock: true }))}
          />
          <iframe
            ref={(el) => {
              vask_ref.current = el;
              frames.vask = el;
            }}
            className="ws-frame"
            data-shown={shown.vask ? "" : undefined}
            title="Vask preview"
            src="top.html?preview"
            tabIndex={-1}
            style={{ width: screen.w, height: screen.h, pointerEvents: step === "topbar" ? "auto" : "none" }}
            onLoad={() => set_shown((v) => ({ ...v, vask: true }))}
          />
        </div>
        <div className="ws-over" data-step={step}>
          {model.toast && (
            <div className="ws-toast" role="status">
              <span>{model.toast}</span>
              {model.undo.size > 0 && (
                <button type="button" onClick={() => model.undo_last()}>
                  Undo
                </button>
              )}
            </div>
          )}
          {model.hover_caption && <div className="ws-caption">{model.hover_caption}</div>}
          {hint && (
            <div className="ws-hint">
              <strong>Click the dock or the vask to change it.</strong> Nothing changes until you press Done.
            </div>
          )}
          {ready && step === "dock" && (
            <div className="ws-keys">Drag to move, off the dock to remove. Right-click for more.</div>
          )}
        </div>
      </section>

      <main className="ws-tray" inert={!ready}>
        {ready && (step === "dock" ? <DockStep host={host} /> : <VaskStep host={host} />)}
      </main>

      {!ready && <Status />}
      {menu && <MoreMenu anchor={more_ref.current} close={() => set_menu(false)} />}
      {model.dialog && <Discard />}
    </div>
  );
}

function Status() {
  const text = model.status === "none" ? TEXTS.none : model.status === "error" ? TEXTS.unreadable : TEXTS.reading;
  return (
    <div className="ws-status" role="status">
      <p>{text}</p>
      {model.status !== "loading" && (
        <button type="button" className="ws-plain" onClick={() => void model.load()}>
          Retry
        </button>
      )}
    </div>
  );
}

function MoreMenu({ anchor, close }: { anchor: HTMLElement | null; close: () => void }) {
  const box = useRef<HTMLDivElement | null>(null);
  const [code, set_code] = useState("");
  const mine = model.look_code();
  useEffect(() => {
    const outside = (e: PointerEvent) => {
      const t = e.target as Node;
      if (box.current?.contains(t) || anchor?.contains(t)) return;
      close();
    };
    document.addEventListener("pointerdown", outside, true);
    box.current?.querySelector<HTMLElement>("button")?.focus();
    return () => document.removeEventListener("pointerdown", outside, true);
  }, [anchor, close]);
  const copy = () => {
    const done = () => model.say(TEXTS.copied);
    const failed = () => model.say(TEXTS.not_copied);
    try {
      navigator.clipboard.writeText(mine).then(done, failed);
    } catch {
      failed();
    }
  };
  const apply = () => {
    if (model.apply_code(code)) {
      set_code("");
      close();
    }
  };
  const act = (fn: () => void) => () => {
    fn();
    close();
  };
  return (
    <div ref={box} className="ws-menu" role="menu" aria-label="Look code">
      <div className="ws-menu-title">Look code</div>
      <p className="ws-menu-note">
        Style, size, accent, icons and dock layout as one line of text. Send it, or keep it.
      </p>
      <button type="button" role="menuitem" className="ws-menu-item" onClick={copy}>
        Copy my look code
      </button>
      <input
        className="ws-code"
        readOnly
        value={mine}
        aria-label="My look code"
        onFocus={(e) => e.currentTarget.select()}
      />
      <label className="ws-menu-field">
        <span>Paste a friend's look code</span>
        <span className="ws-menu-row">
          <input
            className="ws-code"
            value={code}
            maxLength={2000}
            spellCheck={false}
            onChange={(e) => set_code(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                apply();
              }
            }}
          />
          <button type="button" className="ws-plain" onClick={apply}>
            Apply
          </button>
        </span>
      </label>
      <div className="ws-menu-sep" />
      <button type="button" role="menuitem" className="ws-menu-item" onClick={act(() => model.clear_vask())}>
        Clear the vask
      </button>
      <button type="button" role="menuitem" className="ws-menu-item" onClick={act(() => model.reset_vask())}>
        Reset the vask to default
      </button>
      <button type="button" role="menuitem" className="ws-menu-item" onClick={act(() => model.reset_to_opening())}>
        Reset to how it was when I opened this
      </button>
    </div>
  );
}

function Discard() {
  const keep = useRef<HTMLButtonElement | null>(null);
  useEffect(() => keep.current?.focus(), []);
  return (
    <div className="ws-scrim">
      <div className="ws-dialog" role="alertdialog" aria-modal="true" aria-labelledby="ws-discard-title">
        <h2 id="ws-discard-title">Discard changes?</h2>
        <p>Your changes are not on your PC yet.</p>
        <div className="ws-dialog-buttons">
          <button ref={keep} type="button" className="ws-done" onClick={() => model.keep_editing()}>
            Keep editing
          </button>
          <button type="button" className="ws-plain" onClick={() => model.discard()}>
            Discard
          </button>
        </div>
      </div>
    </div>
  );
}

// The whole page zooms with its window.
function zoom_page(): void {
  const z = page_zoom(window.innerWidth, window.innerHeight);
  const root = document.getElementById("root");
  if (!root) return;
  root.style.width = `${window.innerWidth / z}px`;
  root.style.height = `${window.innerHeight / z}px`;
  root.style.transform = `scale(${z})`;
  document.documentElement.style.setProperty("--zoom", String(z));
}
zoom_page();
window.addEventListener("resize", zoom_page);

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

export { model as workshop_model };
