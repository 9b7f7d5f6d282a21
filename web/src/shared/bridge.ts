/**
 * The bridge between a page and the native web-view host. This file is the whole contract;
 * BRIDGE.md beside it says the same for the host's side.
 *
 * Page → native: one function installed by the host in every page of our origin (a
 * DevTools `Runtime.addBinding` named `__velmothPost`), called with one JSON text:
 *
 *   {"id": 7, "cmd": "windows_list", "args": {...}}       a command with named arguments
 *   {"id": 8, "cmd": "rec_chunk", "bytes": "<base64>"}    a command whose body is raw bytes
 *   {"id": 9, "cmd": "__emit", "args": {"event": "top-clk", "target": null, "payload": ...}}
 *                                                          an event for other pages ("target":
 *                                                          null = every window, or one label)
 *   {"id": 10, "cmd": "__version"}                        the program's version text ("0.1.0")
 *   {"id": 11, "cmd": "__listening", "args": {"names": ["media", "kb-focus"]}}
 *                                                          the event names the page has
 *                                                          listeners for (the whole set, sent
 *                                                          whenever it changes, before any
 *                                                          later message)
 *
 *   - `id` is a positive integer, unique within one page load; every message gets exactly
 *     one reply with that id.
 *   - A text of more than 64 Ki UTF-16 units is posted in pieces, each in a task of its own:
 *     "+" and a piece for every piece but the last, "." and the last piece (`PIECE_UNITS`);
 *     the host joins them, and a text posted meanwhile follows the last piece. A host that
 *     says which pieces it has read (`piecesRead` below) has at most `PIECES_AHEAD` of them
 *     posted ahead of its word.
 *   - A channel argument (only `term_open`'s `on`) is the text "__CHANNEL__:<channel id>",
 *     the channel id being a positive integer chosen by the page.
 *   - Names beginning "__" are the host's own; every other `cmd` goes to the command entry.
 *
 * Native → page: the host evaluates calls on the bridge object `window.__velmoth`, guarded
 * as `window.__velmoth && window.__velmoth.reply(...)` (a page still loading has none):
 *
 *   __velmoth.reply(id, ok, payload)       ok true: payload is the JSON answer (null for
 *                                          nothing); ok false: payload is the error text
 *   __velmoth.replyBytes(id, base64)       a raw-bytes answer; the page gets an ArrayBuffer
 *   __velmoth.event(name, payload, target) an event; target null when sent to every window,
 *                                          else the label it was sent to
 *   __velmoth.channel(channelId, index, payload)
 *                                          one channel message; indexes start at 0 per channel
 *   __velmoth.channelEnd(channelId, index) the end marker, at the next index after the last
 *                                          message; it closes the channel once every earlier
 *                                          message has been handed on
 *   __velmoth.piecesRead(count)            the host has read `count` more "+" pieces of this
 *                                          document's long texts (optional: a host that never
 *                                          says it gets the pieces without waiting)
 *
 *   The host writes each payload as its JSON text in a string given to JSON.parse (read far
 *   faster than the same value as a literal of the script; a key "__proto__" stays a key).
 *
 * Events: the host delivers every event (native or relayed from `__emit`) to every page whose
 * document has not said its names, or has said this one, with the target it was sent to; a page
 * still starting gets them once its scripts have run (after DOMContentLoaded), in order, so
 * listeners registered as the page starts hear them. The page applies the listener rule: an
 * event sent to every window reaches every listener of its name; an event sent to a label
 * reaches the listeners whose own target is "any" and those whose target is that label.
 *
 * Frames: a frame of our origin under frames of our origin up to the window's main frame posts
 * like the main frame, with the window's label, and gets the answers to its own calls; events
 * and channel messages reach the main frame only.
 *
 * The window's label: the host sets `window.__velmothLabel` (a string) before any page script
 * runs (`Page.addScriptToEvaluateOnNewDocument`), in the main frame and in every frame.
 *
 * Bad input from either side never throws: unknown ids, wrong types and undecodable bytes are
 * ignored or turned into a rejected call.
 */

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

/** What an event handler receives. */
export interface EventMessage<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T = unknown> = (message: EventMessage<T>) => void;

/** "any" or one window label. */
export type ListenerTarget = { kind: "any" } | { kind: "label"; label: string };

