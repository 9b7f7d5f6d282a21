// What the media card shows for a media state or a kept last track: read with type checks from
// the native answers, and the texts of its buttons and position.
import { record } from "../dom";

export interface MediaSource {
  id: string;
  name: string;
  playing: boolean;
}

export interface MediaState {
  title: string;
  artist: string;
  app: string;
  id: string;
  playing: boolean;
  position: number;
  duration: number;
  sources: MediaSource[];
  shuffle: boolean | null;
  repeat: string | null;
  seek: boolean;
  prev: boolean;
  next: boolean;
  toggle: boolean;
}

export interface LastTrack {
  title: string;
  artist: string;
  app: string;
  id: string;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function read_media_state(v: unknown): MediaState | null {
  const r = record(v);
  if (!r) return null;
  const sources = Array.isArray(r.sources)
    ? r.sources.flatMap((s) => {
        const o = record(s);
        return o ? [{ id: text(o.id), name: text(o.name), playing: o.playing === true }] : [];
      })
    : [];
  return {
    title: text(r.title),
    artist: text(r.artist),
    app: text(r.app),
    id: text(r.id),
    playing: r.playing === true,
    position: num(r.position),
    duration: num(r.duration),
    sources,
    shuffle: typeof r.shuffle === "boolean" ? r.shuffle : null,
    repeat: typeof r.repeat === "string" ? r.repeat : null,
    seek: r.seek === true,
    prev: r.prev === true,
    next: r.next === true,
    toggle: r.toggle === true,
  };
}

export function read_last_track(v: unknown): LastTrack | null {
  const r = record(v);
  if (!r || typeof r.title !== "string" || r.title === "") return null;
  return { title: r.title, artist: text(r.artist), app: text(r.app), id: text(r.id) };
}

/** True when two states differ in their position at most (what the card draws apart from the bar). */
export function same_but_position(a: MediaState, b: MediaState): boolean {
  return JSON.stringify({ ...a, position: 0 }) === JSON.stringify({ ...b, position: 0 });
}

/** "3:07": minutes and two-digit seconds. */
export function clock_of(secs: number): string {
  const s = Math.max(0, Math.floor(secs));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

/** The position `elapsed_ms` after the state arrived: advancing while playing, never past the end. */
export function position_now(s: MediaState, elapsed_ms: number): number {
  const p = s.playing ? s.position + elapsed_ms / 1000 : s.position;
  return Math.min(Math.max(0, p), s.duration);
}

export function repeat_text(repeat: string | null): string {
  return repeat === "track" ? "Repeat one" : repeat === "list" ? "Repeat all" : "Repeat off";
}

export function source_tip(s: MediaState): string {
  const n = s.sources.length - 1;
  return n > 0 ? `Playing in ${s.app}. Click for ${n} more.` : `Playing in ${s.app}`;
}

/** The id of the source after the current one (wrapping), or null with one source. */
export function next_source(s: MediaState): string | null {
  if (s.sources.length < 2) return null;
  const i = s.sources.findIndex((x) => x.id === s.id);
  return s.sources[(i + 1) % s.sources.length]!.id;
}

/** The compact line: the title, and " · " with the artist when there is one, cut to `limit`. */
export function track_line(title: string, artist: string, limit = 34): string {
  const t = artist ? `${title} · ${artist}` : title;
  const chars = Array.from(t);
  return chars.length <= limit
    ? t
    : chars
        .slice(0, limit - 1)
        .join("")
        .trimEnd() + "…";
}
