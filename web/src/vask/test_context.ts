// A vask context for module tests: commands answered from a table (a function, a value, or
// an Error for a refusal), events sent by hand, timers moved by hand, and what was posted to
// the message strip kept for the test to read.
import type { Message } from "../shared/models/messages";
import type { Config, VaskContext } from "./context";
import type { PieceRecorder } from "./recorder";

type Answer = unknown | Error | ((args: Record<string, unknown>) => unknown);

export interface FakeVask {
  ctx: VaskContext;
  calls: Array<[string, Record<string, unknown>]>;
  posted: Message[];
  /** Events sent to other windows: [target, name, payload]. */
  sent: Array<[string, string, unknown]>;
  held: Map<string, Message>;
  actions: Map<string, () => void>;
  said: string[];
  config: Config;
  open: boolean;
  answer(name: string, a: Answer): void;
  emit(name: string, payload: unknown): void;
  advance(ms: number): Promise<void>;
  settle(): Promise<void>;
  names(): string[];
}

export function fake_vask(init: { config?: Config; main?: boolean; native?: boolean } = {}): FakeVask {
  const answers = new Map<string, Answer>();
  const listeners = new Map<string, Array<(p: unknown) => void>>();
  let now = 1_000_000;
  let timers: Array<{ at: number; fn: () => void; id: number }> = [];
  let next_id = 1;
  const f: FakeVask = {
    calls: [],
    posted: [],
    sent: [],
    held: new Map(),
    actions: new Map(),
    said: [],
    config: { ...(init.config ?? {}) },
    open: false,
    answer: (name, a) => void answers.set(name, a),
    emit(name, payload) {
      for (const h of listeners.get(name) ?? []) h(payload);
    },
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        await f.settle();
        timers.sort((a, b) => a.at - b.at);
        const t = timers[0];
        if (!t || t.at > end) break;
        timers = timers.slice(1);
        now = t.at;
        t.fn();
      }
      now = end;
      await f.settle();
    },
    async settle() {
      for (let i = 0; i < 10; i++) await Promise.resolve();
    },
    names: () => f.calls.map((c) => c[0]),
    ctx: undefined as unknown as VaskContext,
  };
  f.ctx = {
    native: init.native ?? true,
    is_main: init.main ?? true,
    call(name, args = {}) {
      f.calls.push([name, args]);
      const a = answers.get(name);
      try {
        const v = typeof a === "function" ? (a as (x: Record<string, unknown>) => unknown)(args) : a;
        if (v instanceof Error) return Promise.reject(v.message);
        return Promise.resolve(v ?? null);
      } catch (e) {
        return Promise.reject(String(e));
      }
    },
    listen(name, handler) {
      listeners.set(name, [...(listeners.get(name) ?? []), handler]);
    },
    send(target, name, payload) {
      f.sent.push([target, name, payload]);
    },
    config: () => f.config,
    async save(patch) {
      f.calls.push(["set_prefs", { prefs: patch }]);
      const a = answers.get("set_prefs");
      if (a instanceof Error) return false;
      f.config = { ...f.config, ...patch };
      return true;
    },
    is_open: () => f.open,
    lay_out: () => {},
    say: (t) => void f.said.push(t),
    now: () => now,
    later(fn, ms) {
      const id = next_id++;
      timers.push({ at: now + ms, fn, id });
      return () => {
        timers = timers.filter((t) => t.id !== id);
      };
    },
    messages: {
      post(msg, act) {
        f.posted.push(msg);
        if (act) f.actions.set(msg.id, act);
      },
      hold(source, msg, act) {
        if (msg) f.held.set(source, msg);
        else f.held.delete(source);
        if (msg && act) f.actions.set(msg.id, act);
      },
    },
  };
  return f;
}

/** A media recorder that records nothing: `piece` hands it a piece of audio. */
export class FakeRecorder implements PieceRecorder {
  state = "inactive";
  ondataavailable: ((e: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  onerror: (() => void) | null = null;
  start() {
    this.state = "recording";
  }
  stop() {
    this.state = "inactive";
    this.onstop?.();
  }
  pause() {
    this.state = "paused";
  }
  resume() {
    this.state = "recording";
  }
  piece(text: string) {
    this.ondataavailable?.({ data: new Blob([text]) });
  }
}