interface PageBridge {
  reply(id: unknown, ok: unknown, payload: unknown): void;
  replyBytes(id: unknown, base64: unknown): void;
  event(name: unknown, payload: unknown, target: unknown): void;
  channel(channelId: unknown, index: unknown, payload: unknown): void;
  channelEnd(channelId: unknown, index: unknown): void;
  piecesRead(count: unknown): void;
}

interface BridgeWindow {
  __velmothPost?: unknown;
  __velmoth?: PageBridge;
  __velmothLabel?: unknown;
}

const host = globalThis as unknown as BridgeWindow;

// ---- replies -------------------------------------------------------------------------

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

const pending = new Map<number, Pending>();
let last_id = 0;

// ---- posting -------------------------------------------------------------------------

/**
 * A text longer than this many UTF-16 units is posted in pieces of at most this many, each in a
 * task of its own ("+" before every piece but the last, "." before the last; a surrogate pair is
 * never cut). Posted whole, a text of megabytes held the renderer every window shares for about
 * a second, and took longer. Texts posted meanwhile follow the last piece, in order.
 */
export const PIECE_UNITS = 64 * 1024;

/**
 * Once the host has said it reads pieces (`piecesRead`), at most this many "+" pieces are posted
 * ahead of its word. Posted as fast as the page can, a 16 MB text queued up megabytes on the
 * way to the host, and every other page's messages waited behind them (another window's call
 * 50-200 ms); 1 MiB ahead kept that wait within 40 ms. Fewer ahead take no shorter, and the
 * text longer (16 MB in about a second against half of one unpaced; 32 ahead as fast as
 * unpaced, the other window's wait up to 50 ms).
 */
export const PIECES_AHEAD = 16;
/**
 * How long the page waits for the host's word before posting on: a host that stops saying it
 * slows a long text down, never stops it.
 */
export const PIECES_WAIT_MS = 250;

interface Outgoing {
  text: string;
  failed: (reason: string) => void;
}

const outgoing: Outgoing[] = [];
let in_pieces = false;
let host_reads_pieces = false; // the host has said it read a piece, in this page load
let pieces_unread = 0; // "+" pieces posted that the host has not said it read
let on_pieces_read: (() => void) | null = null;

function pieces_read(count: unknown): void {
  if (typeof count !== "number" || !Number.isSafeInteger(count) || count <= 0) return;
  host_reads_pieces = true;
  pieces_unread = Math.max(0, pieces_unread - count);
  if (pieces_unread < PIECES_AHEAD && on_pieces_read) on_pieces_read();
}

// Room for the next piece: the host's word that it read enough of those ahead, or the wait's end
// (whatever is still unread is then written off).
const room_for_pieces = (): Promise<void> =>
  new Promise((resolve) => {
    const timer = setTimeout(() => {
      pieces_unread = 0;
      on_pieces_read = null;
      resolve();
    }, PIECES_WAIT_MS);
    on_pieces_read = () => {
      clearTimeout(timer);
      on_pieces_read = null;
      resolve();
    };
  });

function post_once(text: string, failed: (reason: string) => void): boolean {
  const post = host.__velmothPost;
  if (typeof post !== "function") {
    failed("the native bridge is not available");
    return false;
  }
  try {
    post.call(globalThis, text);
    return true;
  } catch (e) {
    failed(`the native bridge refused the call: ${String(e)}`);
    return false;
  }
}

// The next task: a message to a channel of our own is neither throttled nor clamped, as nested
// timers are.
const next_task = (): Promise<void> =>
  new Promise((resolve) => {
    const { port1, port2 } = new MessageChannel();
    port1.onmessage = () => {
      port1.close();
      resolve();
    };
    port2.postMessage(null);
  });

async function post_in_pieces(): Promise<void> {
  for (let next = outgoing.shift(); next; next = outgoing.shift()) {
    const { text, failed } = next;
    if (text.length <= PIECE_UNITS) {
      post_once(text, failed);
      continue;
    }
    for (let at = 0; at < text.length;) {
      let end = Math.min(at + PIECE_UNITS, text.length);
      const high = text.charCodeAt(end - 1);
      if (end < text.length && high >= 0xd800 && high <= 0xdbff) end--;
      const last = end === text.length;
      if (!post_once((last ? "." : "+") + text.slice(at, end), failed)) break;
      at = end;
      if (last) break;
      if (host_reads_pieces && ++pieces_unread >= PIECES_AHEAD) await room_for_pieces();
      else await next_task();
    }
  }
  in_pieces = false;
}

