// The panel that opens above (or beside) the row: the app catalogue with its search field, the
// "Recent" fold and the "More files" found by the search, or the apps of one folder.
//
// The catalogue comes from `start_apps` once per page (asked again after a failure, with "Retry");
// every kind it lists is shown and searchable, an app on the dock is tagged "Pinned", Enter starts
// an app and Ctrl+Enter starts it elevated. Recent files come from `recent_files` (30) at start
// and whenever the panel opens; the fold shows the first 12. The search asks `search_files` 150
// ms after the text last changed (2 characters at least, not the text last answered) and shows up
// to 8 hits that are not among the recent files.

import { call } from "../shared/core";
import { launch_item } from "../shared/launch";
import { type AppEntry, initial_letter, is_app_entry, launch_path } from "../shared/models/dock_entries";
import { app_picture, ext_picture, file_ext } from "./icons";

/** A folder's apps start on a click, or do what `open` says with the app's place in the list. */
export type PanelContent =
  { kind: "apps"; search: boolean } | { kind: "folder"; name: string; apps: AppEntry[]; open?: (i: number) => void };

const MAX_APPS = 2000;
const RECENT_LIMIT = 30;
const RECENT_SHOWN = 12;
const SEARCH_DELAY_MS = 150;
const MAX_FOUND = 8;

export interface FileItem {
  path: string;
  name: string;
  dir: string;
  isDir: boolean;
}

/** The catalogue's apps whose name holds every word of the query (any case), in name order. */
export function filter_apps(apps: AppEntry[], query: string): AppEntry[] {
  const words = query
    .toLowerCase()
    .split(/\s+/)
    .filter((w) => w !== "");
  return apps
    .filter((a) => words.every((w) => a.name.toLowerCase().includes(w)))
    .sort((a, b) => a.name.localeCompare(b.name));
}

/** The entries of a `start_apps` answer (every kind it lists), read with a type check and bounded. */
export function catalogue_apps(answer: unknown): AppEntry[] {
  if (!Array.isArray(answer)) return [];
  return answer.slice(0, MAX_APPS).filter((a): a is AppEntry => is_app_entry(a));
}

/** File records of `recent_files` or `search_files`, read with a type check. */
export function read_files(answer: unknown, max: number): FileItem[] {
  if (!Array.isArray(answer)) return [];
  const out: FileItem[] = [];
  for (const o of answer) {
    if (out.length >= max) break;
    if (!o || typeof o !== "object") continue;
    const r = o as Record<string, unknown>;
    if (typeof r.path !== "string" || r.path === "" || r.path.length > 4096) continue;
    out.push({
      path: r.path,
      name: typeof r.name === "string" ? r.name : r.path,
      dir: typeof r.dir === "string" ? r.dir : "",
      isDir: r.isDir === true,
    });
  }
  return out;
}

/** Ctrl+Enter starts an app elevated only when its path names a program or a shortcut. */
export function may_run_elevated(app: AppEntry): boolean {
  return /\.(exe|lnk)$/i.test(app.path);
}

export interface PanelHooks {
  /** The app is on the dock. */
  pinned(app: AppEntry): boolean;
  /** Closes the panel (after an item was started). */
  close(): void;
}

export class Panel {
  private catalogue: AppEntry[] | null = null;
  private loading: Promise<void> | null = null;
  private failed = false;
  private recent: FileItem[] = [];
  private recent_open = false;
  private found: FileItem[] = [];
  private found_for = "";
  private search_timer: ReturnType<typeof setTimeout> | null = null;
  private content: PanelContent | null = null;
  private readonly search: HTMLInputElement;
  private readonly title: HTMLElement;
  private readonly grid: HTMLElement;
  private readonly empty: HTMLElement;
  private readonly retry: HTMLButtonElement;
  private readonly fold: HTMLButtonElement;
  private readonly recent_list: HTMLElement;
  private readonly more: HTMLElement;

