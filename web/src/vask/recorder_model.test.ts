import { describe, expect, it } from "vitest";
import {
  clock_text,
  duration_words,
  idle_state,
  map_start_error,
  next_st,
  note_stamp,
  pick_format,
  read_state,
  status_text,
  type RecSt,
} from "./recorder_model";

describe("recorder state", () => {
  it("moves only along the listed events", () => {
    const path: [RecSt, Parameters<typeof next_st>[1], RecSt][] = [
      ["idle", "start", "starting"],
      ["idle", "stop", "idle"],
      ["starting", "granted", "recording"],
      ["starting", "pause", "starting"],
      ["recording", "pause", "paused"],
      ["paused", "resume", "recording"],
      ["paused", "stop", "saving"],
      ["saving", "saved", "saved"],
      ["saving", "start", "saving"],
      ["saved", "reset", "idle"],
      ["error", "start", "starting"],
      ["saved", "fail", "saved"],
    ];
    for (const [from, ev, to] of path) expect(next_st(from, ev), `${from} ${ev}`).toBe(to);
  });

  it("words the status line", () => {
    const s = idle_state();
    expect(status_text(s, false, 0)).toBe("Ready");
    expect(status_text(s, false, 2)).toBe("Unfinished note found");
    expect(status_text(s, true, 2)).toBe("Microphone muted");
    expect(status_text({ ...s, st: "recording" }, false, 0)).toBe("Recording, up to 60 min");
    expect(status_text({ ...s, st: "saved", name: "Note 2026-11-16 12.15.m4a" }, false, 0)).toBe(
      "Saved: Note 2026-11-16 12.15",
    );
    expect(
      status_text({ ...s, st: "saved", name: "Note 1.webm", why: "Stopped at the 60 minute limit." }, false, 0),
    ).toBe("Stopped at the 60 minute limit. Saved: Note 1");
  });

  it("maps start failures to their lines", () => {
    const cases: [string, string][] = [
      ["NotAllowedError", "blocked"],
      ["securityerror", "blocked"],
      ["NotFoundError", "nomic"],
      ["OverconstrainedError", "nomic"],
      ["NotReadableError", "busy"],
      ["AbortError", "busy"],
      ["low_disk", "disk"],
      ["folder", "folder"],
      ["stamp", "other"],
    ];
    for (const [text, code] of cases) expect(map_start_error(text).code, text).toBe(code);
    expect(map_start_error("NotAllowedError").err).toBe("Windows is blocking the microphone for Larkspan.");
  });

  it("writes times and stamps", () => {
    expect(clock_text(65_000)).toBe("1:05");
    expect(clock_text(3_725_000)).toBe("1:02:05");
    expect(duration_words(90_000)).toBe("1 min 30 s");
    expect(duration_words(120_000)).toBe("2 min");
    expect(duration_words(3_660_000)).toBe("1 h 01 min");
    expect(duration_words(4_400)).toBe("4 s");
    expect(note_stamp(new Date(2026, 10, 16, 12, 15))).toBe("2026-11-16 12.15");
  });

  it("picks the first supported format and reads mirrored states", () => {
    expect(pick_format((m) => m.startsWith("audio/webm"))?.mime).toBe("audio/webm;codecs=opus");
    expect(pick_format(() => false)).toBeNull();
    expect(read_state({ st: "paused", acc: 5, name: "Note 1.m4a" })).toMatchObject({ st: "paused", acc: 5, t0: 0 });
    expect(read_state({ st: "dancing" })).toBeNull();
  });
});
