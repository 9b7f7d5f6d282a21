// The clock faces card (the dial widget's flip, analog, dots and digits views): the time in the
// first face the widget list shows, drawn again at every minute while the vask is open. Dots
// draws the digits on a 5 x 7 grid of dots; flip puts each digit on a card split in the middle;
// analog is a face with hour and minute hands; digits is the time in large figures.
import { view_shown, widgets_of } from "../shared/models/widgets";
import { clock_text, next_redraw_ms } from "./clock";
import type { Config, VaskContext, VaskModule } from "./context";
import { el } from "./dom";

export const FACES = ["flip", "analog", "dots", "digits"] as const;
export type Face = (typeof FACES)[number];

/** The face the list shows (the first in the catalogue's order), or null. */
export function shown_face(cfg: Readonly<Config>): Face | null {
  const list = widgets_of({ ...cfg });
  return FACES.find((f) => view_shown(list, "dial", "large", f)) ?? null;
}

// Rows of five dots, top first: 1 is lit.
const DOT_ROWS: Record<string, readonly string[]> = {
  "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
  "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
  "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
  "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
  "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
  "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
  "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
  "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
  "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
  "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
};

/** The lit dots of one digit, as [row, column] pairs. */
export function lit_dots(digit: string): Array<[number, number]> {
  const rows = DOT_ROWS[digit] ?? [];
  return rows.flatMap((row, r) => [...row].flatMap((c, col) => (c === "1" ? [[r, col] as [number, number]] : [])));
}

/** The hands' angles in degrees from twelve o'clock. */
export function hand_angles(at: Date): { hour: number; minute: number } {
  const m = at.getMinutes();
  return { hour: ((at.getHours() % 12) + m / 60) * 30, minute: m * 6 };
}

const SVG = "http://www.w3.org/2000/svg";
function svg_el(tag: string, attrs: Record<string, string | number>): SVGElement {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
  return e;
}

function dots_of(digit: string): HTMLElement {
  const grid = el("span", "dl-dots");
  const lit = new Set(lit_dots(digit).map(([r, c]) => r * 5 + c));
  for (let i = 0; i < 35; i++) grid.append(el("i", lit.has(i) ? "on" : ""));
  return grid;
}

function analog(at: Date): SVGElement {
  const face = svg_el("svg", { viewBox: "0 0 64 64", class: "dl-analog", "aria-hidden": "true" });
  face.append(svg_el("circle", { cx: 32, cy: 32, r: 30, class: "dl-rim" }));
  for (let h = 0; h < 12; h++)
    face.append(
      svg_el("line", {
        x1: 32,
        y1: 5,
        x2: 32,
        y2: h % 3 === 0 ? 10 : 8,
        transform: `rotate(${h * 30} 32 32)`,
        class: "dl-tick",
      }),
    );
  const { hour, minute } = hand_angles(at);
  face.append(svg_el("line", { x1: 32, y1: 32, x2: 32, y2: 17, transform: `rotate(${hour} 32 32)`, class: "dl-hour" }));
  face.append(
    svg_el("line", { x1: 32, y1: 32, x2: 32, y2: 9, transform: `rotate(${minute} 32 32)`, class: "dl-minute" }),
  );
  face.append(svg_el("circle", { cx: 32, cy: 32, r: 2, class: "dl-pin" }));
  return face;
}

export function mount_dial_card(ctx: VaskContext, parent: HTMLElement): VaskModule {
  const card = el("section", "card dial");
  card.dataset.region = "dial";
  card.setAttribute("role", "timer");
  card.hidden = true;
  const face_box = el("div", "dl-face");
  card.append(face_box);
  parent.append(card);

  let face: Face | null = null;
  let clock24 = false;
  let cancel: (() => void) | null = null;

  function draw(): void {
    cancel?.();
    cancel = null;
    card.hidden = face === null;
    if (face === null) return;
    const at = new Date(ctx.now());
    const text = clock_text(at, clock24);
    const [hm = "", half = ""] = text.split(" ");
    card.dataset.face = face;
    card.dataset.view = `dial/large/${face}`;
    card.setAttribute("aria-label", text);
    if (face === "analog") face_box.replaceChildren(analog(at));
    else if (face === "digits") face_box.replaceChildren(el("span", "dl-digits", hm));
    else {
      const parts = [...hm].map((ch) =>
        ch === ":"
          ? el("span", "dl-colon", face === "dots" ? "" : ":")
          : face === "dots"
            ? dots_of(ch)
            : el("span", "dl-flip", ch),
      );
      face_box.replaceChildren(...parts);
    }
    if (half) face_box.append(el("span", "dl-half", half));
    if (ctx.is_open()) cancel = ctx.later(draw, next_redraw_ms(at));
  }

  return {
    on_config(cfg) {
      face = shown_face(cfg);
      clock24 = cfg.clock24 === true;
      draw();
    },
    on_open: draw,
    on_close() {
      cancel?.();
      cancel = null;
    },
  };
}
