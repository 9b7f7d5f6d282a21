// The note's chip and tile in the open vask: the note's first line (cut short) and, on the
// tile, how many lines it has. Both open the note card and follow the text as it is typed.
import { view_shown, widgets_of } from "../shared/models/widgets";
import type { VaskContext, VaskModule } from "./context";
import { el, tile_lines, view_shell } from "./dom";
import type { NoteCard } from "./note_card";
import { note_lines, note_title } from "./notes";

export interface NoteChip extends VaskModule {
  chip: HTMLButtonElement;
  tile: HTMLButtonElement;
}

export function mount_note_chip(
  ctx: VaskContext,
  parts: { chips: HTMLElement; tiles: HTMLElement },
  note: NoteCard,
  open_card: () => void,
): NoteChip {
  const chip = view_shell("button", "chip ntchip", "pad/large/chip", parts.chips);
  const tile = view_shell("button", "tile nttile", "pad/large/tile", parts.tiles);
  const { value: tval, line: tline } = tile_lines(tile, "Note");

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
    const chip_was = chip.hidden;
    const tile_was = tile.hidden;
    chip.hidden = !view_shown(layout, "pad", "large", "chip");
    tile.hidden = !view_shown(layout, "pad", "large", "tile");
    if (chip_was !== chip.hidden || tile_was !== tile.hidden) ctx.lay_out();
  }

  chip.addEventListener("click", open_card);
  tile.addEventListener("click", open_card);
  note.follow(draw);
  return { chip, tile, on_config: draw };
}
