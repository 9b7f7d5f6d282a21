// The vask's small line icons (16 px, drawn with the text colour), made here so the page
// loads no icon library.
const PATHS: Record<string, string> = {
  moon: "M13 9.5A5.5 5.5 0 0 1 6.5 3a5.5 5.5 0 1 0 6.5 6.5z",
  mic: "M8 2a2 2 0 0 1 2 2v4a2 2 0 0 1-4 0V4a2 2 0 0 1 2-2zM4 7.5a4 4 0 0 0 8 0M8 11.5V14",
  note: "M4 2h6l3 3v9H4zM10 2v3h3M6 8h5M6 11h4",
  tasks: "M3 4l1 1 2-2M8 4h5M3 9l1 1 2-2M8 9h5M8 13h5",
  chart: "M2 13l4-4 3 2 5-6M10 5h4v4",
  tray: "M2 9l2-6h8l2 6v4H2zM2 9h4l1 2h2l1-2h4",
  timer: "M8 15A5.5 5.5 0 1 0 8 4a5.5 5.5 0 0 0 0 11zM8 6.5v3l2 1M6 1.5h4",
  cloud: "M4.5 13a3 3 0 0 1-.4-6A4.5 4.5 0 0 1 12.7 6 3.5 3.5 0 0 1 12 13z",
  // Settings: three sliders.
  gear: "M2 4h7M12 4h2M2 8h2M7 8h7M2 12h5M10 12h4M10.5 2.5v3M5.5 6.5v3M8.5 10.5v3",
  back: "M10 3L5 8l5 5",
  prev: "M4 3v10M13 3L6 8l7 5z",
  next: "M12 3v10M3 3l7 5-7 5z",
  play: "M5 3l8 5-8 5z",
  pause: "M5 3v10M11 3v10",
  shuffle: "M2 4h3l6 8h3M2 12h3l2-2.5M9 6.5L11 4h3M12 2l2 2-2 2M12 10l2 2-2 2",
  repeat: "M3 8V6a2 2 0 0 1 2-2h8M11 2l2 2-2 2M13 8v2a2 2 0 0 1-2 2H3M5 10l-2 2 2 2",
  record: "M8 12.5a4.5 4.5 0 1 0 0-9 4.5 4.5 0 0 0 0 9z",
  stop: "M4.5 4.5h7v7h-7z",
  folder: "M2 4.5V13h12V6H8L6.5 4H2z",
  plus: "M8 3v10M3 8h10",
  keep: "M8 2.5v7M5 6.5l3 3 3-3M3 11v2.5h10V11",
  speaker: "M3 6h2l3-3v10l-3-3H3zM11 5.5a3.5 3.5 0 0 1 0 5M12.5 3.5a6 6 0 0 1 0 9",
  muted: "M3 6h2l3-3v10l-3-3H3zM11 6l4 4M15 6l-4 4",
  // A message waiting: a speech bubble.
  bubble: "M2.5 3h11v7.5H8l-3 2.5v-2.5H2.5z",
  sun: "M8 11a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM8 1v1.5M8 13.5V15M1 8h1.5M13.5 8H15M3 3l1 1M12 12l1 1M3 13l1-1M12 4l1-1",
};

const NS = "http://www.w3.org/2000/svg";

export function icon(name: string): SVGSVGElement {
  const svg = document.createElementNS(NS, "svg");
  svg.setAttribute("viewBox", "0 0 16 16");
  svg.setAttribute("aria-hidden", "true");
  svg.classList.add("ic");
  const path = document.createElementNS(NS, "path");
  path.setAttribute("d", PATHS[name] ?? "");
  svg.append(path);
  return svg;
}
