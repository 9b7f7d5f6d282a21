// The settings page's tabs and how an address fragment or a "settings-tab" payload picks one.
import type { TabId } from "./tab_api";

export interface TabInfo {
  id: TabId;
  label: string;
}

export const TABS: readonly TabInfo[] = [
  { id: "general", label: "General" },
  { id: "design", label: "Design your bar" },
  { id: "connections", label: "Connections" },
  { id: "displays", label: "Displays" },
  { id: "privacy", label: "Privacy" },
  { id: "about", label: "About" },
];

export interface TabTarget {
  tab: TabId;
  /** The part after the first colon; null when there is none or it is empty. */
  section: string | null;
}

function tab_of(name: string): TabId | null {
  if (name === "workshop") return "design";
  return TABS.find((t) => t.id === name)?.id ?? null;
}

function split(text: string): [string, string | null] {
  const colon = text.indexOf(":");
  if (colon < 0) return [text, null];
  const rest = text.slice(colon + 1);
  return [text.slice(0, colon), rest === "" ? null : rest];
}

/** A "settings-tab" payload (a tab id, or "workshop", optionally ":" and a section); null when it names no tab. */
export function parse_tab_target(payload: unknown): TabTarget | null {
  if (typeof payload !== "string" || payload.length > 1000) return null;
  const [name, section] = split(payload);
  const tab = tab_of(name);
  return tab ? { tab, section } : null;
}

/** The first tab from the address's fragment (with or without its "#"): General when it names none. */
export function tab_from_fragment(fragment: string): TabTarget {
  let text = fragment.startsWith("#") ? fragment.slice(1) : fragment;
  try {
    text = decodeURIComponent(text);
  } catch {
    // kept as written
  }
  return parse_tab_target(text) ?? { tab: "general", section: null };
}

/** The designer's address inside the Design tab. */
export function designer_address(section: string | null): string {
  return section ? `workshop.html#${section}` : "workshop.html";
}
