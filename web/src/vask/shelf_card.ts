// The shelf card: the chip with the number of held files, the card with its grid of tiles and
// summary line, the "Shelf list" drawer with its Files and Clipboard tabs, the drop cues while
// files are dragged towards the vask, and the messages about what landed. Talks to native code
// through the shelf and clipboard commands and events only.
import { make_message } from "../shared/models/messages";
import type { ClosedItems } from "./closed_items";
import type { Config, VaskContext, VaskModule } from "./context";
import { button, el } from "./dom";
import { icon } from "./icons";
import {
  NO_CUE,
  age_text,
  apply_cue,
  cue_shown,
  files_text,
  grid_fit,
  is_picture_kind,
  kind_of,
  read_clip_list,
  read_shelf_list,
  size_text,
  summary_line,
  time_left,
  type ClipItem,
  type Cue,
  type CueInput,
  type ShelfItem,
  type ShelfList,
} from "./shelf_model";

export const LANDING_MS = 1420;
export const CUE_RESET_MS = 10_000;
/** Rows of the file list drawn at once, and some of them around those in sight. */
export const LIST_ROWS = 60;
const ROWS_AROUND = 15;
/** A row's height until a drawn one has been measured. */
const ROW_PITCH_GUESS = 44;
/** The longest "Add files…" holds the vask open for its file picker. */
export const ADD_HOLD_MS = 600_000;
const DRAG_PX = 4;

export interface ShelfCardHost {
  chips: HTMLElement;
  /** The closed face's items: the shelf's item shows the number of held files. */
  items?: ClosedItems;
  drawer: HTMLElement;
  island: HTMLElement;
  drop_cue: HTMLElement;
  /** The detail card's element, and whether the shelf is the open detail. */
  card(): HTMLElement | null;
  shown(): boolean;
  show(on: boolean): void;
  open_island(): void;
  /** Asks the island to close (refused while the pointer is over it); `now`: closes it at once. */
  close_island(now?: boolean): void;
  island_open(): boolean;
  /** Keeps the island open for at most `ms` (Infinity: until released) while `still` holds; gives the release. */
  hold(ms: number, still?: () => boolean): () => void;
}

export interface ShelfCard extends VaskModule {
  /** Draws the card into the detail card when the shelf is the open detail. */
  draw(): void;
  cue(input: CueInput): void;
  /** What the closed island shows for the drag the shelf follows: "hold", "peek" or nothing. */
  face(): "hold" | "peek" | "none";
}

