// Native pop-up menus (`menu_popup`) built from the dock's menu items: an item with something to
// do gets the next id counted from 1 in building order, an item without one is a disabled label
// (a separator for "-"), an item with a list is a submenu; separators at the start or end of a
// list or right after another separator are dropped. User texts are cut to 60 characters with
// "&" doubled, since Windows reads a single "&" as the mark of a keyboard letter.

import { call } from "../shared/core";
import type { MenuItem } from "./shell_rules";

export interface NativeNode {
  text: string;
  id?: number;
  items?: NativeNode[];
}

const MAX_TEXT = 60;

/** A user text as a native menu shows it: at most 60 characters, "&" doubled. */
export function menu_text(text: string): string {
  const chars = [...text];
  const cut = chars.length > MAX_TEXT ? chars.slice(0, MAX_TEXT - 1).join("") + "…" : text;
  return cut.replaceAll("&", "&&");
}

function acts(item: MenuItem): boolean {
  return !item.disabled && (item.run !== undefined || item.action !== undefined);
}

/** The nodes of `items` and, by id, the item each id answers. */
export function native_nodes(items: MenuItem[]): { nodes: NativeNode[]; by_id: Map<number, MenuItem> } {
  const by_id = new Map<number, MenuItem>();
  let next = 1;
  const build = (list: MenuItem[]): NativeNode[] => {
    const out: NativeNode[] = [];
    for (const item of list) {
      const sep = item.label === "-" && !acts(item) && !item.items;
      if (sep && (out.length === 0 || out[out.length - 1]!.text === "-")) continue;
      if (item.items) out.push({ text: menu_text(item.label), items: build(item.items) });
      else if (acts(item)) {
        by_id.set(next, item);
        out.push({ text: menu_text(item.label), id: next++ });
      } else out.push({ text: sep ? "-" : menu_text(item.label) });
    }
    while (out.length > 0 && out[out.length - 1]!.text === "-" && out[out.length - 1]!.id === undefined) out.pop();
    return out;
  };
  const nodes = build(items);
  return { nodes, by_id };
}

/** Shows `items` as a native menu at the pointer; the picked item, or null (dismissed or failed). */
export async function native_menu(items: MenuItem[]): Promise<MenuItem | null> {
  const { nodes, by_id } = native_nodes(items);
  let picked: unknown;
  try {
    picked = await call("menu_popup", { items: nodes as unknown as Array<Record<string, unknown>> });
  } catch {
    return null;
  }
  return typeof picked === "number" ? (by_id.get(picked) ?? null) : null;
}
