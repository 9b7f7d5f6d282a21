// The voice-note recorder's engine in the main vask window: it opens the microphone, records it
// with the web view's media recorder and streams each piece to native code strictly in order,
// finishes or abandons the note, and keeps the recorder state that every window draws. The
// media facilities are handed in, so that the engine runs the same over the browser's and over
// a test's. Mirror windows do not use it: they send "top-rec-cmd" and draw "top-rec".
import type { VaskContext } from "./context";
import {
  bare_name,
  duration_words,
  elapsed_ms,
  idle_state,
  LIMIT_MIN,
  LIMIT_MS,
  map_start_error,
  next_st,
  note_stamp,
  pick_format,
  type RecEvent,
  type RecorderState,
} from "./recorder_model";

/** What the engine needs of a media recorder. */
export interface PieceRecorder {
  start(slice_ms: number): void;
  stop(): void;
  pause(): void;
  resume(): void;
  readonly state: string;
  ondataavailable: ((e: { data: Blob }) => void) | null;
  onstop: (() => void) | null;
  onerror: (() => void) | null;
}

export interface MediaFacilities {
  supported(mime: string): boolean;
  /** Opens the microphone (`device` "" for the default); rejects with an Error named like the browser's. */
  open(device: string): Promise<MediaStream>;
  recorder(stream: MediaStream, mime: string, bits: number): PieceRecorder;
}

export type StopReason = "" | "limit" | "gone" | "write";

/** The web view's own microphone and media recorder. */
export function browser_media(): MediaFacilities {
  return {
    supported: (mime) => typeof MediaRecorder !== "undefined" && MediaRecorder.isTypeSupported(mime),
    open: (device) => {
      if (!navigator.mediaDevices?.getUserMedia)
        return Promise.reject(Object.assign(new Error("no media devices"), { name: "NotFoundError" }));
      return navigator.mediaDevices.getUserMedia({ audio: device ? { deviceId: { exact: device } } : true });
    },
    recorder: (stream, mime, bits) =>
      new MediaRecorder(stream, { mimeType: mime, audioBitsPerSecond: bits }) as unknown as PieceRecorder,
  };
}

export class RecorderEngine {
  state: RecorderState = idle_state();
  /** How many unfinished notes the folder holds, as `rec_partials` last answered. */
  unfinished = 0;
  private stream: MediaStream | null = null;
  private rec: PieceRecorder | null = null;
  private chain: Promise<void> = Promise.resolve();
  private chunk_failed = false;

  constructor(
    private readonly ctx: VaskContext,
    private readonly media: MediaFacilities,
    private readonly has_shelf: () => boolean,
    private readonly device: { get(): string; set(id: string): void },
    private readonly changed: (s: RecorderState) => void,
    /** Sends one piece as rec_chunk's raw body. */
    private readonly send_chunk: (bytes: Uint8Array) => Promise<unknown>,
    /** Wall-clock milliseconds: `t0` is read by the other vask windows too. */
    private readonly wall: () => number = () => Date.now(),
  ) {}

  /** Changes the state (moved by `ev` when given); `tell` false keeps the change to this window. */
  update(patch: Partial<RecorderState>, ev?: RecEvent, tell = true): void {
    this.state = { ...this.state, ...patch, ...(ev ? { st: next_st(this.state.st, ev) } : {}) };
    if (tell) this.changed(this.state);
  }

  private set(patch: Partial<RecorderState>, ev?: RecEvent): void {
    this.update(patch, ev);
  }

  /** The open microphone while recording (the level meter listens to it). */
  microphone(): MediaStream | null {
    return this.stream;
  }

  /** Back to idle from saved or error ("New note"). */
  reset(): void {
    if (this.state.st !== "saved" && this.state.st !== "error") return;
    this.set({ name: "", err: "", code: "", why: "", acc: 0, t0: 0, bytes: 0 }, "reset");
  }

  private release(): void {
    for (const t of this.stream?.getTracks() ?? []) t.stop();
    this.stream = null;
  }

  private fail(text: string): void {
    this.release();
    this.rec = null;
    const { code, err } = map_start_error(text);
    this.set({ code, err, acc: 0, t0: 0, why: "" }, "fail");
  }

