// The designer's dock step: the tray with its four segments (Apps, Widgets, Buttons,
// Appearance) and the editing on the dock preview (dock_preview.ts). Every action hands the
// page a new working design and writes a line into the toast.
import { useEffect, useMemo, useRef, useState } from "react";
import { invoke } from "../shared/core";
import {
  type AppEntry,
  type MainItem,
  TERMINAL_ENTRY,
  initial_letter,
  is_app_entry,
  is_folder,
  normalise_config,
} from "../shared/models/dock_entries";
import { dock_widgets, effective_template, TEMPLATE_WIDGETS } from "./design";
import {
  DOCK_WIDGETS,
  type Edit,
  item_name,
  move_pinned,
  move_widget,
  pinned_of,
  show_once,
  shown_once,
  shared_twins,
  toggle_pin,
  toggle_widget,
} from "./dock_edit";
import { DockPreviewEditor } from "./dock_preview";
import type { Design, StepHost, StepProps } from "./step_api";

type Segment = "apps" | "widgets" | "buttons" | "appearance";

const SEGMENTS: ReadonlyArray<[Segment, string]> = [
  ["apps", "Apps"],
  ["widgets", "Widgets"],
  ["buttons", "Buttons"],
  ["appearance", "Appearance"],
];

function segment_of(section: string | null): Segment {
  if (section === "widgets") return "widgets";
  if (section === "buttons") return "buttons";
  if (section === "layouts") return "appearance";
  return "apps";
}

