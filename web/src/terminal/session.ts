// One tab's native session: opening it through term_open with an output channel, sending
// keys and sizes, and closing it. Keys typed while term_open is pending are held and sent in
// order once the id arrives (dropped when the start fails); the native side writes one
// session's input in the order it was sent.
//
// Flow control: each piece of output is handed to the emulator with a callback for when it has
// been taken; what was taken is reported with term_ack in steps of ACK_STEP UTF-16 units, and the
// native side sends no further than a bounded amount ahead of what was reported.
import { Channel } from "../shared/core";

export type Invoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

export interface OpenRequest {
  cols: number;
  rows: number;
  cwd: string | null;
  shell: string | null;
  agent: string | null;
}

/** What a session's output is written to. `data` calls `taken` once the text has been taken. */
export interface SessionEvents {
  data(text: string, taken: () => void): void;
  exit(code: number): void;
}

/** Output taken by the emulator is reported to the native side once this many units gathered. */
export const ACK_STEP = 128 * 1024;

/**
 * The most UTF-16 units handed to the emulator in one write: it parses a write whole, and every
 * page's work waits meanwhile (the renderer is shared), so a flood's long messages go in pieces.
 */
export const WRITE_UNITS = 32 * 1024;

/** `text` in pieces of at most `most` units, never between the halves of a surrogate pair. */
export function write_pieces(text: string, most = WRITE_UNITS): string[] {
  if (text.length <= most) return [text];
  const out: string[] = [];
  for (let at = 0; at < text.length;) {
    let end = Math.min(at + most, text.length);
    const high = text.charCodeAt(end - 1);
    if (end < text.length && high >= 0xd800 && high <= 0xdbff) end--;
    out.push(text.slice(at, end));
    at = end;
  }
  return out;
}

export class TermSession {
  id = 0;
  alive = false;
  #held: string[] = [];
  #pending = false;
  #channel: Channel<{ data?: string; exit?: number }> | null = null;
  #taken = 0;

  constructor(private readonly invoke: Invoke) {}

  get pending(): boolean {
    return this.#pending;
  }

  /** Opens the session; answers the folder it runs in. Rejects with the native error text. */
  async open(req: OpenRequest, events: SessionEvents): Promise<string> {
    this.alive = true;
    this.#pending = true;
    this.#held = [];
    this.#taken = 0;
    const channel = new Channel<{ data?: string; exit?: number }>((m) => {
      if (channel !== this.#channel) return;
      if (typeof m?.data === "string") {
        const units = m.data.length;
        events.data(m.data, () => this.#took(channel, units));
      } else if (typeof m?.exit === "number") {
        this.alive = false;
        events.exit(m.exit);
      }
    });
    this.#channel = channel;
    try {
      const answer = (await this.invoke("term_open", { on: channel, ...req })) as { id: number; cwd: string };
      this.id = answer.id;
      const held = this.#held;
      this.#held = [];
      for (const data of held) void this.invoke("term_write", { id: this.id, data }).catch(() => {});
      this.#took(channel, 0);
      return answer.cwd;
    } catch (e) {
      this.alive = false;
      this.#held = [];
      throw e;
    } finally {
      this.#pending = false;
    }
  }

  #took(channel: object, units: number): void {
    if (channel !== this.#channel) return;
    this.#taken += units;
    if (!this.id || this.#taken < ACK_STEP) return;
    const report = this.#taken;
    this.#taken = 0;
    void this.invoke("term_ack", { id: this.id, units: report }).catch(() => {});
  }

  write(data: string): void {
    if (!this.alive) return;
    if (this.#pending) this.#held.push(data);
    else if (this.id) void this.invoke("term_write", { id: this.id, data }).catch(() => {});
  }

  resize(cols: number, rows: number): void {
    if (this.id) void this.invoke("term_resize", { id: this.id, cols, rows }).catch(() => {});
  }

  close(): void {
    this.#channel = null;
    this.alive = false;
    if (this.id) void this.invoke("term_close", { id: this.id }).catch(() => {});
  }
}