  async start(): Promise<void> {
    if (!["idle", "saved", "error"].includes(this.state.st)) return;
    this.set({ err: "", code: "", why: "", name: "", acc: 0, t0: 0, bytes: 0 }, "start");
    const format = pick_format((m) => this.media.supported(m));
    if (!format) return this.fail("");
    try {
      const name = await this.ctx.call("rec_begin", { stamp: note_stamp(new Date(this.wall())), ext: format.ext });
      this.state = { ...this.state, name: String(name) };
    } catch (e) {
      return this.fail(String(e));
    }
    const abort = (text: string) => {
      void this.ctx.call("rec_abort").catch(() => {});
      this.fail(text);
    };
    let chosen = this.device.get();
    try {
      try {
        this.stream = await this.media.open(chosen);
      } catch (e) {
        const n = (e as Error).name ?? "";
        if (!chosen || !(n.includes("Overconstrained") || n.includes("NotFound"))) throw e;
        this.device.set("");
        chosen = "";
        this.stream = await this.media.open("");
      }
    } catch (e) {
      return abort((e as Error).name || String(e));
    }
    try {
      this.rec = this.media.recorder(this.stream, format.mime, format.bits);
    } catch (e) {
      return abort((e as Error).name || String(e));
    }
    this.chunk_failed = false;
    this.chain = Promise.resolve();
    this.rec.ondataavailable = (e) => {
      if (!e.data || e.data.size === 0) return;
      this.chain = this.chain.then(async () => {
        if (this.chunk_failed) return;
        try {
          await this.send_chunk(new Uint8Array(await e.data.arrayBuffer()));
        } catch {
          this.chunk_failed = true;
          void this.stop("write");
        }
      });
    };
    this.rec.onerror = () => void this.stop("write");
    for (const t of this.stream.getAudioTracks()) t.addEventListener("ended", () => void this.stop("gone"));
    try {
      this.rec.start(1000);
    } catch (e) {
      return abort((e as Error).name || String(e));
    }
    this.set({ acc: 0, t0: this.wall() }, "granted");
    this.ctx.say("Recording started");
  }

  pause(): void {
    if (this.state.st !== "recording" || !this.rec) return;
    this.rec.pause();
    this.set({ acc: elapsed_ms(this.state, this.wall()), t0: 0 }, "pause");
    this.ctx.say("Recording paused");
  }

  resume(): void {
    if (this.state.st !== "paused" || !this.rec) return;
    this.rec.resume();
    this.set({ t0: this.wall() }, "resume");
    this.ctx.say("Recording resumed");
  }

  /** Called every second while recording: the limit stops it. */
  tick(): void {
    if (this.state.st === "recording" && elapsed_ms(this.state, this.wall()) >= LIMIT_MS) void this.stop("limit");
  }

  async stop(reason: StopReason = ""): Promise<void> {
    if (this.state.st !== "recording" && this.state.st !== "paused") return;
    const elapsed = elapsed_ms(this.state, this.wall());
    this.set({ acc: elapsed, t0: 0 }, "stop");
    const rec = this.rec;
    this.rec = null;
    await new Promise<void>((done) => {
      if (!rec || rec.state === "inactive") return done();
      const cancel = this.ctx.later(done, 3000);
      rec.onstop = () => {
        cancel();
        done();
      };
      try {
        rec.stop();
      } catch {
        cancel();
        done();
      }
    });
    this.release();
    await this.chain;
    let answer: { name: string; bytes: number };
    try {
      answer = (await this.ctx.call("rec_finish")) as { name: string; bytes: number };
    } catch (e) {
      const count = Number(await this.ctx.call("rec_partials").catch(() => 0)) || 0;
      this.unfinished = count;
      this.set({ err: "The recording could not be saved.", code: "other" }, "fail");
      this.ctx.say("The recording could not be saved." + (count > 0 ? " Keep the unfinished note to recover it." : ""));
      void this.ctx.call("log", { msg: `rec finish: ${String(e)}` }).catch(() => {});
      return;
    }
    const secs = Math.round(elapsed / 1000);
    void this.ctx.save({ recLast: { name: answer.name, secs } });
    if (this.has_shelf()) void this.ctx.call("rec_shelf", { name: answer.name }).catch(() => {});
    const bare = bare_name(answer.name);
    if (reason === "write") {
      this.set(
        { err: `The file could not be written. What was saved is kept: ${bare}.`, code: "write", name: answer.name },
        "fail",
      );
      this.ctx.say("Recording stopped: the file could not be written");
      return;
    }
    const why =
      reason === "limit"
        ? `Stopped at the ${LIMIT_MIN} minute limit.`
        : reason === "gone"
          ? "The microphone was disconnected."
          : "";
    this.set({ name: answer.name, bytes: answer.bytes, why }, "saved");
    this.ctx.say(`${why} Saved: ${bare}, ${duration_words(elapsed)}`.trim());
  }
}
