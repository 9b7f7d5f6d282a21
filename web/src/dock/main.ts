import "../shared/base.css";
import "./dock.css";
import {
  apply_look_config,
  call,
  emit_to,
  listen,
  log_unhandled_rejections,
  page_mode,
  play_load_in,
  preview_hook,
  window_label,
} from "../shared/core";
import { launch_item } from "../shared/launch";
import { mark_keyboard_use } from "../shared/display";
import { placement_sender } from "../shared/placement_sender";
import { apply_look } from "../shared/look";
import {
  type AppEntry,
  type Config,
  type DockEntry,
  type Grouped,
  type WindowRecord,
  DEFAULT_LOOK,
  changed_keys,
  group_windows,
  is_app_entry,
  is_pinned,
  launch_path,
  next_window,
  normalise_config,
  drop_on_entry,
  move_entry,
  pin,
  pin_at,
  sync_taskbar_pins,
  unpin,
} from "../shared/models/dock_entries";
import { click_action, drop_action, drop_position, reorder_position } from "./dock_decisions";
import {
  type Rect,
  dock_align,
  dock_edge,
  dock_full,
  dock_placement,
  floating_panel_rect,
  hit_area,
  panel_height_limit,
  panel_width,
} from "./geometry";
import { forget_window_picture } from "./icons";
import { InPageMenu } from "./menu";
import { Panel, type PanelContent } from "./panel";
import { type Button, DockRow } from "./row";
import {
  type MenuItem,
  click_target,
  entry_menu_items,
  fresh_config,
  may_go_away,
  seed_settings,
  shell_menu_items,
} from "./shell_rules";
import { dropped_paths, read_windows_payload } from "./page_input";
import { type PreviewHover, attach_preview_hover } from "../preview/dock_hover";
import { toggle_file_pin } from "../preview/dock_rows";

log_unhandled_rejections("bar");
window.addEventListener("error", (e) => {
  log(`${e.message} @${e.lineno}`);
});
mark_keyboard_use();

const LABEL = window_label();
const PREVIEW = page_mode.preview;
/** The dock of the primary monitor: the one that switches the taskbar and the vask. */
const MAIN_DOCK = LABEL === "bar" && !PREVIEW;
const HIDE_DELAY_MS = 1000;
const CLOSING_MS = 300;
const MAX_DROP_OPEN = 20;

function log(msg: string): void {
  call("log", { msg: `bar: ${msg}` }).catch(() => {});
}