function post_text(text: string, failed: (reason: string) => void): void {
  if (!in_pieces && text.length <= PIECE_UNITS) {
    post_once(text, failed);
    return;
  }
  outgoing.push({ text, failed });
  if (in_pieces) return;
  in_pieces = true;
  void post_in_pieces();
}

/**
 * Joins what a page posts (above) back into whole texts: called with each posted text, it
 * returns a message once it is whole, else null. For whoever takes a page's posts in the
 * host's place (a parent page relaying a frame's calls, a test's host).
 */
export function message_joiner(): (posted: string) => string | null {
  let parts: string[] | null = null;
  return (posted) => {
    const mark = posted[0];
    if (mark !== "+" && mark !== ".") {
      parts = null;
      return posted;
    }
    if (mark === "." && parts === null) return null;
    (parts ??= []).push(posted.slice(1));
    if (mark === "+") return null;
    const whole = parts.join("");
    parts = null;
    return whole;
  };
}

function send(message: { cmd: string; args?: unknown; bytes?: string }): Promise<unknown> {
  say_listening();
  return new Promise((resolve, reject) => {
    const id = ++last_id;
    let text: string;
    try {
      text = JSON.stringify({ id, ...message });
    } catch (e) {
      reject(`command ${message.cmd}: arguments cannot be sent: ${String(e)}`);
      return;
    }
    pending.set(id, { resolve, reject });
    post_text(text, (reason) => {
      pending.delete(id);
      reject(reason);
    });
  });
}

/** Sends a command with named arguments; resolves with the answer, rejects with the error text. */
export function post_command(cmd: string, args: unknown): Promise<unknown> {
  return send({ cmd, args: args === undefined ? {} : args });
}

/** Sends a command whose body is raw bytes. */
export function post_bytes(cmd: string, bytes: Uint8Array): Promise<unknown> {
  return send({ cmd, bytes: bytes_to_base64(bytes) });
}

function take_pending(id: unknown): Pending | undefined {
  if (typeof id !== "number") return undefined;
  const p = pending.get(id);
  if (p) pending.delete(id);
  return p;
}

// ---- bytes ---------------------------------------------------------------------------

export function bytes_to_base64(bytes: Uint8Array): string {
  let text = "";
  const step = 0x8000;
  for (let at = 0; at < bytes.length; at += step) {
    text += String.fromCharCode(...bytes.subarray(at, at + step));
  }
  return btoa(text);
}

/** The bytes of a base64 text, or null when it is not base64. */
export function base64_to_buffer(text: string): ArrayBuffer | null {
  let raw: string;
  try {
    raw = atob(text);
  } catch {
    return null;
  }
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out.buffer;
}

// ---- events --------------------------------------------------------------------------

interface Listener {
  target: ListenerTarget;
  handler: EventHandler;
}

const listeners = new Map<string, Map<number, Listener>>();
let last_listener = 0;

// The host sends a page only the events it has listeners for, once it knows their names: the
// page says the whole set whenever it changes, before its next message and at the latest at the
// end of the current task, so that a command sent after registering a listener (the usual
// "listen, then ask for the current state") always reaches the host after the name.
let names_changed = false;

function names_change(): void {
  if (names_changed) return;
  names_changed = true;
  queueMicrotask(say_listening);
}

function say_listening(): void {
  if (!names_changed) return;
  names_changed = false;
  const id = ++last_id;
  pending.set(id, { resolve: () => {}, reject: () => {} });
  const text = JSON.stringify({ id, cmd: "__listening", args: { names: [...listeners.keys()] } });
  post_text(text, () => pending.delete(id));
}

/** Registers a handler; returns its id. The caller has checked the name. */
export function add_listener(name: string, target: ListenerTarget, handler: EventHandler): number {
  const id = ++last_listener;
  let of_name = listeners.get(name);
  if (!of_name) {
    of_name = new Map();
    listeners.set(name, of_name);
    names_change();
  }
  of_name.set(id, { target, handler });
  return id;
}

export function remove_listener(name: string, id: number): void {
  const of_name = listeners.get(name);
  if (!of_name) return;
  of_name.delete(id);
  if (of_name.size === 0) {
    listeners.delete(name);
    names_change();
  }
}

