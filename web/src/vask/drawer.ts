// The drawer beside the island: one drop-down area that a module fills, opened with a label, a
// width, a role and a close callback. It closes on Escape (the callback is told so), on a press
// outside unless opened with `keep`, or when its owner closes it; focus that was inside goes
// back to the element that had it before.
import type { VaskModule } from "./context";
import { el } from "./dom";

export interface DrawerSpec {
  /** Who fills it ("requests"); `shows` answers it. */
  owner: string;
  label: string;
  width: number;
  role: string;
  fill: (root: HTMLElement) => void;
  /** Runs once when it closes; `escaped` when the Escape key closed it. */
  on_close?: (escaped: boolean) => void;
  /** Stays open on presses outside. */
  keep?: boolean;
  /** Drops down under the island in place of standing beside it. */
  under?: boolean;
}

export interface Drawer extends VaskModule {
  open(spec: DrawerSpec): void;
  close(): void;
  /** The owner whose content shows, or null. */
  shows(): string | null;
  /** A list under a heading: shows `owner`'s `content` under `title`, in place of what it held. */
  show(owner: string, title: string, content: readonly Node[]): void;
  /** Closes the drawer when `owner`'s content is in it. */
  hide(owner: string): void;
  /** Replaces the list of `owner` while it shows. */
  fill(owner: string, content: readonly Node[]): void;
  /** The same as `shows`, for the list owners. */
  owner(): string | null;
  readonly root: HTMLElement;
}

/** The width of a list drawer, as the stylesheet's side drawer. */
const LIST_WIDTH = 240;

export function mount_drawer(root: HTMLElement, changed: () => void): Drawer {
  let spec: DrawerSpec | null = null;
  let opener: Element | null = null;

  function close(escaped = false): void {
    if (!spec) return;
    const was = spec;
    spec = null;
    const focus_inside = root.contains(document.activeElement);
    root.hidden = true;
    root.replaceChildren();
    for (const a of ["aria-label", "role"]) root.removeAttribute(a);
    if (focus_inside && opener instanceof HTMLElement && opener.isConnected) opener.focus();
    opener = null;
    was.on_close?.(escaped);
    changed();
  }

  root.addEventListener("keydown", (e) => {
    if (e.key !== "Escape" || !spec) return;
    e.stopPropagation();
    close(true);
  });
  document.addEventListener("pointerdown", (e) => {
    if (spec && !spec.keep && e.target instanceof Node && !root.contains(e.target)) close();
  });

  const api: Drawer = {
    root,
    open(next) {
      if (spec && spec.owner !== next.owner) close();
      if (!spec) opener = document.activeElement;
      spec = next;
      root.setAttribute("aria-label", next.label);
      root.setAttribute("role", next.role);
      root.style.width = `${next.width}px`;
      root.dataset.under = next.under ? "1" : "";
      root.replaceChildren();
      next.fill(root);
      root.hidden = false;
      changed();
    },
    close: () => close(),
    shows: () => spec?.owner ?? null,
    owner: () => spec?.owner ?? null,
    show(owner, title, content) {
      const list = el("div", "dlist");
      list.replaceChildren(...content);
      api.open({
        owner,
        label: title,
        width: LIST_WIDTH,
        role: "region",
        fill: (box) => box.replaceChildren(el("h2", "dhead", title), list),
      });
    },
    hide(owner) {
      if (spec?.owner === owner) close();
    },
    fill(owner, content) {
      if (spec?.owner === owner) root.querySelector(".dlist")?.replaceChildren(...content);
    },
    on_close: () => close(),
  };
  return api;
}
