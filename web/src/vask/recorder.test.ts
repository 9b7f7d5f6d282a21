import { describe, expect, it } from "vitest";
import { RecorderEngine, type MediaFacilities } from "./recorder";
import type { RecorderState } from "./recorder_model";
import { FakeRecorder, fake_vask } from "./test_context";

function setup(open: (device: string) => Promise<MediaStream>, device = "") {
  const v = fake_vask({ config: {} });
  let rec: FakeRecorder | null = null;
  const media: MediaFacilities = {
    supported: (m) => m === "audio/webm;codecs=opus",
    open,
    recorder: () => (rec = new FakeRecorder()),
  };
  const chunks: string[] = [];
  const states: RecorderState[] = [];
  let stored = device;
  v.answer("rec_begin", "Note 2026-11-16 12.15.webm");
  v.answer("rec_finish", { name: "Note 2026-11-16 12.15.webm", bytes: 6 });
  const engine = new RecorderEngine(
    v.ctx,
    media,
    () => true,
    { get: () => stored, set: (id) => void (stored = id) },
    (s) => states.push(s),
    async (b) => {
      // Each piece waits a little, so that a piece sent out of turn would overtake it.
      await Promise.resolve();
      chunks.push(new TextDecoder().decode(b));
      return null;
    },
    () => v.ctx.now(),
  );
  return { v, engine, chunks, states, rec: () => rec!, device: () => stored };
}

const stream = () => ({ getTracks: () => [], getAudioTracks: () => [] }) as unknown as MediaStream;

describe("recorder engine", () => {
  it("sends the pieces in order and saves the note", async () => {
    const t = setup(async () => stream());
    await t.engine.start();
    expect(t.engine.state.st).toBe("recording");
    expect(t.v.calls[0]).toEqual([
      "rec_begin",
      { stamp: expect.stringMatching(/^\d{4}-\d\d-\d\d \d\d\.\d\d$/), ext: "webm" },
    ]);
    t.rec().piece("ab");
    t.rec().piece("");
    t.rec().piece("cd");
    await t.v.advance(3000);
    t.rec().piece("ef");
    await t.engine.stop();
    expect(t.chunks).toEqual(["ab", "cd", "ef"]);
    expect(t.engine.state).toMatchObject({ st: "saved", name: "Note 2026-11-16 12.15.webm", bytes: 6, why: "" });
    expect(t.v.names()).toContain("rec_shelf");
    expect(t.v.config.recLast).toEqual({ name: "Note 2026-11-16 12.15.webm", secs: 3 });
    expect(t.v.said.at(-1)).toBe("Saved: Note 2026-11-16 12.15, 3 s");
  });

  it("a denied microphone shows the blocking line and abandons the note", async () => {
    const t = setup(async () => {
      throw Object.assign(new Error("denied"), { name: "NotAllowedError" });
    });
    await t.engine.start();
    expect(t.engine.state).toMatchObject({
      st: "error",
      code: "blocked",
      err: "Windows is blocking the microphone for Larkspan.",
    });
    expect(t.v.names()).toEqual(["rec_begin", "rec_abort"]);
  });

  it("an unplugged chosen microphone falls back to the default once", async () => {
    const tried: string[] = [];
    const t = setup(async (d) => {
      tried.push(d);
      if (d) throw Object.assign(new Error("gone"), { name: "OverconstrainedError" });
      return stream();
    }, "usb-mic");
    await t.engine.start();
    expect(tried).toEqual(["usb-mic", ""]);
    expect(t.device()).toBe("");
    expect(t.engine.state.st).toBe("recording");
  });

  it("a failed piece stops the recording and keeps what was written", async () => {
    const t = setup(async () => stream());
    const failing = new RecorderEngine(
      t.v.ctx,
      { supported: () => true, open: async () => stream(), recorder: () => new FakeRecorder() },
      () => false,
      { get: () => "", set: () => {} },
      () => {},
      async () => {
        throw new Error("disk full");
      },
    );
    await failing.start();
    (failing as unknown as { rec: FakeRecorder }).rec.piece("x");
    await t.v.advance(10);
    await t.v.settle();
    expect(failing.state).toMatchObject({ st: "error", code: "write" });
    expect(failing.state.err).toBe("The file could not be written. What was saved is kept: Note 2026-11-16 12.15.");
  });
});