  constructor(
    private readonly inner: HTMLElement,
    private readonly changed: () => void,
    private readonly hooks: PanelHooks = { pinned: () => false, close: () => {} },
  ) {
    this.title = document.createElement("div");
    this.title.className = "ptitle";
    this.search = document.createElement("input");
    this.search.type = "search";
    this.search.className = "search";
    this.search.placeholder = "Search apps";
    this.search.setAttribute("aria-label", "Search apps");
    this.search.addEventListener("input", () => {
      this.fill();
      this.search_later();
    });
    this.grid = document.createElement("div");
    this.grid.className = "grid";
    this.grid.setAttribute("role", "list");
    this.empty = document.createElement("div");
    this.empty.className = "empty";
    this.retry = document.createElement("button");
    this.retry.type = "button";
    this.retry.className = "retry";
    this.retry.textContent = "Retry";
    this.retry.addEventListener("click", () => void this.load(true));
    this.empty.append(document.createElement("span"), this.retry);
    this.fold = document.createElement("button");
    this.fold.type = "button";
    this.fold.className = "fold";
    this.fold.textContent = "Recent";
    this.fold.setAttribute("aria-label", "Recently opened files");
    this.fold.setAttribute("aria-expanded", "false");
    this.fold.addEventListener("click", () => {
      this.recent_open = !this.recent_open;
      this.fill();
    });
    this.recent_list = document.createElement("div");
    this.recent_list.className = "files recent";
    this.recent_list.setAttribute("role", "list");
    this.more = document.createElement("div");
    this.more.className = "files more";
    this.more.setAttribute("role", "group");
    this.more.setAttribute("aria-label", "More files");
    inner.append(this.title, this.search, this.grid, this.empty, this.more, this.fold, this.recent_list);
    void this.read_recent();
  }

  get open(): PanelContent | null {
    return this.content;
  }

  show(content: PanelContent): void {
    this.content = content;
    this.title.textContent = content.kind === "folder" ? content.name : "Apps";
    this.search.hidden = content.kind !== "apps";
    if (content.kind === "apps") {
      this.search.value = "";
      this.found = [];
      void this.load(false);
      void this.read_recent();
    }
    this.fill();
  }

  /** Puts the caret in the search field when the content asks for it; the panel must be drawn by now. */
  focus_search(): void {
    if (this.content?.kind === "apps" && this.content.search) this.search.focus();
  }

  hide(): void {
    this.content = null;
    if (this.search_timer) clearTimeout(this.search_timer);
    this.search_timer = null;
  }

  /** Loads the catalogue once per page; after a failure, again when asked (Retry, next opening). */
  private load(again: boolean): Promise<void> {
    if (this.catalogue !== null && !again) return Promise.resolve();
    if (this.loading) return this.loading;
    this.failed = false;
    this.loading = call("start_apps").then(
      (answer) => {
        this.catalogue = catalogue_apps(answer);
      },
      () => {
        this.failed = true;
      },
    );
    void this.loading.then(() => {
      this.loading = null;
      this.fill();
    });
    this.fill();
    return this.loading;
  }

  private async read_recent(): Promise<void> {
    try {
      this.recent = read_files(await call("recent_files", { limit: RECENT_LIMIT }), RECENT_LIMIT);
    } catch {
      this.recent = [];
    }
    if (this.content) this.fill();
  }

  private search_later(): void {
    if (this.search_timer) clearTimeout(this.search_timer);
    this.search_timer = setTimeout(() => {
      this.search_timer = null;
      void this.find();
    }, SEARCH_DELAY_MS);
  }

  private async find(): Promise<void> {
    const q = this.search.value.trim();
    if (q.length < 2) {
      this.found = [];
      this.found_for = "";
      this.fill();
      return;
    }
    if (q === this.found_for) return;
    let hits: FileItem[] = [];
    try {
      hits = read_files(await call("search_files", { q }), MAX_FOUND);
    } catch {
      hits = [];
    }
    // Only the answer for the text now in the field counts.
    if (this.search.value.trim() !== q) return;
    const recent = new Set(this.recent.map((r) => r.path.toLowerCase()));
    this.found = hits.filter((h) => !recent.has(h.path.toLowerCase()));
    this.found_for = q;
    this.fill();
  }

