// The note's chip, tile and card layer in the open vask: the note's first line (cut short), on the
// tile how many lines it has, and on the layer its first lines. Each opens the note card and
// follows the text as it is typed.
import { view_shown, widgets_of } from "../shared/models/widgets";
import type { VaskContext, VaskModule } from "./context";
import { el, tile_lines, view_shell } from "./dom";
import type { NoteCard } from "./note_card";
import { note_lines, note_title } from "./notes";

/** The lines the card layer shows at most. */
export const LIST_LINES = 4;

export interface NoteChip extends VaskModule {
  chip: HTMLButtonElement;
  tile: HTMLButtonElement;
  card: HTMLElement;
}

export function mount_note_chip(
  ctx: VaskContext,
  parts: { chips: HTMLElement; tiles: HTMLElement; cards?: HTMLElement },
  note: NoteCard,
  open_card: () => void,
): NoteChip {
  const chip = view_shell("button", "chip ntchip", "pad/large/chip", parts.chips);
  const tile = view_shell("button", "tile nttile", "pad/large/tile", parts.tiles);
  const { value: tval, line: tline } = tile_lines(tile, "Note");
  const card = view_shell("section", "card ntw", "pad/large/list", parts.cards);
  const lines = el("button", "ntlines");
  lines.type = "button";
  card.append(el("h2", "ctitle", "Note"), lines);

  function draw(): void {
    const text = note.text();
    const layout = widgets_of({ ...ctx.config() });
    const first = note_title(text, 40);
    const label = first ? `Note: ${first}. Click to write` : "Note: empty. Click to write";
    for (const b of [chip, tile]) {
      b.setAttribute("aria-label", label);
      b.title = label;
    }
    chip.textContent = note_title(text, 16) || "Note";
    tval.textContent = note_title(text, 40) || "Write a note";
    tline.textContent = note_lines(text);
    const shown = text
      .split(/\r?\n|\r/)
      .map((l) => l.trim())
      .filter((l) => l !== "")
      .slice(0, LIST_LINES);
    lines.replaceChildren(
      ...(shown.length ? shown.map((l) => el("span", "ntline", l)) : [el("span", "ntline empty", "Write a note")]),
    );
    lines.setAttribute("aria-label", label);
    lines.title = label;
    const was = [chip.hidden, tile.hidden, card.hidden];
    chip.hidden = !view_shown(layout, "pad", "large", "chip");
    tile.hidden = !view_shown(layout, "pad", "large", "tile");
    card.hidden = !view_shown(layout, "pad", "large", "list");
    if (was[0] !== chip.hidden || was[1] !== tile.hidden || was[2] !== card.hidden) ctx.lay_out();
  }

  for (const b of [chip, tile, lines]) b.addEventListener("click", open_card);
  note.follow(draw);
  return { chip, tile, card, on_config: draw };
}
