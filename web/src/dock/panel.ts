// The panel that opens above (or beside) the row: the app catalogue with its search field, or
// the apps of one folder. The catalogue comes from `start_apps`; while it cannot be read the
// panel says so and shows no apps.

import { call } from "../shared/core";
import { launch_item } from "../shared/launch";
import { type AppEntry, initial_letter, is_app_entry, launch_path } from "../shared/models/dock_entries";

export type PanelContent = { kind: "apps"; search: boolean } | { kind: "folder"; name: string; apps: AppEntry[] };

const MAX_APPS = 2000;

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

/** The real apps of a `start_apps` answer (kind "app"), read with a type check and bounded. */
export function catalogue_apps(answer: unknown): AppEntry[] {
  if (!Array.isArray(answer)) return [];
  return answer
    .slice(0, MAX_APPS)
    .filter((a): a is AppEntry => is_app_entry(a) && (a as { kind?: unknown }).kind === "app");
}

export class Panel {
  private catalogue: Promise<AppEntry[] | null> | null = null;
  private content: PanelContent | null = null;
  private readonly search: HTMLInputElement;
  private readonly title: HTMLElement;
  private readonly grid: HTMLElement;
  private readonly empty: HTMLElement;

  constructor(
    private readonly inner: HTMLElement,
    private readonly changed: () => void,
  ) {
    this.title = document.createElement("div");
    this.title.className = "ptitle";
    this.search = document.createElement("input");
    this.search.type = "search";
    this.search.className = "search";
    this.search.placeholder = "Search apps";
    this.search.setAttribute("aria-label", "Search apps");
    this.search.addEventListener("input", () => void this.fill());
    this.grid = document.createElement("div");
    this.grid.className = "grid";
    this.grid.setAttribute("role", "list");
    this.empty = document.createElement("div");
    this.empty.className = "empty";
    inner.append(this.title, this.search, this.grid, this.empty);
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
      // A catalogue that could not be read is asked again the next time the panel opens.
      this.catalogue ??= call("start_apps").then(catalogue_apps, () => null);
    }
    void this.fill();
    if (content.kind === "apps" && content.search) this.search.focus();
  }

  hide(): void {
    this.content = null;
  }

  private async fill(): Promise<void> {
    const content = this.content;
    if (!content) return;
    let apps: AppEntry[] | null;
    if (content.kind === "folder") apps = content.apps;
    else {
      const all = await this.catalogue;
      if (this.content !== content) return;
      if (all === null) this.catalogue = null;
      apps = all === null ? null : filter_apps(all, this.search.value);
    }
    this.grid.replaceChildren(...(apps ?? []).map((a) => this.tile(a)));
    this.empty.textContent =
      apps === null
        ? "The app list is not available."
        : apps.length === 0
          ? this.search.value.trim() !== ""
            ? "No app matches."
            : "No apps yet."
          : "";
    this.empty.hidden = this.empty.textContent === "";
    this.changed();
  }

  private tile(app: AppEntry): HTMLElement {
    const b = document.createElement("button");
    b.type = "button";
    b.className = "tile";
    b.setAttribute("role", "listitem");
    b.title = app.name;
    const pic = document.createElement("span");
    pic.className = "letter";
    pic.textContent = initial_letter(app);
    const name = document.createElement("span");
    name.className = "tname";
    name.textContent = app.name;
    b.append(pic, name);
    b.addEventListener("click", () => void launch_item(launch_path(app), app.name));
    return b;
  }
}
