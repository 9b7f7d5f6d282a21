// One tab's native session: opening it through term_open with an output channel, sending
// keys and sizes, and closing it. Keys typed while term_open is pending are held and sent in
// order once the id arrives (dropped when the start fails).
import { Channel } from "../shared/core";

export type Invoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

export interface OpenRequest {
  cols: number;
  rows: number;
  cwd: string | null;
  shell: string | null;
  agent: string | null;
}

export interface SessionEvents {
  data(text: string): void;
  exit(code: number): void;
}

export class TermSession {
  id = 0;
  alive = false;
  #held: string[] = [];
  #pending = false;
  #channel: Channel<{ data?: string; exit?: number }> | null = null;

  constructor(private readonly invoke: Invoke) {}

  get pending(): boolean {
    return this.#pending;
  }

  /** Opens the session; answers the folder it runs in. Rejects with the native error text. */
  async open(req: OpenRequest, events: SessionEvents): Promise<string> {
    this.alive = true;
    this.#pending = true;
    this.#held = [];
    const channel = new Channel<{ data?: string; exit?: number }>((m) => {
      if (channel !== this.#channel) return;
      if (typeof m?.data === "string") events.data(m.data);
      else if (typeof m?.exit === "number") {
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
      return answer.cwd;
    } catch (e) {
      this.alive = false;
      this.#held = [];
      throw e;
    } finally {
      this.#pending = false;
    }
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
