// The terminal page's text rules: folder hints from prompts, titles and shell reports, path
// links in terminal lines, the paste guard, and the emulator's colours per theme.

export type ThemeKey = "paper" | "graphite" | "midnight";

interface ThemeRow {
  label: string;
  dark: boolean;
  background: string;
  foreground: string;
  cursor: string;
  selection: string;
  ansi: string[];
}

export const THEMES: Record<ThemeKey, ThemeRow> = {
  paper: {
    label: "White",
    dark: false,
    background: "#ffffff",
    foreground: "#1d1d1f",
    cursor: "#3b4cca",
    selection: "#d6dbf5",
    ansi: [
      "#14181f",
      "#b3261e",
      "#1f7a3d",
      "#8a5300",
      "#3b4cca",
      "#8c3aa6",
      "#0b6a80",
      "#dfe4ea",
      "#5f6a78",
      "#c2352b",
      "#257f44",
      "#975c00",
      "#4757d2",
      "#9a44b5",
      "#0c7088",
      "#f2f4f7",
    ],
  },
  graphite: {
    label: "Black",
    dark: true,
    background: "#1c1c1e",
    foreground: "#f5f5f7",
    cursor: "#8f9bff",
    selection: "#3a4257",
    ansi: [
      "#2b3038",
      "#f2867c",
      "#7ccf92",
      "#e6c06b",
      "#8f9bff",
      "#d39af0",
      "#6fcfdf",
      "#c9cfd8",
      "#8d96a3",
      "#ff9e95",
      "#95e0a9",
      "#f2d084",
      "#a9b2ff",
      "#e0b0f7",
      "#8adbe8",
      "#f5f7fa",
    ],
  },
  midnight: {
    label: "Midnight",
    dark: true,
    background: "#0f1430",
    foreground: "#dfe4ff",
    cursor: "#9aa6ff",
    selection: "#2c3570",
    ansi: [
      "#1f2650",
      "#ff8a80",
      "#78d69a",
      "#f0c674",
      "#9aa6ff",
      "#d6a0ff",
      "#70d4e6",
      "#c5cbe8",
      "#8790c2",
      "#ffa39b",
      "#92e3ae",
      "#f7d58e",
      "#b3bcff",
      "#e2b8ff",
      "#8cdfee",
      "#f4f6ff",
    ],
  },
};

const ANSI_NAMES = [
  "black",
  "red",
  "green",
  "yellow",
  "blue",
  "magenta",
  "cyan",
  "white",
  "brightBlack",
  "brightRed",
  "brightGreen",
  "brightYellow",
  "brightBlue",
  "brightMagenta",
  "brightCyan",
  "brightWhite",
] as const;

/** The theme "auto" stands for under the product's style. */
export function theme_for_style(style: string | null | undefined): ThemeKey {
  if (style === "black") return "graphite";
  if (style === "midnight") return "midnight";
  return "paper";
}

function channels(hex: string): [number, number, number] {
  return [parseInt(hex.slice(1, 3), 16), parseInt(hex.slice(3, 5), 16), parseInt(hex.slice(5, 7), 16)];
}

/** Each channel of a moved `f` of the way to b, rounded halves up. */
export function mix(a: string, b: string, f: number): string {
  const ca = channels(a);
  const cb = channels(b);
  return (
    "#" +
    ca
      .map((v, i) =>
        Math.floor(v + ((cb[i] ?? v) - v) * f + 0.5)
          .toString(16)
          .padStart(2, "0"),
      )
      .join("")
  );
}

