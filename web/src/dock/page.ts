// The dock page's frame: its elements, the state every region reads (configuration, windows,
// away, dragging) and the few operations regions ask of each other (save, lay out, open the
// panel, come back). `main.ts` builds one and hands it to each region's `mount_*`; a region keeps
// its own commands, events and drawing and reaches the others only through this object.
//
// Structure: `div.shell` holds `div.panel` (with `div.inner`) and the row `div.row`. The row, in
// order: `div.lead` (Start, Task View, desktop buttons), `div.apps` (app buttons), the search
// button, `div.trail` (widgets, tray icons, clock) and `div.showdesk` (the strip at the far end).

import { call, emit_to } from "../shared/core";
import {
  type Config,
  type Grouped,
  type WindowRecord,
  changed_keys,
  normalise_config,
} from "../shared/models/dock_entries";
import type { PanelContent } from "./panel";

/** How long `render_soon` waits before it draws. */
const RENDER_SOON_MS = 16;

export interface DockElements {
  root: HTMLElement;
  mount: HTMLElement;
  shell: HTMLElement;
  panel: HTMLElement;
  inner: HTMLElement;
  row: HTMLElement;
  lead: HTMLElement;
  apps: HTMLElement;
  search: HTMLButtonElement;
  trail: HTMLElement;
  status: HTMLElement;
}

function div(cls: string): HTMLDivElement {
  const el = document.createElement("div");
  el.className = cls;
  return el;
}

/** Builds the page's structure inside `mount`. */
export function build_elements(mount: HTMLElement): DockElements {
  const shell = div("shell");
  const panel = div("panel");
  const inner = div("inner");
  panel.append(inner);
  const row = div("row");
  row.setAttribute("role", "toolbar");
  row.setAttribute("aria-label", "Dock");
  const lead = div("lead");
  const apps = div("apps");
  const search = document.createElement("button");
  search.type = "button";
  search.className = "tool search-btn";
  search.title = "Search";
  search.setAttribute("aria-label", "Search");
  const trail = div("trail");
  row.append(lead, apps, search, trail);
  shell.append(panel, row);
  // Read out, not shown: where the keyboard is on a preview card.
  const status = div("status");
  status.setAttribute("role", "status");
  status.setAttribute("aria-live", "polite");
  mount.append(shell, status);
  return { root: document.documentElement, mount, shell, panel, inner, row, lead, apps, search, trail, status };
}

/**
 * Puts `el` into `box` at its place by `order` (lower first; equal orders keep their arrival),
 * moving it only when it is not there yet. Row places: in the lead, Start 1, Task View 2, desktop
 * buttons 3; in the trail, widgets 1, tray icons 2, clock 3.
 */
export function place_in(box: HTMLElement, el: HTMLElement, order: number): void {
  el.dataset.order = String(order);
  const after = [...box.children].find((c) => c !== el && Number((c as HTMLElement).dataset.order) > order) ?? null;
  if (el.parentElement === box && el.nextElementSibling === after) return;
  box.insertBefore(el, after);
}

export function text_of(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

/** What one dock window is: its label, and whether it is the designer's preview or the main dock. */
export interface DockKind {
  label: string;
  preview: boolean;
  /** The dock of the primary monitor: the one that switches the taskbar and the vask. */
  main_dock: boolean;
}

export class DockPage {
  config: Config = normalise_config({});
  windows: WindowRecord[] = [];
  active = 0;
  grouped: Grouped = { main: [], secondary: [], running: [] };
  started = false;
  away = false;
  pointer_inside = false;
  dragging = false;
  /** The pointer is on a preview card (the preview page says so). */
  on_preview_card = false;

  // Set by the regions that own them (main.ts wires them); no-ops until then.
  lay_out: () => void = () => {};
  come_back: () => void = () => {};
  restart_hide_timer: () => void = () => {};
  open_panel: (content: PanelContent, anchor: HTMLElement | null) => void = () => {};
  /** Opens the panel, or closes it when the same button opened the same content. */
  toggle_panel: (content: PanelContent, anchor: HTMLElement | null) => void = () => {};
  close_panel: () => void = () => {};
  panel_open: () => boolean = () => false;
  menu_open: () => boolean = () => false;

  private readonly drawers: Array<() => void> = [];
  /** Run each time the panel opens, with what it opens on. */
  readonly panel_openers: Array<(content: PanelContent) => void> = [];
  /** Run each time a new window list is taken (`windows`, `active`), before it is drawn. */
  readonly window_watchers: Array<() => void> = [];

  constructor(
    readonly el: DockElements,
    readonly kind: DockKind,
  ) {}

  log(msg: string): void {
    call("log", { msg: `bar: ${msg}` }).catch(() => {});
  }

  /** A logger for a failed command: "bar: <what>: <error>". */
  fail(what: string): (e: unknown) => void {
    return (e) => this.log(`${what}: ${text_of(e)}`);
  }

  /** Registers a drawing that follows every redraw of the entries (config, windows). */
  on_draw(draw: () => void): void {
    this.drawers.push(draw);
  }

  /** Redraws everything that depends on the configuration or the windows, then lays out. */
  render(): void {
    this.draw();
    this.lay_out();
  }

  private draw(): void {
    for (const d of this.drawers) d();
  }

  private render_pending = false;
  private layout_pending = 0;
  private readonly soon_waiters: Array<() => void> = [];
  /**
   * `render` a moment later, in tasks of its own (the drawings, then the layout), once however
   * often it is asked meanwhile. Every page's work runs on the one renderer they share: a redraw
   * after a long window list, made at once, would hold the other pages' answers waiting behind
   * the list's delivery, the drawings and the frame; the moment lets what arrived with the list
   * go first.
   */
  render_soon(): void {
    if (this.render_pending) return;
    this.render_pending = true;
    setTimeout(() => {
      this.render_pending = false;
      this.draw();
      this.layout_pending++;
      setTimeout(() => {
        this.lay_out();
        if (--this.layout_pending === 0 && !this.render_pending) for (const done of this.soon_waiters.splice(0)) done();
      }, 0);
    }, RENDER_SOON_MS);
  }

  /** Resolves once the redraws `render_soon` was asked for are drawn and laid out (at once when none is due). */
  rendered(): Promise<void> {
    if (!this.render_pending && this.layout_pending === 0) return Promise.resolve();
    return new Promise((resolve) => this.soon_waiters.push(resolve));
  }

  /** The panel, a menu or a drag holds the dock's attention. */
  busy(): boolean {
    return this.panel_open() || this.menu_open() || this.dragging;
  }

  /** Saves a changed configuration: the keys that changed, and the whole for a rebuild. */
  save(next: Config): void {
    const keys = changed_keys(this.config, next);
    this.config = next;
    this.render();
    if (this.kind.preview || Object.keys(keys).length === 0) return;
    call("save_config", { cfg: keys, full: this.config }).catch(this.save_failed("save"));
  }

  /** A change that was not stored: logged, flagged and told to the vask. */
  save_failed(what: string): (e: unknown) => void {
    return (e) => {
      this.log(`${what}: ${text_of(e)}`);
      call("status_flag", { code: "save_failed", detail: "That change" }).catch(() => {});
      emit_to("top", "err-note", "That change was not saved.").catch(() => {});
    };
  }
}
