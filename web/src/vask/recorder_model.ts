// The voice-note recorder's state and words: the state machine, the status line, the error
// mapping of a failed start, the time texts and the media formats tried in order. The card and
// the chip draw from these; nothing here touches the page or a command.

export type RecSt = "idle" | "starting" | "recording" | "paused" | "saving" | "saved" | "error";
export type RecEvent = "start" | "granted" | "pause" | "resume" | "stop" | "saved" | "reset" | "fail";

export interface RecorderState {
  st: RecSt;
  acc: number;
  t0: number;
  name: string;
  err: string;
  code: string;
  why: string;
  bytes: number;
}

export const LIMIT_MS = 3_600_000;
export const LIMIT_MIN = 60;

export function idle_state(): RecorderState {
  return { st: "idle", acc: 0, t0: 0, name: "", err: "", code: "", why: "", bytes: 0 };
}

const MOVES: Record<RecSt, Partial<Record<RecEvent, RecSt>>> = {
  idle: { start: "starting" },
  starting: { granted: "recording", fail: "error" },
  recording: { pause: "paused", stop: "saving", fail: "error" },
  paused: { resume: "recording", stop: "saving", fail: "error" },
  saving: { saved: "saved", fail: "error" },
  saved: { start: "starting", reset: "idle" },
  error: { start: "starting", reset: "idle" },
};

/** The state an event leads to; an event not listed for the state leaves it unchanged. */
export function next_st(st: RecSt, ev: RecEvent): RecSt {
  return MOVES[st][ev] ?? st;
}

export function is_recording(st: RecSt): boolean {
  return st === "recording" || st === "paused";
}

export function elapsed_ms(s: RecorderState, now: number): number {
  return s.t0 ? s.acc + Math.max(0, now - s.t0) : s.acc;
}

/** The name without its extension (the text after the last "." removed). */
export function bare_name(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? name : name.slice(0, dot);
}

export function status_text(s: RecorderState, muted: boolean, unfinished: number): string {
  switch (s.st) {
    case "idle":
      return muted ? "Microphone muted" : unfinished > 0 ? "Unfinished note found" : "Ready";
    case "starting":
      return "Starting";
    case "recording":
      return muted ? "Microphone muted" : `Recording, up to ${LIMIT_MIN} min`;
    case "paused":
      return "Paused";
    case "saving":
      return "Saving";
    case "saved":
      return s.why ? `${s.why} Saved: ${bare_name(s.name)}` : `Saved: ${bare_name(s.name)}`;
    case "error":
      return s.err;
  }
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** The running time: m:ss below an hour, h:mm:ss from an hour on. */
export function clock_text(ms: number): string {
  const secs = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(secs / 3600);
  const m = Math.floor((secs % 3600) / 60);
  const s = secs % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(s)}` : `${m}:${pad2(s)}`;
}

/** A duration in words, from milliseconds rounded to whole seconds. */
export function duration_words(ms: number): string {
  const secs = Math.round(ms / 1000);
  const h = Math.floor(secs / 3600);
  const m = Math.floor((secs % 3600) / 60);
  const s = secs % 60;
  if (h > 0) return `${h} h ${pad2(m)} min`;
  if (m > 0) return s ? `${m} min ${s} s` : `${m} min`;
  return `${s} s`;
}

export interface StartError {
  code: string;
  err: string;
}

/** What a failed start shows, from the error's name or a command's error text. */
export function map_start_error(text: string): StartError {
  const lower = text.toLowerCase();
  const has = (words: string[]) => words.some((w) => lower.includes(w.toLowerCase()));
  if (has(["NotAllowed", "Security", "Permission"]))
    return { code: "blocked", err: "Windows is blocking the microphone for Larkspan." };
  if (has(["NotFound", "Overconstrained", "DevicesNotFound"]))
    return { code: "nomic", err: "No microphone was found." };
  if (has(["NotReadable", "AbortError", "TrackStart"]))
    return { code: "busy", err: "The microphone is in use by another app." };
  if (text.includes("low_disk"))
    return { code: "disk", err: "Less than 200 MB of space is free, so recording did not start." };
  if (text.includes("folder")) return { code: "folder", err: "Larkspan cannot write to the recordings folder." };
  return { code: "other", err: "The recording could not start." };
}

export interface MediaFormat {
  mime: string;
  ext: "m4a" | "webm";
  bits: number;
}

export const MEDIA_FORMATS: readonly MediaFormat[] = [
  { mime: "audio/mp4;codecs=mp4a.40.2", ext: "m4a", bits: 64_000 },
  { mime: "audio/mp4", ext: "m4a", bits: 64_000 },
  { mime: "audio/webm;codecs=opus", ext: "webm", bits: 48_000 },
  { mime: "audio/webm", ext: "webm", bits: 48_000 },
];

/** The first format the recorder supports, or null. */
export function pick_format(supported: (mime: string) => boolean): MediaFormat | null {
  return MEDIA_FORMATS.find((f) => supported(f.mime)) ?? null;
}

/** The stamp of a local time: "2026-11-16 12.15". */
export function note_stamp(d: Date): string {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${pad2(d.getHours())}.${pad2(d.getMinutes())}`;
}

/** The state a mirror window adopts from a "top-rec" payload, or null when it is not one. */
export function read_state(v: unknown): RecorderState | null {
  if (!v || typeof v !== "object") return null;
  const r = v as Record<string, unknown>;
  const sts: RecSt[] = ["idle", "starting", "recording", "paused", "saving", "saved", "error"];
  if (typeof r.st !== "string" || !sts.includes(r.st as RecSt)) return null;
  const num = (x: unknown) => (typeof x === "number" && Number.isFinite(x) ? x : 0);
  const str = (x: unknown) => (typeof x === "string" ? x : "");
  return {
    st: r.st as RecSt,
    acc: num(r.acc),
    t0: num(r.t0),
    name: str(r.name),
    err: str(r.err),
    code: str(r.code),
    why: str(r.why),
    bytes: num(r.bytes),
  };
}
