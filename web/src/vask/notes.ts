// Note routines of the vask: the stored note text and what the note card shows of it.

export const NOTE_MAX = 20_000;

// Cuts a text to n UTF-16 units without leaving half of a surrogate pair at the end.
function cut(text: string, n: number): string {
  if (text.length <= n) return text;
  const code = text.charCodeAt(n - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? n - 1 : n);
}

export function read_note(text: unknown): string {
  if (typeof text !== "string") return "";
  try {
    const v: unknown = JSON.parse(text);
    const t = typeof v === "object" && v !== null ? (v as Record<string, unknown>).text : undefined;
    return typeof t === "string" ? cut(t, NOTE_MAX) : "";
  } catch {
    return "";
  }
}

export function write_note(text: string, now: number = Date.now()): string {
  return JSON.stringify({ text: cut(text, NOTE_MAX), at: now });
}

export function note_title(text: string, limit = 40): string {
  const line =
    text
      .split(/\r?\n|\r/)
      .map((l) => l.trim())
      .find((l) => l !== "") ?? "";
  const chars = Array.from(line);
  if (chars.length <= limit) return line;
  return (
    chars
      .slice(0, limit - 1)
      .join("")
      .trimEnd() + "…"
  );
}

export function note_lines(text: string): string {
  const n = text.split(/\r?\n|\r/).filter((l) => l.trim() !== "").length;
  if (n === 0) return "";
  return n === 1 ? "1 line" : `${n} lines`;
}
