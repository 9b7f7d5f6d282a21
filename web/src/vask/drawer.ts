// The drawer beside the open island, for lists that do not fit in it: one list at a time, named
// by its owner, with a heading. It closes with the island.
import type { VaskContext, VaskModule } from "./context";
import { el } from "./dom";

export interface Drawer extends VaskModule {
  /** Shows `owner`'s list under `title`, in place of whatever the drawer held. */
  show(owner: string, title: string, content: readonly Node[]): void;
  /** Closes the drawer when `owner`'s list is in it. */
  hide(owner: string): void;
  /** Whose list shows, or null. */
  owner(): string | null;
  /** Replaces the list of `owner` while it shows. */
  fill(owner: string, content: readonly Node[]): void;
}

export function mount_drawer(ctx: VaskContext, box: HTMLElement): Drawer {
  let owner: string | null = null;
  const head = el("h2", "dhead");
  const list = el("div", "dlist");
  box.setAttribute("role", "region");

  const hide_all = (): void => {
    if (owner === null) return;
    owner = null;
    box.hidden = true;
    box.replaceChildren();
    ctx.lay_out();
  };
  return {
    show(who, title, content) {
      owner = who;
      head.textContent = title;
      box.setAttribute("aria-label", title);
      list.replaceChildren(...content);
      box.replaceChildren(head, list);
      box.hidden = false;
      ctx.lay_out();
    },
    hide(who) {
      if (owner === who) hide_all();
    },
    owner: () => owner,
    fill(who, content) {
      if (owner === who) list.replaceChildren(...content);
    },
    on_close: hide_all,
  };
}