  private fill(): void {
    const content = this.content;
    if (!content) return;
    let apps: AppEntry[] | null;
    const query = this.search.value;
    if (content.kind === "folder") apps = content.apps;
    else apps = this.catalogue === null ? null : filter_apps(this.catalogue, query);
    const open = content.kind === "folder" ? content.open : undefined;
    this.grid.replaceChildren(...(apps ?? []).map((a, i) => this.tile(a, open && (() => open(i)))));
    const message =
      content.kind === "apps" && this.catalogue === null
        ? this.failed
          ? "Could not load your apps."
          : "Loading apps"
        : apps !== null && apps.length === 0
          ? query.trim() !== ""
            ? "No app matches."
            : content.kind === "apps"
              ? "No apps found."
              : "No apps yet."
          : "";
    (this.empty.firstChild as HTMLElement).textContent = message;
    this.retry.hidden = !(content.kind === "apps" && this.failed && this.catalogue === null);
    this.empty.hidden = message === "";
    const files = content.kind === "apps";
    const searching = query.trim().length >= 2;
    this.more.hidden = !files || !searching || this.found.length === 0;
    if (!this.more.hidden) {
      const head = document.createElement("div");
      head.className = "fhead";
      head.textContent = "More files";
      this.more.replaceChildren(head, ...this.found.map((f) => this.file(f)));
    } else this.more.replaceChildren();
    this.fold.hidden = !files || this.recent.length === 0;
    this.fold.setAttribute("aria-expanded", String(this.recent_open));
    this.recent_list.hidden = this.fold.hidden || !this.recent_open;
    this.recent_list.replaceChildren(
      ...(this.recent_list.hidden ? [] : this.recent.slice(0, RECENT_SHOWN).map((f) => this.file(f))),
    );
    this.changed();
  }

  private file(f: FileItem): HTMLElement {
    const b = document.createElement("button");
    b.type = "button";
    b.className = "file";
    b.setAttribute("role", "listitem");
    b.title = f.path;
    const pic = document.createElement("span");
    pic.className = "fpic" + (f.isDir ? " dir" : "");
    const ext = f.isDir ? "" : file_ext(f.name);
    pic.textContent = ext.slice(0, 4).toUpperCase();
    if (!f.isDir) {
      void ext_picture(ext).then((src) => {
        if (!src) return;
        const img = document.createElement("img");
        img.alt = "";
        img.src = src;
        pic.classList.add("shell");
        pic.replaceChildren(img);
      });
    }
    const name = document.createElement("span");
    name.className = "fname";
    name.textContent = f.name;
    const dir = document.createElement("span");
    dir.className = "fdir";
    dir.textContent = f.dir;
    b.append(pic, name, dir);
    b.addEventListener("click", () => {
      void launch_item(f.path, f.name);
      this.hooks.close();
    });
    return b;
  }

  private tile(app: AppEntry, open?: () => void): HTMLElement {
    const b = document.createElement("button");
    b.type = "button";
    b.className = "tile";
    b.setAttribute("role", "listitem");
    b.title = app.name;
    const pic = document.createElement("span");
    pic.className = "letter";
    pic.textContent = initial_letter(app);
    const holder = document.createElement("span");
    holder.className = "tpic";
    holder.append(pic);
    // The app's own picture replaces the letter when it arrives.
    void app_picture(app, null, true).then((src) => {
      if (!src) return;
      const img = document.createElement("img");
      img.alt = "";
      img.draggable = false;
      img.addEventListener("error", () => holder.replaceChildren(pic), { once: true });
      img.src = src;
      holder.replaceChildren(img);
    });
    const name = document.createElement("span");
    name.className = "tname";
    name.textContent = app.name;
    b.append(holder, name);
    if (this.hooks.pinned(app)) {
      const tag = document.createElement("span");
      tag.className = "tag";
      tag.textContent = "Pinned";
      b.append(tag);
    }
    b.addEventListener("click", () => (open ? open() : void launch_item(launch_path(app), app.name)));
    b.addEventListener("keydown", (ev) => {
      if (ev.key !== "Enter" || !ev.ctrlKey) return;
      ev.preventDefault();
      if (may_run_elevated(app)) call("launch_admin", { path: app.path }).catch(() => {});
    });
    return b;
  }
}
