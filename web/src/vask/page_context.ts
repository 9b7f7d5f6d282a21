// The vask page's context for its modules: commands, events and sends through the native bridge
// (none in the designer's preview, where a command answers null, or in its gallery the preview's
// sample answer, so that every view has something to draw), preferences saved with
// `set_prefs` (a refusal is logged and changes nothing), and the browser's clock and timers.
import { call, emit_to, listen, window_label } from "../shared/core";
import type { Config, MessageSink, VaskContext } from "./context";

export interface PageContextHost {
  native: boolean;
  /** The designer's gallery: commands get the preview's sample answers instead of null. */
  sampled?: boolean;
  is_main: boolean;
  config(): Config;
  /** Applies a configuration (saved keys merged into the current one). */
  set_config(next: Config): void;
  is_open(): boolean;
  lay_out(): void;
  /** The element screen readers follow. */
  live: HTMLElement;
  messages: MessageSink;
}

export function page_context(host: PageContextHost): VaskContext {
  const { native } = host;
  return {
    native,
    sampled: host.sampled === true,
    is_main: host.is_main,
    call: (name, args = {}) =>
      native || host.sampled
        ? (call as (n: string, a: Record<string, unknown>) => Promise<unknown>)(name, args)
        : Promise.resolve(null),
    listen: (name, handler, own) => {
      if (native) void listen<unknown>(name, (e) => handler(e.payload), own ? { target: window_label() } : undefined);
    },
    send: (target, name, payload) => {
      if (native) void emit_to(target, name, payload).catch(() => {});
    },
    config: () => host.config(),
    save: async (patch) => {
      if (native) {
        try {
          await call("set_prefs", { prefs: patch });
        } catch (e) {
          void call("log", { msg: `top: set_prefs: ${String(e)}` }).catch(() => {});
          return false;
        }
      }
      host.set_config({ ...host.config(), ...patch });
      return true;
    },
    is_open: () => host.is_open(),
    lay_out: () => host.lay_out(),
    say: (text) => void (host.live.textContent = text),
    now: () => performance.now(),
    later: (fn, ms) => {
      const id = setTimeout(fn, ms);
      return () => clearTimeout(id);
    },
    messages: host.messages,
  };
}