function text_of(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

// ---- the page's structure -------------------------------------------------------------------

const root_el = document.documentElement;
const mount = document.getElementById("root") ?? document.body;
const shell = document.createElement("div");
shell.className = "shell";
const panel_el = document.createElement("div");
panel_el.className = "panel";
const inner = document.createElement("div");
inner.className = "inner";
panel_el.append(inner);
const row = document.createElement("div");
row.className = "row";
row.setAttribute("role", "toolbar");
row.setAttribute("aria-label", "Dock");
const apps_el = document.createElement("div");
apps_el.className = "apps";
const search_btn = document.createElement("button");
search_btn.type = "button";
search_btn.className = "tool search-btn";
search_btn.title = "Search";
search_btn.setAttribute("aria-label", "Search");
row.append(apps_el, search_btn);
shell.append(panel_el, row);
// Read out, not shown: where the keyboard is on a preview card.
const status_el = document.createElement("div");
status_el.className = "status";
status_el.setAttribute("role", "status");
status_el.setAttribute("aria-live", "polite");
mount.append(shell, status_el);

// ---- state ----------------------------------------------------------------------------------

let config: Config = normalise_config({});
let windows: WindowRecord[] = [];
let active = 0;
let grouped: Grouped = { main: [], secondary: [], running: [] };
let started = false;
let away = false;
let pointer_inside = false;
let dragging = false;
let hide_timer: ReturnType<typeof setTimeout> | null = null;
let closing_timer: ReturnType<typeof setTimeout> | null = null;
let panel_anchor: HTMLElement | null = null;
let autostart_failed = false;
let last_hit = "";
/** The pointer is on a preview card (the preview page says so). */
let on_preview_card = false;

const dock_row = new DockRow(apps_el);
const hover: PreviewHover | null = PREVIEW
  ? null
  : attach_preview_hover(apps_el, {
      button_of: (el) => dock_row.button_of(el),
      buttons: () => dock_row.list(),
      edge: () => dock_edge(config),
      busy: () => panel.open !== null || menu.is_open || dragging,
      file_pins: () => config.filePins,
      announce: (text) => (status_el.textContent = text),
    });
const panel = new Panel(inner, () => lay_out());
const menu = new InPageMenu(mount, () => lay_out());

const placing = placement_sender((args: ReturnType<typeof dock_placement>) => {
  const placed = call("place", args);
  play_load_in(placed, false);
  return placed;
});

// ---- layout ---------------------------------------------------------------------------------

function floating(): boolean {
  return (root_el.dataset.style ?? "invisible") === "invisible";
}

function apply_root_attributes(): void {
  root_el.dataset.edge = dock_edge(config);
  root_el.dataset.align = dock_align(config);
  root_el.dataset.shape = dock_full(config) ? "full" : "pill";
  if (config.touch === true) root_el.dataset.touch = "";
  else delete root_el.dataset.touch;
  if (config.spacing === "compact" || config.spacing === "roomy") root_el.dataset.spacing = config.spacing;
  else delete root_el.dataset.spacing;
  root_el.classList.toggle("away", away);
}

function screen_size(): { w: number; h: number } {
  return { w: window.screen.width || 1920, h: window.screen.height || 1080 };
}

function size_of(r: DOMRect): { w: number; h: number } {
  return { w: r.width, h: r.height };
}

function rect_of(r: DOMRect): Rect {
  return { x: r.left, y: r.top, w: r.width, h: r.height };
}

function send_hit(x: number, y: number, w: number, h: number, parts: Rect[] | null): void {
  const args = {
    x,
    y,
    w,
    h,
    parts: parts && parts.length > 0 ? parts.map((p): [number, number, number, number] => [p.x, p.y, p.w, p.h]) : null,
  };
  const text = JSON.stringify(args);
  if (text === last_hit) return;
  last_hit = text;
  call("set_hit", args).catch(() => {
    last_hit = "";
  });
}

/** Window size, strip and hit area from the row, the panel and the configuration. */
function lay_out(): void {
  if (!started) return;
  apply_root_attributes();
  const float = floating();
  // Layout sizes, not drawn ones: the load-in and going away move and scale the row.
  const row_size = { w: row.offsetWidth, h: row.offsetHeight };
  const placement = dock_placement(config, float, row_size, screen_size());
  placing.send(placement);

  const win = { w: window.innerWidth, h: window.innerHeight };
  const open = panel.open !== null;
  const pw = panel_width(config, float, row_size);
  panel_el.style.width = `${pw}px`;
  panel_el.style.maxHeight = `${Math.max(0, panel_height_limit(config, win.h, row_size))}px`;
  let panel_rect: Rect | null = null;
  if (open && float) {
    // The panel floats next to the button that opened it.
    panel_el.style.left = panel_el.style.top = "";
    panel_el.style.height = "";
    const natural = size_of(panel_el.getBoundingClientRect());
    const row_rect = rect_of(row.getBoundingClientRect());
    const anchor = panel_anchor?.isConnected ? rect_of(panel_anchor.getBoundingClientRect()) : row_rect;
    const shell_rect = { x: row_rect.x - 1, y: row_rect.y, w: row_rect.w + 2, h: row_rect.h + 2 };
    panel_rect = floating_panel_rect(config, win, shell_rect, anchor, { w: pw, h: natural.h });
    panel_el.style.left = `${panel_rect.x}px`;
    panel_el.style.top = `${panel_rect.y}px`;
    panel_el.style.height = `${panel_rect.h}px`;
  }
  if (dragging) {
    send_hit(0, 0, win.w, win.h, null);
    return;
  }
  const inside_panel = open && !float ? size_of(panel_el.getBoundingClientRect()) : null;
  const hit = hit_area(config, { window: win, row: row_size, panel: inside_panel, floating: float, away });
  const parts: Rect[] = [];
  if (!away && (panel_rect || menu.is_open)) {
    parts.push(hit);
    if (panel_rect) parts.push(panel_rect);
    for (const m of menu.rects()) parts.push(rect_of(m));
  }
  send_hit(hit.x, hit.y, hit.w, hit.h, parts);
}

// ---- entries --------------------------------------------------------------------------------

function render(): void {
  grouped = group_windows(config, windows);
  dock_row.render(grouped, active);
  root_el.classList.toggle("has-apps", dock_row.list().length > 0);
  lay_out();
}

function set_windows(payload: unknown): void {
  const read = read_windows_payload(payload);
  if (!read) return;
  const still = new Set(read.windows.map((w) => w.hwnd));
  for (const w of windows) if (!still.has(w.hwnd)) forget_window_picture(w.hwnd);
  windows = read.windows;
  active = read.active;
  render();
}

async function refresh_windows(): Promise<void> {
  try {
    set_windows(await call("windows_list"));
  } catch (e) {
    log(`windows_list: ${text_of(e)}`);
  }
}

/** Saves a changed configuration: the keys that changed, and the whole for a rebuild. */
function save(next: Config): void {
  const keys = changed_keys(config, next);
  config = next;
  render();
  if (PREVIEW || Object.keys(keys).length === 0) return;
  call("save_config", { cfg: keys, full: config }).catch(save_failed("save"));
}

/** A change that was not stored: logged, flagged and told to the vask. */
function save_failed(what: string): (e: unknown) => void {
  return (e) => {
    log(`${what}: ${text_of(e)}`);
    call("status_flag", { code: "save_failed", detail: "That change" }).catch(() => {});
    emit_to("top", "err-note", "That change was not saved.").catch(() => {});
  };
}

/** The preview card's pin button: the file goes to (or leaves) the front of the app's own pins. */
function on_file_pin(v: unknown): void {
  if (PREVIEW || !v || typeof v !== "object") return;
  const { app, path } = v as { app?: unknown; path?: unknown };
  if (!app || typeof app !== "object" || typeof path !== "string" || path === "" || path.length > 4096) return;
  const filePins = toggle_file_pin(config.filePins, app, path);
  config = { ...config, filePins };
  call("set_prefs", { prefs: { filePins } }).catch(save_failed("set_prefs"));
  hover?.again(app);
}

function activate(hwnd: number): void {
  call("activate", { hwnd }).catch((e: unknown) => log(`activate: ${text_of(e)}`));
}

function on_entry_click(b: Button, ev: MouseEvent): void {
  const entry = b.entry;
  const action = click_action({ button: ev.button, shift: ev.shiftKey, ctrl: ev.ctrlKey }, entry);
  switch (action) {
    case "group":
      toggle_panel({ kind: "folder", name: entry.group!, apps: (entry.members ?? []).map((m) => m.app) }, b.el);
      return;
    case "open": {
      const hwnd = click_target(entry, active);
      if (hwnd !== null) activate(hwnd);
      else void launch_item(launch_path(entry.app), entry.app.name);
      return;
    }
    case "cycle": {
      const next = next_window(entry.wins, active);
      if (next) activate(next.hwnd);
      return;
    }
    case "new":
      void launch_item(launch_path(entry.app), entry.app.name);
      return;
    case "admin":
      call("launch_admin", { path: entry.app.path }).catch((e: unknown) => log(`launch_admin: ${text_of(e)}`));
      return;
    case "none":
      return;
  }
}

apps_el.addEventListener("click", (ev) => {
  const b = dock_row.button_of(ev.target as Element);
  if (b) on_entry_click(b, ev);
});
apps_el.addEventListener("auxclick", (ev) => {
  const b = dock_row.button_of(ev.target as Element);
  if (b && ev.button === 1) on_entry_click(b, ev);
});
search_btn.addEventListener("click", () => toggle_panel({ kind: "apps", search: true }, search_btn));

// ---- reordering ------------------------------------------------------------------------------

// A pinned entry dragged along the row moves there, or onto another entry makes a folder with
// it. While the drag runs the whole window takes the pointer.
const DRAG_START_PX = 6;
let press: { b: Button; x: number; y: number; id: number } | null = null;
let swallow_click = false;

function along(ev: { clientX: number; clientY: number }): number {
  return dock_edge(config) === "bottom" ? ev.clientX : ev.clientY;
}

apps_el.addEventListener("pointerdown", (ev) => {
  const b = dock_row.button_of(ev.target as Element);
  if (ev.button !== 0 || !b || b.kind !== "main") return;
  press = { b, x: ev.clientX, y: ev.clientY, id: ev.pointerId };
});
apps_el.addEventListener("pointermove", (ev) => {
  if (!press || ev.pointerId !== press.id) return;
  if (!dragging) {
    if (Math.hypot(ev.clientX - press.x, ev.clientY - press.y) < DRAG_START_PX) return;
    dragging = true;
    apps_el.setPointerCapture(ev.pointerId);
    press.b.el.classList.add("dragging");
    lay_out();
  }
  const shift = along(ev) - along({ clientX: press.x, clientY: press.y });
  press.b.el.style.transform = dock_edge(config) === "bottom" ? `translateX(${shift}px)` : `translateY(${shift}px)`;
});

function end_drag(ev: PointerEvent, dropped: boolean): void {
  if (!press || ev.pointerId !== press.id) return;
  const { b } = press;
  press = null;
  if (!dragging) return;
  dragging = false;
  // The click that ends a drag is no click on the entry.
  swallow_click = true;
  setTimeout(() => (swallow_click = false), 0);
  b.el.classList.remove("dragging");
  b.el.style.transform = "";
  if (dropped) {
    const mains = dock_row.list().filter((x) => x.kind === "main");
    const from = mains.indexOf(b);
    const bottom = dock_edge(config) === "bottom";
    const spans = mains.map((x) => {
      const r = x.el.getBoundingClientRect();
      return bottom ? { start: r.left, end: r.right } : { start: r.top, end: r.bottom };
    });
    const spot = reorder_position(spans, along(ev));
    if ("merge" in spot) {
      const made = drop_on_entry(config, from, spot.merge);
      if (made) save(made.cfg);
    } else if (from >= 0 && spot.slot !== from && spot.slot !== from + 1) {
      save(move_entry(config, from, spot.slot > from ? spot.slot - 1 : spot.slot));
    }
  }
  lay_out();
  restart_hide_timer();
}
apps_el.addEventListener("pointerup", (ev) => end_drag(ev, true));
apps_el.addEventListener("pointercancel", (ev) => end_drag(ev, false));
apps_el.addEventListener(
  "click",
  (ev) => {
    if (!swallow_click) return;
    swallow_click = false;
    ev.stopImmediatePropagation();
  },
  { capture: true },
);

// ---- panel ----------------------------------------------------------------------------------

function open_panel(content: PanelContent, anchor: HTMLElement | null): void {
  come_back();
  if (closing_timer) {
    clearTimeout(closing_timer);
    closing_timer = null;
    shell.classList.remove("closing");
  }
  panel_anchor = anchor;
  panel.show(content);
  shell.classList.add("open");
  lay_out();
}

function close_panel(): void {
  if (panel.open === null) return;
  panel.hide();
  shell.classList.remove("open");
  shell.classList.add("closing");
  if (closing_timer) clearTimeout(closing_timer);
  closing_timer = setTimeout(() => {
    closing_timer = null;
    shell.classList.remove("closing");
  }, CLOSING_MS);
  lay_out();
  restart_hide_timer();
}

function toggle_panel(content: PanelContent, anchor: HTMLElement | null): void {
  const now = panel.open;
  if (now && now.kind === content.kind && panel_anchor === anchor) close_panel();
  else open_panel(content, anchor);
}

document.addEventListener("keydown", (e) => {
  if (e.key === "Escape" && panel.open && !menu.is_open) close_panel();
});
document.addEventListener("pointerdown", (e) => {
  const t = e.target as Node;
  if (panel.open && !panel_el.contains(t) && !row.contains(t)) close_panel();
});

// ---- auto-hide ------------------------------------------------------------------------------

function stop_hide_timer(): void {
  if (hide_timer) clearTimeout(hide_timer);
  hide_timer = null;
}

function restart_hide_timer(): void {
  stop_hide_timer();
  if (config.autoHide !== true || pointer_inside) return;
  hide_timer = setTimeout(() => {
    hide_timer = null;
    const stay = !may_go_away({
      auto_hide: config.autoHide === true,
      pointer_inside,
      preview_hovered: on_preview_card,
      panel_open: panel.open !== null,
      menu_open: menu.is_open,
      dragging,
      focus_inside: shell.contains(document.activeElement) && document.hasFocus(),
    });
    if (!stay) go_away();
  }, HIDE_DELAY_MS);
}

function go_away(): void {
  if (away) return;
  away = true;
  if (MAIN_DOCK) call("badges_shown", { shown: false }).catch(() => {});
  call("preview_hide", { now: true }).catch(() => {});
  lay_out();
}

function come_back(): void {
  stop_hide_timer();
  if (!away) return;
  away = false;
  if (MAIN_DOCK) call("badges_shown", { shown: true }).catch(() => {});
  lay_out();
}

shell.addEventListener("pointerenter", () => {
  pointer_inside = true;
  come_back();
});
shell.addEventListener("pointerleave", () => {
  pointer_inside = false;
  restart_hide_timer();
});

// ---- context menu ---------------------------------------------------------------------------

async function autostart_on(): Promise<boolean | null> {
  try {
    const on = await call("autostart");
    return typeof on === "boolean" ? on : null;
  } catch {
    return null;
  }
}

function entry_items(b: Button): MenuItem[] {
  const e: DockEntry = b.entry;
  const items: MenuItem[] = [];
  if (e.group === undefined) {
    items.push({
      label: e.wins.length > 0 ? "New window" : "Open",
      run: () => void launch_item(launch_path(e.app), e.app.name),
    });
    if (is_pinned(config, e.app)) items.push({ label: "Unpin from dock", run: () => save(unpin(config, e.app)) });
    else items.push({ label: "Pin to dock", run: () => save(pin(config, e.app, "main")) });
  }
  if (e.wins.length > 0) {
    items.push({
      label: e.wins.length > 1 ? "Close all windows" : "Close window",
      run: () => {
        for (const w of e.wins) call("close_window", { hwnd: w.hwnd }).catch(() => {});
      },
    });
  }
  return items;
}

async function run_menu_action(item: MenuItem): Promise<void> {
  if (item.run) {
    item.run();
    return;
  }
  const fail = (what: string) => (e: unknown) => log(`${what}: ${text_of(e)}`);
  switch (item.action) {
    case "add_apps":
      open_panel({ kind: "apps", search: true }, search_btn);
      return;
    case "edit_dock":
      call("open_settings", { tab: "dock" }).catch(fail("open_settings"));
      return;
    case "terminal":
      call("open_terminal", {}).catch(fail("open_terminal"));
      return;
    case "settings":
      call("open_settings", {}).catch(fail("open_settings"));
      return;
    case "workshop":
      call("open_workshop").catch(fail("open_workshop"));
      return;
    case "toggle_vask": {
      const on = config.top === false;
      call("set_top_bar", { on }).catch(fail("set_top_bar"));
      save({ ...config, top: on });
      return;
    }
    case "toggle_taskbar": {
      const hide = config.hideTaskbar === false;
      call("set_taskbar_hidden", { hide }).catch(fail("set_taskbar_hidden"));
      save({ ...config, hideTaskbar: hide });
      return;
    }
    case "autostart":
    case "autostart_retry": {
      const now = item.action === "autostart" ? await autostart_on() : null;
      try {
        await call("set_autostart", { on: now !== true });
        autostart_failed = false;
      } catch (e) {
        autostart_failed = true;
        log(`autostart: ${text_of(e)}`);
      }
      return;
    }
    case "quit":
      call("quit").catch(fail("quit"));
      return;
    case undefined:
      return;
  }
}

shell.addEventListener("contextmenu", (ev) => {
  ev.preventDefault();
  const target = ev.target as Element;
  if (!row.contains(target)) return;
  const b = dock_row.button_of(target);
  void (async () => {
    const facts = { cfg: config, autostart: await autostart_on(), autostart_failed };
    const items = b ? entry_menu_items(entry_items(b), facts) : shell_menu_items(facts);
    const chosen = await menu.open(items, ev.clientX, ev.clientY);
    if (chosen) await run_menu_action(chosen);
    restart_hide_timer();
  })();
});

// ---- dropping files -------------------------------------------------------------------------

let drag_told = false;

function drop_spot(ev: DragEvent): { entry: Button } | { gap: number } | null {
  const buttons = dock_row.list();
  const rects = buttons.map((b) => ({
    ...rect_of(b.el.getBoundingClientRect()),
    wins: b.entry.group === undefined,
    pinned: b.kind === "main",
  }));
  const spot = drop_position(rects, rect_of(row.getBoundingClientRect()), ev.clientX, ev.clientY);
  if (!spot) return null;
  if ("entry" in spot) return { entry: buttons[spot.entry]! };
  return spot;
}

function mark_drop(spot: ReturnType<typeof drop_spot>): void {
  for (const b of dock_row.list()) b.el.classList.toggle("drop", spot !== null && "entry" in spot && spot.entry === b);
  row.classList.toggle("drop-gap", spot !== null && "gap" in spot);
}

function has_files(ev: DragEvent): boolean {
  return [...(ev.dataTransfer?.types ?? [])].some((t) => t === "Files" || t === "text/uri-list");
}

document.addEventListener("dragover", (ev) => {
  if (!has_files(ev)) return;
  ev.preventDefault();
  if (MAIN_DOCK && !drag_told) {
    drag_told = true;
    emit_to("top", "drag-start", null).catch(() => {});
  }
  come_back();
  mark_drop(drop_spot(ev));
});
document.addEventListener("dragleave", (ev) => {
  if (ev.relatedTarget === null) {
    drag_told = false;
    mark_drop(null);
  }
});
document.addEventListener("drop", (ev) => {
  if (!has_files(ev)) return;
  ev.preventDefault();
  drag_told = false;
  const spot = drop_spot(ev);
  mark_drop(null);
  const paths = dropped_paths(ev.dataTransfer?.getData("text/uri-list") ?? "");
  if (!spot || paths.length === 0) return;
  if ("entry" in spot) {
    const app = spot.entry.entry.app;
    if (drop_action("entry", paths, app.exe) !== "open") return;
    for (const path of paths.slice(0, MAX_DROP_OPEN)) {
      call("open_with_only", { exe: app.exe, path }).catch((e: unknown) => log(`open_with_only: ${text_of(e)}`));
    }
    return;
  }
  if (drop_action("gap", paths, "") !== "pin") return;
  void (async () => {
    let next = config;
    let at = spot.gap;
    for (const path of paths.filter((p) => /\.(exe|lnk)[. ]*$/i.test(p))) {
      try {
        const app = await call("app_entry", { path });
        if (!is_app_entry(app)) continue;
        next = pin_at(next, app as AppEntry, at++);
      } catch (e) {
        log(`app_entry: ${text_of(e)}`);
      }
    }
    save(next);
  })();
});

// ---- events ---------------------------------------------------------------------------------

function on_event<T>(name: string, handler: (payload: T) => void, own = false): void {
  void listen<T>(name, (e) => handler(e.payload), own ? { target: LABEL } : undefined);
}

function apply_prefs(prefs: unknown): void {
  if (PREVIEW || !prefs || typeof prefs !== "object" || Array.isArray(prefs)) return;
  const before = dock_edge(config);
  config = normalise_config({ ...config, ...(prefs as Config) });
  if ("hotkeys" in prefs) read_search_shortcut();
  if (dock_edge(config) !== before) {
    close_panel();
    call("preview_hide", { now: true }).catch(() => {});
  }
  if (config.autoHide !== true) come_back();
  render();
  restart_hide_timer();
}

// In the designer's preview the design being edited arrives whole with every change.
preview_hook("apply", (cfg) => {
  if (!cfg || typeof cfg !== "object" || Array.isArray(cfg)) return;
  apply_look_config(cfg as Config, true);
  config = normalise_config(cfg);
  render();
});

function listen_all(): void {
  on_event<unknown>("config", (cfg) => {
    if (PREVIEW) return;
    config = normalise_config(cfg);
    render();
  });
  on_event<unknown>("prefs", apply_prefs);
  on_event<null>(
    "hit-in",
    () => {
      pointer_inside = true;
      hover?.came_back();
      come_back();
    },
    true,
  );
  on_event<null>(
    "hit-out",
    () => {
      pointer_inside = false;
      // The pointer went on to the card: it stays.
      if (!on_preview_card) hover?.left_dock();
      restart_hide_timer();
    },
    true,
  );
  on_event<unknown>("preview-pointer", (on) => {
    on_preview_card = on === true;
    if (!on_preview_card) restart_hide_timer();
  });
  on_event<unknown>("preview-kb", (text) => {
    if (typeof text === "string") hover?.announced(text.slice(0, 512));
  });
  on_event<unknown>("file-pin", on_file_pin);
  on_event<null>(
    "kb-focus",
    () => {
      come_back();
      dock_row.list()[0]?.el.focus();
      restart_hide_timer();
    },
    true,
  );
  on_event<null>("kb-search", () => open_panel({ kind: "apps", search: true }, search_btn));
  on_event<null>(
    "rescale",
    () => {
      placing.forget();
      last_hit = "";
      lay_out();
    },
    true,
  );
  on_event<unknown>("windows", (payload) => {
    if (!document.hidden) set_windows(payload);
  });
  on_event<unknown>("shot", (open) => {
    if (open === true) open_panel({ kind: "apps", search: false }, search_btn);
    else close_panel();
  });
  on_event<unknown>("taskbar-pins", () => void follow_taskbar_pins());
  document.addEventListener("visibilitychange", () => {
    if (!document.hidden) void refresh_windows();
  });
  window.addEventListener("resize", () => lay_out());
}

// ---- start ----------------------------------------------------------------------------------

async function taskbar_pins(): Promise<AppEntry[] | null> {
  try {
    const pins = await call("taskbar_pins");
    return Array.isArray(pins) ? (pins.filter(is_app_entry) as AppEntry[]) : null;
  } catch {
    return null;
  }
}

async function follow_taskbar_pins(): Promise<void> {
  if (!MAIN_DOCK) return;
  const pins = await taskbar_pins();
  if (pins) save(sync_taskbar_pins(config, pins));
}

function read_search_shortcut(): void {
  call("hotkey_state")
    .then((rows) => {
      const search = Array.isArray(rows)
        ? (rows as Array<{ action?: unknown; got?: unknown }>).find((r) => r?.action === "search")
        : undefined;
      search_btn.title = typeof search?.got === "string" && search.got !== "" ? `Search (${search.got})` : "Search";
    })
    .catch(() => {});
}

/** The configuration at start: the stored one, or a fresh one from the taskbar's pins. */
async function read_config(): Promise<void> {
  let stored: unknown;
  try {
    stored = await call("load_config");
  } catch (e) {
    // Unreadable: the empty configuration, and nothing is saved over what is there.
    log(`load_config: ${text_of(e)}`);
    return;
  }
  if (stored === null) {
    config = normalise_config(fresh_config((await taskbar_pins()) ?? []));
    if (MAIN_DOCK) {
      call("save_config", { cfg: config, full: config }).catch((e: unknown) => log(`save: ${text_of(e)}`));
      call("set_prefs", { prefs: { ...DEFAULT_LOOK } }).catch(() => {});
    }
  } else {
    config = normalise_config(stored);
  }
  if (MAIN_DOCK) {
    const seeded = seed_settings(config);
    if (seeded) save(normalise_config(seeded));
  }
}

async function start(): Promise<void> {
  // A look change lays the dock out again.
  await apply_look(() => lay_out());
  await read_config();
  if (MAIN_DOCK) {
    await call("set_taskbar_hidden", { hide: config.hideTaskbar !== false }).catch(() => {});
    await call("set_top_bar", { on: config.top !== false }).catch(() => {});
  }
  started = true;
  listen_all();
  render();
  await refresh_windows();
  void follow_taskbar_pins();
  restart_hide_timer();
  if (MAIN_DOCK) call("dock_feed", { on: config.top === false }).catch(() => {});
  // The shell's news of windows (flashing, redraws) starts with the first dock that asks.
  call("watch_flash").catch(() => {});
  read_search_shortcut();
  setTimeout(read_search_shortcut, 4000);
  void load_icon_looks();
}

/** The icon looks (pack pictures, restyles) are not needed for the first paint: loaded after it. */
async function load_icon_looks(): Promise<void> {
  try {
    const [looks, pack] = await Promise.all([
      import("../shared/models/icon_looks"),
      import("../shared/models/icon_pack"),
    ]);
    const map = pack.pack_map();
    const pack_on = () => root_el.getAttribute("data-pack") !== "off";
    dock_row.use_looks(
      (img, src, app) => void looks.show_icon(img, src, app),
      (app) => (pack_on() ? looks.pack_icon(map, app) : undefined),
    );
    const apps = dock_row.list().map((b) => b.entry.app);
    const msg = `info: pack matches: ${looks.pack_coverage(map, apps)} of ${apps.length} apps`;
    call("log", { msg }).catch(() => {});
  } catch (e) {
    log(`icon looks: ${text_of(e)}`);
  }
}

void start();