function luminance(hex: string): number {
  const lin = (v: number) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  const [r, g, b] = channels(hex);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

export function contrast(a: string, b: string): number {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

export interface TermColours {
  background: string;
  foreground: string;
  cursor: string;
  cursorAccent: string;
  selectionBackground: string;
  selectionInactiveBackground: string;
  scrollbarSliderBackground: string;
  scrollbarSliderHoverBackground: string;
  scrollbarSliderActiveBackground: string;
  [name: string]: string;
}

/** The emulator's colours for a theme and the product's accent colour. */
export function theme_colours(key: ThemeKey, accent: string | null | undefined): TermColours {
  const t = THEMES[key];
  const base = accent && /^#[0-9a-f]{6}$/i.test(accent.trim()) ? accent.trim().toLowerCase() : "#3b4cca";
  const towards = t.dark ? "#ffffff" : "#000000";
  let cursor = towards;
  for (let step = 0; step <= 20; step++) {
    const c = mix(base, towards, step / 20);
    if (contrast(c, t.background) >= 4.5) {
      cursor = c;
      break;
    }
  }
  const [r, g, b] = channels(t.foreground);
  const out: TermColours = {
    background: t.background,
    foreground: t.foreground,
    cursor,
    cursorAccent: t.background,
    selectionBackground: mix(t.background, cursor, t.dark ? 0.32 : 0.16),
    selectionInactiveBackground: mix(t.background, t.foreground, t.dark ? 0.16 : 0.08),
    scrollbarSliderBackground: `rgba(${r}, ${g}, ${b}, 0.14)`,
    scrollbarSliderHoverBackground: `rgba(${r}, ${g}, ${b}, 0.24)`,
    scrollbarSliderActiveBackground: `rgba(${r}, ${g}, ${b}, 0.34)`,
  };
  ANSI_NAMES.forEach((name, i) => (out[name] = t.ansi[i] ?? t.foreground));
  return out;
}

/** The folder of a PowerShell or command-prompt prompt line, or null. */
export function folder_from_prompt(line: string): string | null {
  const m = /^(?:PS )?([A-Za-z]:\\[^<>|*?"]*)>$/.exec(line.replace(/\s+$/, ""));
  if (!m?.[1]) return null;
  let folder = m[1];
  if (folder.length > 3) folder = folder.replace(/\\+$/, "");
  return folder;
}

/** The folder of a Git Bash window title ("MINGW64:/c/Users/me"), or null. */
export function folder_from_title(title: string): string | null {
  const m = /^MINGW(?:32|64):\/([A-Za-z])(\/.*)?$/i.exec(title.trim());
  if (!m?.[1]) return null;
  const rest = m[2] === undefined ? "\\" : m[2].replace(/\//g, "\\");
  return `${m[1].toUpperCase()}:${rest}`;
}

/** The folder a shell announces with the operating-system command 7 or 9, or null. */
export function folder_from_osc(code: 7 | 9, data: string): string | null {
  if (code === 7) {
    const m = /^file:\/\/[^/]*\/(.*)$/s.exec(data);
    if (m?.[1] === undefined) return null;
    try {
      return decodeURIComponent(m[1]).replace(/\//g, "\\");
    } catch {
      return null;
    }
  }
  if (!data.startsWith("9;")) return null;
  let folder = data.slice(2);
  if (folder.startsWith('"')) folder = folder.slice(1);
  if (folder.endsWith('"')) folder = folder.slice(0, -1);
  return folder;
}

export interface PathLink {
  start: number;
  end: number;
  path: string;
}

const SUFFIX = /(?::\d+){1,2}$/;
const QUOTED_INNER =
  /^(?:(?:[A-Za-z]:[\\/]|\\\\)[^<>|*?:]+|(?:\.{1,2}[\\/])?(?:[^<>|*?:\\/]+[\\/])+[^<>|*?:\\/]+\.\w+)(?::\d+){0,2}$/;
const BLANK_START = /(?:[A-Za-z]:[\\/]|\\\\|(?:\.{1,2}[\\/])?[\w.@-]+[\\/])[^\r\n"'<>|*?:()]*/g;
const PLAIN =
  /(?:(?:[A-Za-z]:[\\/]|\\\\)[^\s"'<>|*?:()]+|(?:\.{1,2}[\\/])?(?:[\w.@-]+[\\/])+[\w.@-]*\.\w+)(?::\d+){0,2}/g;

/** The file paths in one terminal line, in order of their start. */
export function path_links(line: string): PathLink[] {
  const taken: Array<[number, number]> = [];
  const links: PathLink[] = [];
  const overlaps = (s: number, e: number) => taken.some(([ts, te]) => s < te && e > ts);
  for (const m of line.matchAll(/"([^"\r\n]*)"|'([^'\r\n]*)'/g)) {
    const inner = m[1] ?? m[2] ?? "";
    if (!QUOTED_INNER.test(inner)) continue;
    const start = m.index ?? 0;
    taken.push([start, start + m[0].length]);
    links.push({ start: start + 1, end: start + 1 + inner.length, path: inner.replace(SUFFIX, "") });
  }
  const scan = new RegExp(BLANK_START.source, "g");
  for (let m = scan.exec(line); m; m = scan.exec(line)) {
    const run = m[0];
    const ext = /\.\w+(?=\s|[,;.)\]]|$)/.exec(run);
    const candidate = ext ? run.slice(0, ext.index + ext[0].length) : run;
    scan.lastIndex = m.index + Math.max(candidate.length, 1);
    const blank = candidate.search(/\s/);
    if (blank < 0) continue;
    if (ext || /[\\/]/.test(candidate.slice(blank))) taken.push([m.index, m.index + candidate.length]);
  }
  for (const m of line.matchAll(PLAIN)) {
    const text = m[0].replace(/[.,;]+$/, "");
    const start = m.index ?? 0;
    const end = start + text.length;
    if (overlaps(start, end)) continue;
    if (start > 0 && /[\w/:.]/.test(line[start - 1] ?? "")) continue;
    links.push({ start, end, path: text.replace(SUFFIX, "") });
  }
  return links.sort((a, b) => a.start - b.start);
}

/** A path made absolute against the tab's folder. */
export function resolve_path(path: string, folder: string): string {
  const p = path.replace(/\//g, "\\");
  if (/^[A-Za-z]:\\/.test(p) || p.startsWith("\\\\")) return p;
  return `${folder.replace(/[\\/]+$/, "")}\\${p.replace(/^\.\\/, "")}`;
}

export function last_segment(path: string): string {
  const parts = path.replace(/[\\/]+$/, "").split(/[\\/]/);
  return parts[parts.length - 1] || path;
}

export function home_short(path: string, home: string): string {
  const h = home.replace(/[\\/]+$/, "");
  if (!h || path.length < h.length || path.slice(0, h.length).toLowerCase() !== h.toLowerCase()) return path;
  const rest = path.slice(h.length);
  if (rest !== "" && rest[0] !== "\\" && rest[0] !== "/") return path;
  return "~" + rest;
}

export type PasteCheck =
  | { kind: "paste"; text: string }
  | { kind: "ask"; text: string; question: string; preview: string[] }
  | { kind: "none" };

/** What a paste into the terminal does: nothing, at once, or after a question. */
export function check_paste(raw: string, bracketed: boolean): PasteCheck {
  // eslint-disable-next-line no-control-regex
  const text = raw.replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/g, "");
  const removed = text !== raw;
  if (text === "") return { kind: "none" };
  const body = text.replace(/[\r\n]+$/, "");
  const risky = text.length > 5120 || (!bracketed && /[\r\n]/.test(body));
  if (!removed && !risky) return { kind: "paste", text };
  const lines = body.split(/\r\n|\n|\r/);
  const question = removed
    ? "Paste text that held hidden control characters? They were removed."
    : lines.length > 1
      ? `Paste ${lines.length} lines? Each line may run as a command.`
      : `Paste ${Math.round(text.length / 1024)} KB of text?`;
  const preview = lines.slice(0, 6);
  if (lines.length > 6) preview.push("…");
  return { kind: "ask", text, question, preview };
}