function error_text(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

// ---- the app catalogue and icons ---------------------------------------------------------------

/** The `start_apps` answer as the grid lists it: real apps, one per path, sorted by name. */
export function catalogue_of(answer: unknown): AppEntry[] {
  if (!Array.isArray(answer)) return [];
  const seen = new Set<string>();
  const out: AppEntry[] = [];
  for (const a of answer) {
    if (!is_app_entry(a) || (a as { kind?: unknown }).kind !== "app") continue;
    const key = a.path.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({
      name: a.name,
      path: a.path,
      exe: typeof a.exe === "string" ? a.exe : "",
      ...(a.aumid ? { aumid: a.aumid } : {}),
    });
  }
  return out.sort((x, y) => x.name.localeCompare(y.name));
}

/** Whether `query` matches `name`: its letters in order, any case. */
export function fuzzy_match(name: string, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (q === "") return true;
  const n = name.toLowerCase();
  if (n.includes(q)) return true;
  let i = 0;
  for (const ch of n) if (ch === q[i]) i += 1;
  return i === q.length;
}

type GridItem = { kind: "app"; app: AppEntry } | { kind: "folder"; folder: MainItem };

function same_path(a: string, b: string): boolean {
  return a.toLowerCase() === b.toLowerCase();
}

/** Whether two entries start the same app: the same path, the same program with the same
 *  arguments, or the same package identity. A pinned shortcut and the Start menu's shortcut of one
 *  app have different paths but start the same program. */
function same_app(a: AppEntry, b: AppEntry): boolean {
  if (same_path(a.path, b.path)) return true;
  if (a.aumid && b.aumid && a.aumid.toLowerCase() === b.aumid.toLowerCase()) return true;
  return a.exe !== "" && b.exe !== "" && same_path(a.exe, b.exe) && (a.args ?? "") === (b.args ?? "");
}

/** The grid: the terminal when it was not pinned, the apps pinned at opening, the catalogue, other
 *  pins; an app already listed is not listed again. */
export function grid_items(
  opened: MainItem[],
  catalogue: AppEntry[],
  pinned_now: MainItem[],
  query: string,
): GridItem[] {
  const out: GridItem[] = [];
  const listed = (app: AppEntry) => out.some((g) => g.kind === "app" && same_app(g.app, app));
  const add_app = (app: AppEntry) => {
    if (!listed(app)) out.push({ kind: "app", app });
  };
  const terminal_pinned = opened.some((m) => !is_folder(m) && same_path(m.path, TERMINAL_ENTRY.path));
  if (!terminal_pinned) add_app(TERMINAL_ENTRY);
  for (const m of opened) {
    if (is_folder(m)) out.push({ kind: "folder", folder: m });
    else add_app(m);
  }
  for (const a of catalogue) add_app(a);
  for (const m of pinned_now) if (!is_folder(m)) add_app(m);
  if (query.trim() === "") return out;
  return out.filter((g) => g.kind === "app" && fuzzy_match(g.app.name, query));
}

const icon_urls = new Map<string, Promise<string | null>>();

function icon_url(path: string): Promise<string | null> {
  const key = path.toLowerCase();
  let p = icon_urls.get(key);
  if (!p) {
    p = invoke("icon", { path })
      .then((bytes) =>
        bytes instanceof ArrayBuffer && bytes.byteLength > 0
          ? URL.createObjectURL(new Blob([bytes], { type: "image/png" }))
          : null,
      )
      .catch(() => null);
    icon_urls.set(key, p);
  }
  return p;
}

/** An app's icon, asked for once the button comes within 80 px of the grid's visible part. */
function AppIcon({ app, root }: { app: AppEntry; root: HTMLElement | null }) {
  const el = useRef<HTMLSpanElement | null>(null);
  const [url, set_url] = useState<string | null>(null);
  useEffect(() => {
    const node = el.current;
    if (!node || app.path.startsWith("velmoth:")) return;
    let live = true;
    const io = new IntersectionObserver(
      (entries) => {
        if (!entries.some((e) => e.isIntersecting)) return;
        io.disconnect();
        void icon_url(app.path).then((u) => live && set_url(u));
      },
      { root, rootMargin: "80px" },
    );
    io.observe(node);
    return () => {
      live = false;
      io.disconnect();
    };
  }, [app.path, root]);
  return (
    <span ref={el} className="ds-app-icon" aria-hidden="true">
      {url ? <img src={url} alt="" draggable={false} /> : initial_letter(app)}
    </span>
  );
}

// ---- the step ----------------------------------------------------------------------------------

export function DockStep({ host }: StepProps) {
  const [segment, set_segment] = useState<Segment>(segment_of(host.section));
  const [query, set_query] = useState("");
  const [catalogue, set_catalogue] = useState<{ state: "idle" | "loading" | "failed" | "ready"; apps: AppEntry[] }>({
    state: "idle",
    apps: [],
  });
  const [vdesk_ok, set_vdesk_ok] = useState(true);
  const [copilot, set_copilot] = useState<{ path: string | null; icon: string | null }>({ path: null, icon: null });
  const host_ref = useRef<StepHost>(host);
  host_ref.current = host;
  const opened = useMemo(() => normalise_config(host.config).main as MainItem[], [host.config]);
  const editor = useMemo(() => new DockPreviewEditor(() => host_ref.current), []);

  const design = host.design;
  const apply = (edit: Edit) => {
    if (edit.design !== design) host.change(edit.design);
    if (edit.text) host.toast(edit.text);
  };

  // The preview is edited while this step is open; the camera looks at the dock.
  useEffect(() => {
    const box = host_ref.current.preview_box();
    host_ref.current.camera({ kind: "dock" });
    if (!box) return;
    editor.attach(box.element);
    return () => editor.detach();
  }, [editor]);

  useEffect(() => {
    invoke("vdesk_state")
      .then((v) => set_vdesk_ok(v !== false && v !== null))
      .catch(() => set_vdesk_ok(false));
    invoke("copilot_app")
      .then(async (path) => {
        if (typeof path !== "string" || path === "") return;
        set_copilot({ path, icon: await icon_url(path) });
      })
      .catch(() => {});
  }, []);

  const load_catalogue = () => {
    set_catalogue({ state: "loading", apps: [] });
    invoke("start_apps")
      .then((answer) => set_catalogue({ state: "ready", apps: catalogue_of(answer) }))
      .catch((e: unknown) => {
        invoke("log", { msg: `workshop: start_apps ${error_text(e)}` }).catch(() => {});
        set_catalogue({ state: "failed", apps: [] });
      });
  };
  useEffect(() => {
    if (segment === "apps" && catalogue.state === "idle") load_catalogue();
  }, [segment, catalogue.state]);

  const searchable = segment === "apps" || segment === "widgets";
  const seg_name = SEGMENTS.find((s) => s[0] === segment)![1];

  return (
    <div className="ds">
      <div className="ds-head">
        <h2>Dock</h2>
        <div className="ds-seg" role="tablist" aria-label="Dock">
          {SEGMENTS.map(([id, name]) => (
            <button key={id} type="button" role="tab" aria-selected={segment === id} onClick={() => set_segment(id)}>
              {name}
            </button>
          ))}
        </div>
        <input
          className="ds-search"
          type="search"
          placeholder={`Search ${seg_name.toLowerCase()}`}
          value={searchable ? query : ""}
          disabled={!searchable}
          onChange={(e) => set_query(e.currentTarget.value)}
        />
      </div>
      <div className="ds-body">
        {segment === "apps" && (
          <AppsSegment
            design={design}
            opened={opened}
            catalogue={catalogue}
            query={query}
            retry={load_catalogue}
            apply={apply}
            editor={editor}
          />
        )}
        {segment === "widgets" && (
          <WidgetsSegment design={design} query={query} copilot={copilot} apply={apply} editor={editor} />
        )}
        {segment === "buttons" && <ButtonSwitches design={design} vdesk_ok={vdesk_ok} apply={apply} />}
        {segment === "appearance" && <Appearance host={host} vdesk_ok={vdesk_ok} apply={apply} />}
      </div>
      <div className="ds-foot">
        <button type="button" className="ws-done" onClick={() => host.open_step("topbar")}>
          Next: Vask
        </button>
      </div>
    </div>
  );
}

interface SegmentProps {
  design: Readonly<Design>;
  apply: (edit: Edit) => void;
}

function AppsSegment({
  design,
  opened,
  catalogue,
  query,
  retry,
  apply,
  editor,
}: SegmentProps & {
  opened: MainItem[];
  catalogue: { state: string; apps: AppEntry[] };
  query: string;
  retry: () => void;
  editor: DockPreviewEditor;
}) {
  const grid = useRef<HTMLDivElement | null>(null);
  const [root, set_root] = useState<HTMLElement | null>(null);
  useEffect(() => set_root(grid.current?.closest(".ds-body") as HTMLElement | null), []);
  const pinned = pinned_of(design);
  const items = grid_items(opened, catalogue.apps, pinned, query);
  const index_of = (path: string) => pinned.findIndex((m) => !is_folder(m) && same_path(m.path, path));
  const folder_index = (name: string) => pinned.findIndex((m) => is_folder(m) && m.group === name);

  const on_key = (e: React.KeyboardEvent, i: number) => {
    if (!e.altKey || (e.key !== "ArrowLeft" && e.key !== "ArrowRight") || i < 0) return;
    e.preventDefault();
    apply(move_pinned(design, i, e.key === "ArrowLeft" ? -1 : 1));
  };

  return (
    <>
      {catalogue.state === "loading" && <div className="ds-note">Reading your apps</div>}
      {catalogue.state === "failed" && (
        <div className="ds-note">
          Could not load your apps.{" "}
          <button type="button" className="ws-plain" onClick={retry}>
            Retry
          </button>
        </div>
      )}
      {items.length === 0 && query.trim() !== "" && <div className="ds-note">No app matches.</div>}
      <div ref={grid} className="ds-grid" role="group" aria-label="Apps">
        {items.map((g) => {
          if (g.kind === "folder") {
            const name = item_name(g.folder);
            const i = folder_index(name);
            return (
              <button
                key={`folder:${name}`}
                type="button"
                className="ds-app"
                aria-pressed={i >= 0}
                title={name}
                onKeyDown={(e) => on_key(e, i)}
                onClick={() => {
                  if (i >= 0)
                    apply({ design: { ...design, main: pinned.filter((_, k) => k !== i) }, text: `${name} unpinned.` });
                  else apply({ design: { ...design, main: [...pinned, g.folder] }, text: `${name} pinned.` });
                }}
              >
                <span className="ds-app-icon" aria-hidden="true">
                  ▦
                </span>
                <span className="ds-app-name">{name}</span>
              </button>
            );
          }
          const i = index_of(g.app.path);
          return (
            <button
              key={g.app.path.toLowerCase()}
              type="button"
              className="ds-app"
              aria-pressed={i >= 0}
              title={g.app.name}
              data-path={g.app.path}
              onPointerDown={(e) => editor.begin(e.nativeEvent, { from: "tray", app: g.app }, e.currentTarget)}
              onKeyDown={(e) => on_key(e, i)}
              onClick={() => apply(toggle_pin(design, g.app))}
            >
              <AppIcon app={g.app} root={root} />
              <span className="ds-app-name">{g.app.name}</span>
            </button>
          );
        })}
      </div>
    </>
  );
}

const SIDE_ONLY_VASK = ["media", "meeting"];

function WidgetsSegment({
  design,
  query,
  copilot,
  apply,
  editor,
}: SegmentProps & { query: string; copilot: { path: string | null; icon: string | null }; editor: DockPreviewEditor }) {
  const on_dock = dock_widgets(design);
  const side = design.dockEdge === "left" || design.dockEdge === "right";
  const template = TEMPLATE_WIDGETS[effective_template(design)];
  const list = DOCK_WIDGETS.filter((w) => fuzzy_match(w.name, query) || fuzzy_match(w.line, query));
  return (
    <>
      {list.length === 0 && <div className="ds-note">No widget matches.</div>}
      <div className="ds-widgets" role="group" aria-label="Widgets">
        {list.map((w) => {
          const on = on_dock.includes(w.id);
          const why =
            w.id === "copilot" && !copilot.path
              ? "Not installed on this PC"
              : side && SIDE_ONLY_VASK.includes(w.id)
                ? "The vask shows this with a side dock"
                : null;
          const title = why ?? (template.includes(w.id) ? "Part of the current template" : w.line);
          const i = on_dock.indexOf(w.id);
          return (
            <button
              key={w.id}
              type="button"
              className="ds-widget"
              aria-pressed={on}
              aria-disabled={why !== null && !on}
              title={title}
              onPointerDown={(e) => {
                if (why === null) editor.begin(e.nativeEvent, { from: "tray", widget: w.id }, e.currentTarget);
              }}
              onKeyDown={(e) => {
                if (!e.altKey || (e.key !== "ArrowLeft" && e.key !== "ArrowRight") || i < 0) return;
                e.preventDefault();
                apply(move_widget(design, i, e.key === "ArrowLeft" ? -1 : 1));
              }}
              onClick={() => {
                if (why !== null && !on) return;
                apply(toggle_widget(design, w.id));
              }}
            >
              <strong>
                {w.id === "copilot" && copilot.icon && (
                  <img src={copilot.icon} alt="" width={14} height={14} style={{ marginRight: 6, verticalAlign: -2 }} />
                )}
                {w.name}
              </strong>
              <small>{w.line}</small>
              {why && <small className="ds-why">{why}</small>}
            </button>
          );
        })}
      </div>
      {shared_twins(design).length > 0 && (
        <div className="ds-switch-row" style={{ marginTop: 12 }}>
          <div>
            Show them once
            <small>Hides from the vask what the dock shows, so nothing is shown twice.</small>
          </div>
          <Switch label="Show them once" on={shown_once(design)} toggle={(on) => apply(show_once(design, on))} />
        </div>
      )}
    </>
  );
}

function Switch({
  label,
  on,
  toggle,
  title,
}: {
  label: string;
  on: boolean;
  toggle: (on: boolean) => void;
  title?: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      className="ds-switch"
      aria-checked={on}
      aria-label={label}
      title={title}
      onClick={() => toggle(!on)}
    />
  );
}

const BUTTONS: ReadonlyArray<{ key: string; name: string; on_default: boolean; line: string }> = [
  {
    key: "startButton",
    name: "Start button",
    on_default: true,
    line: "Opens the Windows Start menu. Right-click it for the power user menu.",
  },
  {
    key: "showDesktop",
    name: "Show desktop",
    on_default: true,
    line: "A thin strip at the far end: one click hides every window so you see the desktop, a second click brings them back.",
  },
  { key: "taskView", name: "Task View", on_default: false, line: "Shows all open windows and your virtual desktops." },
  {
    key: "vdesk",
    name: "Virtual desktops",
    on_default: false,
    line: "Switch between separate desktops: one numbered button for each.",
  },
];

function ButtonSwitches({ design, vdesk_ok, apply }: SegmentProps & { vdesk_ok: boolean }) {
  return (
    <div role="group" aria-label="Buttons">
      {BUTTONS.map((b) => {
        const on = b.on_default ? design[b.key] !== false : design[b.key] === true;
        const title =
          b.key === "vdesk" && !vdesk_ok
            ? "Not supported on this version of Windows: the switcher stays hidden."
            : undefined;
        return (
          <div key={b.key} className="ds-switch-row" title={title}>
            <div>
              {b.name}
              <small>{b.line}</small>
            </div>
            <Switch
              label={b.name}
              on={on}
              title={title}
              toggle={(next) =>
                apply({ design: { ...design, [b.key]: next }, text: `${b.name} ${next ? "on" : "off"}.` })
              }
            />
          </div>
        );
      })}
    </div>
  );
}

// ---- Appearance --------------------------------------------------------------------------------

interface Option {
  value: string;
  label: string;
  line?: string;
}

interface Control {
  name: string;
  key: string;
  options: Option[];
  current: (d: Readonly<Design>) => string;
  /** The design with the value chosen. */
  set?: (d: Readonly<Design>, value: string) => Design;
  /** Why it does not apply now, or null. */
  off?: (d: Readonly<Design>) => string | null;
  hover?: boolean;
}

const BOTTOM_ONLY = (d: Readonly<Design>) =>
  d.dockEdge === "left" || d.dockEdge === "right" ? "Bottom dock only" : null;
const INVISIBLE_ONLY = (d: Readonly<Design>) => (is_invisible(d) ? null : "Invisible style only");

function is_invisible(d: Readonly<Design>): boolean {
  return d.style === undefined || d.style === "invisible";
}

function read(key: string, fallback: string, allowed: string[]) {
  return (d: Readonly<Design>) => (typeof d[key] === "string" && allowed.includes(d[key]) ? d[key] : fallback);
}

const TONE_LINES: Record<string, string> = {
  colour: "Every icon in its own colours.",
  tinted: "Icons drawn in the accent colour.",
  mono: "Icons in one quiet grey.",
};

const LOOKS: Control[] = [
  {
    name: "Dock style",
    key: "style",
    options: [
      { value: "invisible", label: "Invisible", line: "Icons float on your wallpaper, with no dock background." },
      { value: "glass", label: "Glass", line: "Frosted glass: your wallpaper, blurred, behind the icons" },
    ],
    current: (d) => (is_invisible(d) ? "invisible" : "glass"),
  },
  {
    name: "Invisible tone",
    key: "invisibleTone",
    options: [
      {
        value: "auto",
        label: "Auto",
        line: "Picks light on a dark wallpaper and dark on a light one, behind the dock.",
      },
      { value: "light", label: "Light" },
      { value: "dark", label: "Dark" },
    ],
    current: read("invisibleTone", "auto", ["auto", "light", "dark"]),
  },
  {
    name: "Icon shape",
    key: "icons",
    options: [
      { value: "original", label: "Original" },
      { value: "square", label: "Square" },
      { value: "plate", label: "Tile" },
    ],
    current: read("icons", "original", ["original", "square", "plate"]),
  },
  {
    name: "Icon tone",
    key: "iconTone",
    options: [
      { value: "colour", label: "Original" },
      { value: "tinted", label: "Tinted" },
      { value: "mono", label: "Monotone" },
    ],
    current: (d) =>
      typeof d.iconTone === "string" && ["colour", "tinted", "mono"].includes(d.iconTone)
        ? d.iconTone
        : d.icons === "mono" || d.icons === "tinted"
          ? d.icons
          : "colour",
    hover: true,
  },
  {
    name: "Pack",
    key: "iconPack",
    options: [
      {
        value: "on",
        label: "Larkspan",
        line: "One consistent style for 70+ apps. Other apps keep the icon look chosen beside it.",
      },
      { value: "off", label: "Apps' own" },
    ],
    current: (d) => (d.iconPack === "off" ? "off" : "on"),
  },
];

const PLACES: Control[] = [
  {
    name: "Position",
    key: "dockEdge",
    options: [
      { value: "bottom", label: "Bottom" },
      { value: "left", label: "Left" },
      { value: "right", label: "Right" },
    ],
    current: read("dockEdge", "bottom", ["bottom", "left", "right"]),
  },
  {
    name: "Alignment",
    key: "dockAlign",
    options: [
      { value: "centre", label: "Centre" },
      { value: "left", label: "Left" },
    ],
    current: read("dockAlign", "centre", ["centre", "left"]),
    off: BOTTOM_ONLY,
  },
  {
    name: "Shape",
    key: "shape",
    options: [
      { value: "pill", label: "Floating" },
      { value: "full", label: "Full width" },
    ],
    current: read("shape", "pill", ["pill", "full"]),
    off: BOTTOM_ONLY,
  },
  {
    name: "Size",
    key: "size",
    options: [
      { value: "s", label: "Small" },
      { value: "m", label: "Medium" },
      { value: "l", label: "Large" },
    ],
    current: read("size", "m", ["s", "m", "l"]),
  },
  {
    name: "Spacing",
    key: "spacing",
    options: [
      { value: "compact", label: "Compact" },
      { value: "normal", label: "Normal" },
      { value: "roomy", label: "Roomy" },
    ],
    current: read("spacing", "normal", ["compact", "normal", "roomy"]),
  },
];

const ON_DOCK: Control[] = [
  {
    name: "What sits on the dock",
    key: "dockTemplate",
    options: [
      { value: "apps", label: "Apps", line: "Your apps only, as before. Apps past the limit wait in More." },
      { value: "media", label: "Apps + media", line: "Up to 8 apps, now playing. Apps past the limit wait in More." },
      {
        value: "balanced",
        label: "Balanced",
        line: "Up to 6 apps, now playing, next meeting. Apps past the limit wait in More.",
      },
    ],
    current: (d) => effective_template(d),
  },
  {
    name: "All apps",
    key: "panelSize",
    options: [
      { value: "compact", label: "Small" },
      { value: "standard", label: "Wide" },
    ],
    current: read("panelSize", "compact", ["compact", "standard"]),
    off: INVISIBLE_ONLY,
  },
];

/** The dock style: glass keeps the vask's colour as the style (stored as "glass"). */
function set_value(d: Readonly<Design>, c: Control, value: string): Design {
  if (c.set) return c.set(d, value);
  return { ...d, [c.key]: value };
}

function Appearance({ host, vdesk_ok, apply }: { host: StepHost; vdesk_ok: boolean; apply: (e: Edit) => void }) {
  const design = host.design;
  const control = (c: Control) => {
    const why = c.off?.(design) ?? null;
    if (c.key === "invisibleTone" && !is_invisible(design)) return null;
    const current = c.current(design);
    const chosen = c.options.find((o) => o.value === current);
    return (
      <div key={c.key} className="ds-control">
        <div className="ds-control-label">
          <span>{c.name}</span>
          {why && <small>{why}</small>}
        </div>
        <div
          className="ds-options"
          role="radiogroup"
          aria-label={c.name}
          onPointerLeave={() => c.hover && host.hover(null)}
        >
          {c.options.map((o) => (
            <button
              key={o.value}
              type="button"
              role="radio"
              aria-checked={current === o.value}
              disabled={why !== null}
              title={o.line ?? (c.hover ? TONE_LINES[o.value] : undefined)}
              onPointerEnter={() => c.hover && host.hover(set_value(design, c, o.value), TONE_LINES[o.value])}
              onFocus={() => c.hover && host.hover(set_value(design, c, o.value), TONE_LINES[o.value])}
              onBlur={() => c.hover && host.hover(null)}
              onClick={() => {
                if (current === o.value) return;
                apply({ design: set_value(design, c, o.value), text: `${c.name}: ${o.label}.` });
              }}
            >
              {o.label}
            </button>
          ))}
        </div>
        {chosen?.line && <small className="ds-note">{chosen.line}</small>}
      </div>
    );
  };
  return (
    <div className="ds-groups">
      <div className="ds-group">
        <h3>How it looks</h3>
        {LOOKS.map(control)}
      </div>
      <div className="ds-group">
        <h3>Where it sits</h3>
        {PLACES.map(control)}
      </div>
      <div className="ds-group">
        <h3>On the dock</h3>
        {ON_DOCK.map(control)}
        <div className="ds-control">
          <div className="ds-control-label">
            <span>Buttons</span>
          </div>
          <ButtonSwitches design={design} vdesk_ok={vdesk_ok} apply={apply} />
        </div>
      </div>
    </div>
  );
}
