// What every vask module is given by the page: commands and events (none in a designer
// preview), the configuration, the open state, the layout pass, timers and the message strip.
// A module owns its elements, commands, listeners and drawing; the page only composes them and
// routes the shared moments (open, close, a new configuration) to them.
import type { Message } from "../shared/models/messages";

export type Config = Record<string, unknown>;

export interface MessageSink {
  /** Queues a short message; `act` runs when its action button is clicked. */
  post(msg: Message, act?: () => void): void;
  /** The message a source holds while its cause lasts (null: none). */
  hold(source: string, msg: Message | null, act?: () => void): void;
}

export interface VaskContext {
  /** Not inside the designer's preview. */
  readonly native: boolean;
  /** The window labelled exactly "top". */
  readonly is_main: boolean;
  /** The designer's gallery: commands answer sample data (the page draws every view from it). */
  readonly sampled?: boolean;
  /**
   * Calls a command; rejects with the error text. In a preview it answers null and calls nothing
   * (in the gallery, the sample answer).
   */
  call(name: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Follows an event (`own`: only those sent to this window). Nothing in a preview. */
  listen(name: string, handler: (payload: unknown) => void, own?: boolean): void;
  /** Sends an event to the windows labelled `target`; a failure is ignored. Nothing in a preview. */
  send(target: string, name: string, payload: unknown): void;
  config(): Readonly<Config>;
  /** Saves changed keys with `set_prefs` and merges them; false when it was refused. */
  save(patch: Config): Promise<boolean>;
  is_open(): boolean;
  /** Asks for a layout pass (the island's content changed size). */
  lay_out(): void;
  /** Tells screen readers. */
  say(text: string): void;
  now(): number;
  /** Runs `fn` once after `ms`; the answer cancels it. */
  later(fn: () => void, ms: number): () => void;
  messages: MessageSink;
}

/** The parts of a module the page routes to. */
export interface VaskModule {
  on_open?(): void;
  on_close?(): void;
  on_config?(cfg: Readonly<Config>): void;
}
