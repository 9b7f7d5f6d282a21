// The vask's status items: short items that modules add under their own source (the signals
// add one per signal), each with a key, a text, an alert flag (drawn as urgent), an optional
// label, a tooltip and a click action; shown as one row of buttons in the panel.
import { el } from "./dom";

export interface StatusItem {
  key: string;
  text: string;
  alert: boolean;
  label: string;
  tip: string;
  click: () => void;
}

export interface StatusItems {
  /** Replaces the items of `source`. */
  set(source: string, items: StatusItem[]): void;
  readonly root: HTMLElement;
}

export function mount_status_items(after: HTMLElement, changed: () => void): StatusItems {
  const root = el("div", "sitems");
  root.setAttribute("role", "list");
  root.setAttribute("aria-label", "Status");
  root.hidden = true;
  after.after(root);
  const sources = new Map<string, StatusItem[]>();

  function draw(): void {
    const all = [...sources.values()].flat();
    root.replaceChildren(
      ...all.map((item) => {
        const row = el("div", "sitem");
        row.setAttribute("role", "listitem");
        const b = el("button", `sbtn${item.alert ? " urgent" : ""}`);
        b.type = "button";
        b.dataset.key = item.key;
        b.title = item.tip;
        b.append(el("span", "stext", item.text));
        if (item.label) b.append(el("span", "slabel", item.label));
        b.addEventListener("click", () => item.click());
        row.append(b);
        return row;
      }),
    );
    root.hidden = all.length === 0;
    changed();
  }

  return {
    root,
    set(source, items) {
      if (items.length === 0) sources.delete(source);
      else sources.set(source, items);
      draw();
    },
  };
}