export function mount_shelf_card(ctx: VaskContext, host: ShelfCardHost): ShelfCard {
  let list: ShelfList = { items: [], busy: 0, held: 0, cap: 2147483648 };
  let clips: ClipItem[] = [];
  let note: string | null = null;
  let tab: "files" | "clip" = "files";
  let keep_open = false;
  let clip_on = false;
  let hinted = false;
  let cue: Cue = NO_CUE;
  let cancel_cue: (() => void) | null = null;
  let pending: Set<string> | null = null;
  let landing = new Set<string>();
  const selection = new Set<string>();
  /** Where a Shift range starts: the item last toggled. */
  let anchor: string | null = null;
  /** Held while "Keep the Shelf open" is on. */
  let keep_release: (() => void) | null = null;
  const thumbs = new Map<string, string>();
  const clip_thumbs = new Map<string, string>();
  const icons = new Map<string, string>();
  const fetching = new Set<string>();

  const chip = button("chip shelf", "Shelf", "tray");
  chip.dataset.view = "shelf/large/";
  const chip_n = el("span", "n");
  chip.append(chip_n);
  host.chips.append(chip);
  chip.addEventListener("click", () => toggle());
  host.items?.register("shelf", (span) => {
    const n = list.items.length;
    span.replaceChildren(...(n ? [icon("tray"), el("span", "", String(n))] : []));
    span.title = n ? files_text(n) : "";
  });

  const say = (text: string) => ctx.say(text);
  const call = (name: string, args: Record<string, unknown> = {}) => ctx.call(name, args);

  function set_keep_open(on: boolean): void {
    keep_open = on;
    // Only while the card is shown: Back leaves the island free to close.
    if (on && !keep_release) keep_release = host.hold(Infinity, () => keep_open && host.shown());
    else if (!on && keep_release) {
      const release = keep_release;
      keep_release = null;
      release();
    }
  }

  function toggle_selected(id: string): void {
    if (selection.has(id)) selection.delete(id);
    else selection.add(id);
    anchor = id;
  }
  /** The items from the anchor to `id`, in list order, become the selection. */
  function select_range(id: string): void {
    const ids = list.items.map((i) => i.id);
    const from = anchor !== null ? ids.indexOf(anchor) : -1;
    const to = ids.indexOf(id);
    if (from < 0 || to < 0) return toggle_selected(id);
    selection.clear();
    for (const x of ids.slice(Math.min(from, to), Math.max(from, to) + 1)) selection.add(x);
  }

  function url_of(bytes: unknown): string | null {
    if (!(bytes instanceof ArrayBuffer) && !ArrayBuffer.isView(bytes)) return null;
    return URL.createObjectURL(new Blob([bytes as ArrayBuffer], { type: "image/png" }));
  }

  // Thumbnails and app icons are asked for the items drawn (the card's tiles and, while it is
  // open, the list's rows), and the answers that arrive together redraw once.
  let redraw_due = false;
  function redraw_soon(): void {
    if (redraw_due) return;
    redraw_due = true;
    ctx.later(() => {
      redraw_due = false;
      draw();
    }, 0);
  }
  function fetch_thumbs(items: readonly ShelfItem[]): void {
    for (const i of items) {
      if (!i.thumb || thumbs.has(i.id) || fetching.has(i.id)) continue;
      fetching.add(i.id);
      void call("shelf_thumb", { id: i.id })
        .then((b) => {
          const u = url_of(b);
          if (!list.items.some((x) => x.id === i.id)) {
            if (u) URL.revokeObjectURL(u);
            return;
          }
          // An empty address: asked once, shown by its kind.
          thumbs.set(i.id, u ?? "");
          if (u) redraw_soon();
        })
        .catch(() => thumbs.set(i.id, ""))
        .finally(() => fetching.delete(i.id));
    }
    for (const i of items) {
      if (!i.app || icons.has(i.app)) continue;
      icons.set(i.app, "");
      void call("icon", { path: i.app })
        .then((b) => {
          const u = typeof b === "string" ? b : url_of(b);
          if (u) icons.set(i.app, u);
          redraw_soon();
        })
        .catch(() => {});
    }
  }

  function apply_list(v: unknown): void {
    const before = list.items.length;
    const was_busy = list.busy > 0;
    list = read_shelf_list(v);
    const ids = new Set(list.items.map((i) => i.id));
    for (const id of [...selection]) if (!ids.has(id)) selection.delete(id);
    if (anchor !== null && !ids.has(anchor)) anchor = null;
    for (const [id, u] of [...thumbs]) {
      if (ids.has(id)) continue;
      if (u) URL.revokeObjectURL(u);
      thumbs.delete(id);
    }
    if (was_busy && list.busy === 0 && !note) {
      void call("status_list")
        .then((s) => {
          const hit = Array.isArray(s) ? s.find((x) => x && (x as { code?: unknown }).code === "shelf_drop") : null;
          const line = hit ? (hit as { line?: unknown }).line : null;
          if (typeof line === "string" && line && !note) {
            note = line;
            say(line);
            draw();
          }
        })
        .catch(() => {});
    }
    const count = list.items.length;
    if (count > before && list.busy === 0) say(files_text(count));
    if (count === 0 && list.busy === 0 && !clip_on && host.shown()) host.show(false);
    draw();
  }

  function apply_clips(v: unknown): void {
    clips = read_clip_list(v);
    for (const c of clips) {
      if (c.kind !== "image" || clip_thumbs.has(c.id)) continue;
      clip_thumbs.set(c.id, "");
      void call("clip_thumb", { id: c.id })
        .then((b) => {
          const u = url_of(b);
          if (u) clip_thumbs.set(c.id, u);
          draw_drawer();
        })
        .catch(() => {});
    }
    draw_drawer();
  }

  function toggle(): void {
    if (host.shown()) return host.show(false);
    if (list.items.length === 0 && list.busy === 0 && !clip_on) return;
    if (clip_on && list.items.length === 0 && list.busy === 0) {
      tab = "clip";
      open_drawer();
    }
    host.show(true);
  }

  // ---- the card ----

  function tile(i: ShelfItem): HTMLElement {
    const t = el("div", "stile");
    t.dataset.id = i.id;
    t.title = i.name;
    if (selection.has(i.id)) t.classList.add("sel");
    if (landing.has(i.id)) t.classList.add("landing");
    const kind = kind_of(i.name);
    const thumb = thumbs.get(i.id);
    const icon = i.app ? icons.get(i.app) : undefined;
    const shown = (thumb && is_picture_kind(kind) ? thumb : null) ?? (i.app ? icon || thumb : thumb);
    t.append(shown ? picture(shown) : el("span", "kind", kind));
    return t;
  }

  function draw(): void {
    chip.hidden = list.items.length === 0 && list.busy === 0 && !clip_on;
    chip_n.textContent = list.items.length ? String(list.items.length) : "";
    const text = files_text(list.items.length);
    chip.title = text;
    chip.setAttribute("aria-label", list.items.length ? `Shelf, ${text}` : "Shelf");
    host.items?.redraw("shelf");
    const card = host.shown() ? host.card() : null;
    const body = card?.querySelector<HTMLElement>(".cbody");
    if (body) {
      const head = el("div", "shead");
      const add = button("sadd", "Pick files to hold here, without dragging");
      add.textContent = "Add files…";
      add.addEventListener("click", () => {
        const release = host.hold(ADD_HOLD_MS);
        void call("shelf_add")
          .catch(() => {})
          .finally(release);
      });
      const clear = button("sclear", "Remove every file from the shelf");
      clear.textContent = "Clear all";
      clear.addEventListener("click", () => void call("shelf_clear").catch(() => {}));
      const keep = button(
        "skeep",
        "Keep the Shelf open: it stays when the pointer leaves, until you turn this off or press Esc",
      );
      keep.setAttribute("aria-pressed", String(keep_open));
      keep.textContent = "Keep the Shelf open";
      keep.addEventListener("click", () => {
        set_keep_open(!keep_open);
        draw();
      });
      const lister = button("slist", clip_on ? "List the files and the clipboard" : "List the files");
      lister.textContent = "List";
      lister.hidden = list.items.length === 0 && !clip_on;
      lister.addEventListener("click", () => (host.drawer.hidden ? open_drawer() : close_drawer()));
      head.append(add, clear, keep, lister);
      const grid = el("div", "sgrid");
      const fit = grid_fit(list.items.length, body.clientWidth);
      grid.style.gridTemplateColumns = `repeat(${fit.columns}, 44px)`;
      const drawn = list.items.slice(0, fit.shown);
      fetch_thumbs(drawn);
      for (const i of drawn) grid.append(tile(i));
      if (fit.more > 0) {
        const more = el("div", "stile more", `+${fit.more}`);
        more.title = `${fit.more} more. Drag to take all ${list.items.length} files`;
        grid.append(more);
      }
      grid.addEventListener("click", (e) => {
        if (dragged) return;
        const t = e.target instanceof Element ? e.target.closest<HTMLElement>(".stile") : null;
        if (!t?.dataset.id) return;
        const id = t.dataset.id;
        if (e.shiftKey) select_range(id);
        else toggle_selected(id);
        tab = "files";
        open_drawer();
        draw();
      });
      grid.addEventListener("pointerdown", (e) => start_drag(e));
      const line = el("p", "ssum", summary_line(list, note));
      body.replaceChildren(head, grid, line);
    }
    draw_drawer();
    ctx.lay_out();
  }

  // ---- dragging out ----

  let dragged = false;
  function start_drag(e: PointerEvent): void {
    if (e.button !== 0) return;
    const t = e.target instanceof Element ? e.target.closest<HTMLElement>(".stile, .srow") : null;
    if (!t || (e.target instanceof Element && e.target.closest("button"))) return;
    const ids = t.classList.contains("more")
      ? list.items.map((i) => i.id)
      : t.dataset.id && selection.has(t.dataset.id)
        ? [...selection]
        : t.dataset.id
          ? [t.dataset.id]
          : [];
    if (ids.length === 0) return;
    dragged = false;
    const x0 = e.clientX;
    const y0 = e.clientY;
    const move = (m: PointerEvent) => {
      if (dragged || Math.hypot(m.clientX - x0, m.clientY - y0) < DRAG_PX) return;
      dragged = true;
      done();
      void call("shelf_drag_out", { ids })
        .then((ok) => {
          if (ok === true) say(ids.length === 1 ? "Used, off the shelf" : `${ids.length} files used, off the shelf`);
        })
        .catch(() => {});
    };
    const up = () => {
      done();
      setTimeout(() => (dragged = false));
    };
    const done = () => {
      document.removeEventListener("pointermove", move);
      document.removeEventListener("pointerup", up);
    };
    document.addEventListener("pointermove", move);
    document.addEventListener("pointerup", up);
  }

  // ---- acting on files ----

  function name_of(id: string): string {
    return list.items.find((i) => i.id === id)?.name ?? "";
  }
  function copy(ids: string[]): void {
    void call("shelf_copy", { ids })
      .then((ok) => {
        if (ok !== true) return say("Could not copy");
        say(
          ids.length === 1
            ? `Copied ${name_of(ids[0]!)}. Paste to use it`
            : `Copied ${ids.length} files. Paste to use them`,
        );
      })
      .catch(() => say("Could not copy"));
  }
  function remove(ids: string[]): void {
    say(ids.length === 1 ? `Removed ${name_of(ids[0]!)}` : `Removed ${ids.length} files`);
    void call("shelf_remove", { ids }).catch(() => {});
  }
  function pin(ids: string[], on: boolean): void {
    for (const id of ids) void call("shelf_pin", { id, on }).catch(() => {});
  }
  function menu_for(id: string): void {
    const ids = selection.has(id) ? [...selection] : [id];
    const all_pinned = ids.every((x) => list.items.find((i) => i.id === x)?.pinned);
    const items = [
      { text: "Open", id: 1 },
      { text: ids.length === 1 ? "Copy" : `Copy ${ids.length} files`, id: 2 },
      { text: "Show in folder", id: 3 },
      { text: "-", id: 0 },
      { text: all_pinned ? "Unpin" : "Pin", id: 4 },
      { text: ids.length === 1 ? "Remove" : `Remove ${ids.length} files`, id: 5 },
    ];
    host.open_island();
    void call("menu_popup", { items })
      .then((pick) => {
        if (pick === 1) void call("shelf_open", { id }).catch(() => {});
        else if (pick === 2) copy(ids);
        else if (pick === 3) void call("shelf_show", { id }).catch(() => {});
        else if (pick === 4) pin(ids, !all_pinned);
        else if (pick === 5) remove(ids);
      })
      .catch(() => {});
  }
  function clip_menu(c: ClipItem): void {
    const items = [
      { text: "Copy", id: 1 },
      { text: c.pinned ? "Unpin" : "Pin", id: 2 },
      { text: "Remove", id: 3 },
    ];
    void call("menu_popup", { items })
      .then((pick) => {
        if (pick === 1) clip_copy(c.id);
        else if (pick === 2) void call("clip_pin", { id: c.id, on: !c.pinned }).catch(() => {});
        else if (pick === 3) clip_remove(c.id);
      })
      .catch(() => {});
  }
  function clip_copy(id: string): void {
    void call("clip_copy", { id })
      .then((ok) => say(ok === true ? "Copied. Paste to use it" : "Could not copy"))
      .catch(() => say("Could not copy"));
  }
  function clip_remove(id: string): void {
    say("Removed");
    void call("clip_remove", { id }).catch(() => {});
  }

  // ---- the list drawer ----

  function open_drawer(): void {
    host.drawer.hidden = false;
    draw_drawer();
    ctx.lay_out();
  }
  function close_drawer(): void {
    host.drawer.hidden = true;
    ctx.lay_out();
  }

  function small(cls: string, label: string, text: string, act: () => void): HTMLButtonElement {
    const b = button(cls, label);
    b.textContent = text;
    b.addEventListener("click", (e) => {
      e.stopPropagation();
      act();
    });
    return b;
  }

  function picture(src: string): HTMLImageElement {
    const img = el("img");
    img.src = src;
    img.alt = "";
    return img;
  }

  function option_row(cls: string, key: "id" | "clip", id: string): HTMLLIElement {
    const r = el("li", cls);
    r.dataset[key] = id;
    r.tabIndex = -1;
    r.setAttribute("role", "option");
    return r;
  }

  function file_row(i: ShelfItem): HTMLElement {
    const r = option_row("srow", "id", i.id);
    r.setAttribute("aria-selected", String(selection.has(i.id)));
    const tick = el("span", "stick", selection.has(i.id) ? "✓" : "");
    tick.setAttribute("aria-hidden", "true");
    r.append(tick);
    const kind = kind_of(i.name);
    const thumb = thumbs.get(i.id);
    r.append(thumb && is_picture_kind(kind) ? picture(thumb) : el("span", "glyph", kind));
    const text = el("div", "stext");
    text.append(
      el("div", "sname", i.name),
      el("div", "sline", [kind, size_text(i.size), time_left(i.ends, Date.now())].join(" · ")),
    );
    r.append(
      text,
      small(
        "spin",
        i.pinned ? `Unpin ${i.name}` : `Pin ${i.name}: keep it past 10 hours`,
        i.pinned ? "Unpin" : "Pin",
        () => pin([i.id], !i.pinned),
      ),
      small(
        "sshow",
        `Show ${i.name} in its folder`,
        "Show",
        () => void call("shelf_show", { id: i.id }).catch(() => {}),
      ),
      small("sremove", `Remove ${i.name}`, "Remove", () => remove([i.id])),
    );
    r.addEventListener("click", (e) => {
      if (dragged) return;
      if (e.shiftKey) select_range(i.id);
      else if (e.ctrlKey || e.target === tick) toggle_selected(i.id);
      else return void call("shelf_open", { id: i.id }).catch(() => {});
      r.focus();
      draw();
    });
    r.addEventListener("keydown", (e) => {
      if (e.key === " ") {
        e.preventDefault();
        if (e.shiftKey) select_range(i.id);
        else toggle_selected(i.id);
        draw();
      } else if (e.key === "Enter") void call("shelf_open", { id: i.id }).catch(() => {});
      else if (e.key === "c" && e.ctrlKey) copy(selection.has(i.id) ? [...selection] : [i.id]);
      else if (e.key === "Delete" || e.key === "Backspace") {
        e.preventDefault();
        const ids = selection.has(i.id) ? [...selection] : [i.id];
        focus_after_removing(r, new Set(ids));
        remove(ids);
      } else if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
        e.preventDefault();
        menu_for(i.id);
      }
    });
    r.addEventListener("pointerdown", (e) => start_drag(e));
    return r;
  }

  /** The focus moves to the next row not being removed, else the previous one, else the list button. */
  function focus_after_removing(row: HTMLElement, going: Set<string>): void {
    const rows = [...(row.parentElement?.querySelectorAll<HTMLElement>(".srow") ?? [])];
    const at = rows.indexOf(row);
    const stays = (x: HTMLElement) => !going.has(x.dataset.id ?? "");
    const next = rows.slice(at + 1).find(stays) ?? rows.slice(0, Math.max(0, at)).reverse().find(stays);
    (next ?? host.card()?.querySelector<HTMLElement>(".slist"))?.focus();
  }

  function clip_row(c: ClipItem): HTMLElement {
    const r = option_row("srow clip", "clip", c.id);
    const pic = clip_thumbs.get(c.id);
    if (c.kind === "image" && pic) r.append(picture(pic));
    const text = el("div", "stext");
    text.append(
      el("div", "sname", c.kind === "image" ? "Picture" : c.preview),
      el(
        "div",
        "sline",
        [c.kind === "image" ? `${c.w} x ${c.h}` : "Text", size_text(c.size), age_text(c.added, Date.now())].join(" · "),
      ),
    );
    r.append(
      text,
      small(
        "spin",
        c.pinned ? "Unpin" : "Pin: keep it past the 100 newest",
        c.pinned ? "Unpin" : "Pin",
        () => void call("clip_pin", { id: c.id, on: !c.pinned }).catch(() => {}),
      ),
      small("sremove", "Remove", "Remove", () => clip_remove(c.id)),
    );
    r.addEventListener("click", () => clip_copy(c.id));
    r.addEventListener("keydown", (e) => {
      if (e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        clip_copy(c.id);
      } else if (e.key === "Delete" || e.key === "Backspace") clip_remove(c.id);
      else if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
        e.preventDefault();
        clip_menu(c);
      }
    });
    return r;
  }

  // Of a long file list the drawer draws the rows in sight and some around them; the list's
  // padding stands in for the others. `reach` is a file the keyboard moves to (drawn, focused).
  let row_pitch = ROW_PITCH_GUESS;
  let drawn_first = 0;
  function drawn_span(d: HTMLElement, box_top: number, reach: string | null): number {
    const n = list.items.length;
    if (n <= LIST_ROWS) return 0;
    const last_first = n - LIST_ROWS;
    const at = reach === null ? -1 : list.items.findIndex((i) => i.id === reach);
    const from = at >= 0 ? at - ROWS_AROUND : Math.floor(Math.max(0, d.scrollTop - box_top) / row_pitch) - ROWS_AROUND;
    return Math.max(0, Math.min(last_first, from));
  }

  function draw_drawer(reach: string | null = null): void {
    const d = host.drawer;
    if (d.hidden) return;
    const focused = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const keep =
      reach ?? (focused && d.contains(focused) ? (focused.dataset.id ?? focused.dataset.clip ?? null) : null);
    const box_top = d.querySelector<HTMLElement>(".slistbox")?.offsetTop ?? 0;
    if (!clip_on) tab = "files";
    const head = el("div", "shlhead");
    head.append(el("h2", "ctitle", "Shelf list"));
    if (clip_on) {
      const tabs = el("div", "stabs");
      tabs.setAttribute("role", "tablist");
      for (const [id, label] of [
        ["files", "Files"],
        ["clip", "Clipboard"],
      ] as const) {
        const t = button(`stab ${id}`, label);
        t.textContent = label;
        if (id === "clip") t.title = "What you copied, kept on this PC";
        t.setAttribute("role", "tab");
        t.setAttribute("aria-selected", String(tab === id));
        t.addEventListener("click", () => {
          tab = id;
          draw_drawer();
        });
        tabs.append(t);
      }
      tabs.addEventListener("keydown", (e) => {
        if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
        tab = tab === "files" ? "clip" : "files";
        draw_drawer();
        d.querySelector<HTMLElement>(`.stab.${tab}`)?.focus();
      });
      head.append(tabs);
    }
    if (tab === "files" && selection.size > 0) {
      const bar = el("div", "sselbar");
      const ids = [...selection];
      const all_pinned = ids.every((x) => list.items.find((i) => i.id === x)?.pinned);
      bar.append(
        el("span", "", `${ids.length} selected`),
        small("scopy", "Copy the files, then paste them where you need them", "Copy", () => copy(ids)),
        small("sremove", "Remove", "Remove", () => remove(ids)),
        small("spin", all_pinned ? "Unpin" : "Pin", all_pinned ? "Unpin" : "Pin", () => pin(ids, !all_pinned)),
        small("sclearsel", "Clear selection", "Clear selection", () => {
          selection.clear();
          anchor = null;
          draw();
        }),
      );
      head.append(bar);
    }
    if (tab === "clip" && clips.length > 0)
      head.append(small("sclipclear", "Clear all", "Clear all", () => void call("clip_clear").catch(() => {})));
    const box = el("ul", "slistbox");
    box.setAttribute("role", "listbox");
    if (tab === "files") {
      box.setAttribute(
        "aria-description",
        "Enter opens, Control C copies, Space selects, Delete removes, the menu key shows more",
      );
      if (list.items.length === 0)
        box.append(el("li", "empty", "No files held. Drop files on the vask, or use Add files."));
      const first = drawn_span(d, box_top, reach);
      drawn_first = first;
      const drawn = list.items.slice(first, first + LIST_ROWS);
      fetch_thumbs(drawn);
      for (const i of drawn) box.append(file_row(i));
      const after = list.items.length - first - drawn.length;
      if (first > 0) box.style.paddingTop = `${first * row_pitch}px`;
      if (after > 0) box.style.paddingBottom = `${after * row_pitch}px`;
    } else {
      box.setAttribute("aria-description", "Enter copies it back, Delete removes, the menu key shows more");
      if (clips.length === 0)
        box.append(el("li", "empty", "Nothing copied yet. Text and pictures you copy appear here."));
      for (const c of clips) box.append(clip_row(c));
    }
    box.addEventListener("keydown", (e) => {
      // Files move over the whole list, drawn or not; clips over their rows.
      const ids =
        tab === "files"
          ? list.items.map((i) => i.id)
          : [...box.querySelectorAll<HTMLElement>(".srow")].map((r) => r.dataset.clip ?? "");
      const active = document.activeElement as HTMLElement | null;
      const at = ids.indexOf((tab === "files" ? active?.dataset.id : active?.dataset.clip) ?? "");
      const to =
        e.key === "ArrowDown"
          ? at + 1
          : e.key === "ArrowUp"
            ? at - 1
            : e.key === "Home"
              ? 0
              : e.key === "End"
                ? ids.length - 1
                : -2;
      if (to === -2 || ids.length === 0) return;
      e.preventDefault();
      const id = ids[Math.max(0, Math.min(ids.length - 1, to))]!;
      const row = box.querySelector<HTMLElement>(`[data-id="${CSS.escape(id)}"], [data-clip="${CSS.escape(id)}"]`);
      if (row) row.focus();
      else draw_drawer(id);
    });
    d.replaceChildren(head, box);
    const first_row = box.querySelector<HTMLElement>(".srow");
    if (first_row && first_row.offsetHeight > 0) row_pitch = first_row.offsetHeight;
    if (keep)
      d.querySelector<HTMLElement>(`[data-id="${CSS.escape(keep)}"], [data-clip="${CSS.escape(keep)}"]`)?.focus({
        preventScroll: reach === null,
      });
  }
  // Scrolling a long file list draws the rows that come into sight.
  host.drawer.addEventListener("scroll", () => {
    if (tab !== "files" || list.items.length <= LIST_ROWS) return;
    const box_top = host.drawer.querySelector<HTMLElement>(".slistbox")?.offsetTop ?? 0;
    if (drawn_span(host.drawer, box_top, null) !== drawn_first) draw_drawer();
  });

  // ---- drop cues ----

  function cue_input(input: CueInput): void {
    cue = apply_cue(cue, input);
    const shown = cue_shown(cue, host.island_open());
    host.island.dataset.shelfCue = shown;
    host.drop_cue.hidden = shown !== "hold";
    if (input === "drop" && !host.island_open()) {
      host.island.classList.add("takein");
      ctx.later(() => host.island.classList.remove("takein"), 420);
    }
    cancel_cue?.();
    cancel_cue = ctx.later(() => {
      if (cue_shown(cue, host.island_open()) !== "none") cue_input("reset");
    }, CUE_RESET_MS);
    ctx.lay_out();
  }

  function drop_starts(): void {
    note = null;
    tab = "files";
    list = { ...list, busy: Math.max(1, list.busy) };
  }

  // An event that comes before the first answers is newer than they are.
  let shelf_heard = false;
  let clip_heard = false;
  ctx.listen("shelf", (p) => {
    shelf_heard = true;
    apply_list(p);
  });
  ctx.listen("clip", (p) => {
    clip_heard = true;
    apply_clips(p);
  });
  ctx.listen("shelf-note", (p) => {
    if (typeof p !== "string") return;
    note = p;
    say(p);
    draw();
  });
  ctx.listen("shelf-saved", (p) => {
    const n = typeof p === "number" ? p : 1;
    ctx.messages.post(make_message("shelf", { text: n === 1 ? "Saved to vask" : `Saved ${n} to vask` }));
  });
  ctx.listen("shelf-dropped", (p) => {
    const n = typeof p === "number" ? p : 0;
    if (!pending) {
      if (n > 0 && !host.island_open())
        ctx.messages.post(make_message("shelf", { text: n === 1 ? "Saved to vask" : `Saved ${n} to vask` }));
      return;
    }
    const before = pending;
    pending = null;
    landing = new Set(list.items.map((i) => i.id).filter((id) => !before.has(id)));
    draw();
    ctx.later(() => {
      landing = new Set();
      draw();
      if (!keep_open) host.close_island();
    }, LANDING_MS);
  });
  ctx.listen("shelf-drag", (p) => {
    if (p !== "drop") return;
    cue_input("drop");
    drop_starts();
    if (host.island_open()) host.show(true);
  });
  ctx.listen(
    "drag-zone",
    (p) => {
      if (p === true) {
        if (!host.shown() && !host.island_open() && !pending) cue_input("zone:1");
      } else cue_input("reset");
    },
    true,
  );
  ctx.listen("drag-start", () => {
    if (cue_shown(cue, host.island_open()) !== "none" || host.shown() || host.island_open()) return;
    cue_input("dock:1");
    if (!hinted && list.items.length === 0 && ctx.config().shelfHinted !== true) {
      hinted = true;
      void ctx.save({ shelfHinted: true });
      say("Drop files on the vask to hold them");
      ctx.later(() => cue_input("dock:0"), 3000);
    } else ctx.later(() => cue_input("dock:0"), 5000);
  });

  // The vask window's own drag-and-drop events (files dragged in from other programs), with the
  // pointer in physical pixels.
  const drag_of = (p: unknown): { paths: string[]; x: number; y: number } => {
    const o = p !== null && typeof p === "object" ? (p as Record<string, unknown>) : {};
    const pos = o.position !== null && typeof o.position === "object" ? (o.position as Record<string, unknown>) : {};
    const paths = Array.isArray(o.paths) ? o.paths.filter((x): x is string => typeof x === "string") : [];
    return { paths, x: typeof pos.x === "number" ? pos.x : 0, y: typeof pos.y === "number" ? pos.y : 0 };
  };
  let was_inside: boolean | null = null;
  const over = (p: unknown, enter: boolean) => {
    const d = drag_of(p);
    if (enter && d.paths.length === 0) return;
    const r = host.island.getBoundingClientRect();
    const x = d.x / (window.devicePixelRatio || 1);
    const y = d.y / (window.devicePixelRatio || 1);
    const now = x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
    if (now !== was_inside) cue_input(now ? "hold" : "near");
    was_inside = now;
  };
  ctx.listen("window:drag-enter", (p) => over(p, true), true);
  ctx.listen("window:drag-over", (p) => over(p, false), true);
  ctx.listen(
    "window:drag-leave",
    () => {
      was_inside = null;
      cue_input("reset");
    },
    true,
  );
  ctx.listen(
    "window:drag-drop",
    (p) => {
      was_inside = null;
      const { paths } = drag_of(p);
      cue_input("reset");
      if (paths.length === 0) return;
      drop_starts();
      if (!host.island_open()) {
        pending = new Set(list.items.map((i) => i.id));
        host.open_island();
      }
      host.show(true);
      void call("shelf_drop_paths", { paths }).catch(() => {});
    },
    true,
  );

  // Heard before the island's own Escape (which closes the card, then the island): a press
  // this handles goes no further.
  document.addEventListener("keydown", (e) => {
    if (e.key !== "Escape" || !host.shown() || e.isComposing) return;
    if (selection.size > 0) {
      selection.clear();
      anchor = null;
      draw();
    } else if (keep_open) {
      set_keep_open(false);
      host.close_island(true);
    } else return;
    e.stopImmediatePropagation();
  });

  void call("shelf_list")
    .then((v) => {
      if (!shelf_heard) apply_list(v);
    })
    .catch(() => {});
  void call("clip_list")
    .then((v) => {
      if (!clip_heard) apply_clips(v);
    })
    .catch(() => {});

  return {
    draw,
    cue: cue_input,
    face: () => cue_shown(cue, host.island_open()),
    on_config(cfg: Readonly<Config>) {
      const on = cfg.clipHistory === true;
      hinted = cfg.shelfHinted === true;
      if (on !== clip_on) {
        clip_on = on;
        if (on)
          void call("clip_list")
            .then(apply_clips)
            .catch(() => {});
      }
      draw();
    },
    on_close() {
      note = null;
      selection.clear();
      anchor = null;
      set_keep_open(false);
      close_drawer();
    },
  };
}