// A handler that throws must not keep the event from the others; its error still reaches the
// page's own error reporting.
function report(error: unknown): void {
  setTimeout(() => {
    throw error;
  }, 0);
}

function deliver_event(name: string, payload: unknown, target: string | null): void {
  const of_name = listeners.get(name);
  if (!of_name) return;
  for (const [id, l] of [...of_name]) {
    if (!of_name.has(id)) continue; // removed by an earlier handler of this event
    const reaches = target === null || l.target.kind === "any" || l.target.label === target;
    if (!reaches) continue;
    try {
      l.handler({ event: name, id, payload });
    } catch (e) {
      report(e);
    }
  }
}

// ---- channels ------------------------------------------------------------------------

const CHANNEL_PREFIX = "__CHANNEL__:";
const channels = new Map<number, Channel<never>>();
let last_channel = 0;

/**
 * A stream of messages from one command (only `term_open` takes one). Messages reach
 * `onmessage` strictly in index order; early ones wait for the missing ones. The end marker
 * closes the channel and calls `onend`.
 */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: ((message: T) => void) | null = null;
  onend: (() => void) | null = null;
  #next = 0;
  #held = new Map<number, { end: boolean; payload: unknown }>();
  #closed = false;

  constructor(onmessage?: (message: T) => void) {
    this.id = ++last_channel;
    if (onmessage) this.onmessage = onmessage;
    channels.set(this.id, this as Channel<never>);
  }

  get closed(): boolean {
    return this.#closed;
  }

  toJSON(): string {
    return `${CHANNEL_PREFIX}${this.id}`;
  }

  toString(): string {
    return this.toJSON();
  }

  /** @internal Called by the bridge for each message or end marker. */
  _receive(index: number, end: boolean, payload: unknown): void {
    if (this.#closed || index < this.#next || this.#held.has(index)) return;
    this.#held.set(index, { end, payload });
    for (let item = this.#held.get(this.#next); item; item = this.#held.get(this.#next)) {
      this.#held.delete(this.#next);
      this.#next += 1;
      if (item.end) {
        this.#close();
        return;
      }
      try {
        this.onmessage?.(item.payload as T);
      } catch (e) {
        report(e);
      }
    }
  }

  #close(): void {
    this.#closed = true;
    this.#held.clear();
    channels.delete(this.id);
    try {
      this.onend?.();
    } catch (e) {
      report(e);
    }
  }
}

function channel_of(id: unknown, index: unknown): Channel<never> | undefined {
  if (typeof index !== "number" || !Number.isSafeInteger(index) || index < 0) return undefined;
  return typeof id === "number" ? channels.get(id) : undefined;
}

// ---- the page's bridge object ----------------------------------------------------------

const bridge: PageBridge = {
  reply(id, ok, payload) {
    const p = take_pending(id);
    if (!p) return;
    if (ok === true) p.resolve(payload === undefined ? null : payload);
    else p.reject(payload);
  },
  replyBytes(id, base64) {
    const p = take_pending(id);
    if (!p) return;
    const buffer = typeof base64 === "string" ? base64_to_buffer(base64) : null;
    if (buffer) p.resolve(buffer);
    else p.reject("the answer held damaged bytes");
  },
  event(name, payload, target) {
    if (typeof name !== "string") return;
    deliver_event(
      name,
      payload === undefined ? null : payload,
      typeof target === "string" && target !== "" ? target : null,
    );
  },
  channel(channelId, index, payload) {
    channel_of(channelId, index)?._receive(index as number, false, payload === undefined ? null : payload);
  },
  channelEnd(channelId, index) {
    channel_of(channelId, index)?._receive(index as number, true, null);
  },
  piecesRead(count) {
    pieces_read(count);
  },
};

// The page build puts this module in one shared chunk, so a page holds exactly one bridge.
Object.defineProperty(globalThis, "__velmoth", { value: bridge, writable: false, configurable: true });

/** The bridge object the host calls (window.__velmoth). */
export function page_bridge(): PageBridge {
  return bridge;
}

/** This window's label ("bar", "top-2", "settings", ...), or "" when the host gave none. */
export function window_label(): string {
  const label = host.__velmothLabel;
  return typeof label === "string" ? label : "";
}
