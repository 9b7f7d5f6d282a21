// The keyboard layout in the vask: the language chip (a tile while the "lang" widget is placed
// large, and the closed face's item while it is placed compact), shown with two layouts or more;
// a click on the chip switches the window being typed into to its next layout (`kb_next`) and
// reads the layout again. When the layout changes, the closed vask shows the language pop-up
// with the new code for a moment, unless `langOsd` is false. Follows `kb_layout` and the
// `kblayout` event while either is wanted.
import { type KbLayout, layout_label, read_layout } from "../shared/models/kb_layout";
import { widgets_of } from "../shared/models/widgets";
import type { ClosedItems } from "./closed_items";
import type { VaskContext, VaskModule } from "./context";
import { button, el } from "./dom";

export const LANG_OSD_MS = 1500;
export const LANG_REREAD_MS = 350;

export function mount_lang(ctx: VaskContext, tiles: HTMLElement, items: ClosedItems, tosd: HTMLElement): VaskModule {
  const chip = button("tile lang", "Keyboard layout");
  chip.dataset.view = "lang/large/";
  chip.hidden = true;
  const value = el("span", "tval");
  chip.append(el("span", "tname", "Keyboard"), value);
  tiles.append(chip);
  let layout: KbLayout | null = null;
  let osd_cancel: (() => void) | null = null;
  let following = false;

  const placed = (size: "large" | "compact"): boolean =>
    widgets_of({ ...ctx.config() }).some((x) => x.id === "lang" && x.size === size && x.view !== "none");
  const osd_on = (): boolean => ctx.config().langOsd !== false;

  function popup(word: string): void {
    if (ctx.is_open()) return;
    osd_cancel?.();
    tosd.dataset.kind = "lang";
    tosd.replaceChildren(el("span", "oglyph", "⌨"), el("span", "opct", word));
    tosd.hidden = false;
    ctx.say(`Keyboard ${word}`);
    ctx.lay_out();
    osd_cancel = ctx.later(() => {
      if (tosd.dataset.kind === "lang") {
        tosd.replaceChildren();
        tosd.hidden = true;
      }
      ctx.lay_out();
    }, LANG_OSD_MS);
  }

  function draw(): void {
    const many = !!layout && layout.count >= 2;
    chip.hidden = !many || !placed("large");
    if (layout) {
      value.textContent = layout.short;
      chip.setAttribute("aria-label", layout_label(layout));
      chip.title = layout_label(layout);
    }
    items.redraw("lang");
    ctx.lay_out();
  }

  function take(v: unknown): void {
    const next = read_layout(v);
    if (!next) return;
    const before = layout;
    layout = next;
    if (before && next.count >= 2 && next.short !== before.short && osd_on()) popup(next.short);
    draw();
  }
  const read = (): void => void ctx.call("kb_layout").then(take, () => {});

  function follow(): void {
    if (following || !(osd_on() || placed("large") || placed("compact"))) return;
    following = true;
    read();
  }

  chip.addEventListener("click", () => {
    void ctx.call("kb_next").then(
      () => void ctx.later(read, LANG_REREAD_MS),
      () => {},
    );
  });
  items.register("lang", (span) => {
    span.textContent = layout && layout.count >= 2 ? layout.short : "";
  });
  ctx.listen("kblayout", (v) => {
    if (following) take(v);
  });
  follow();
  return {
    on_config: () => {
      follow();
      draw();
    },
  };
}
