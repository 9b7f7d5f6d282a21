// For the dock's page tests: a stand-in for the web-view host behind the page bridge. Commands
// are answered from a table (a value, a function of the arguments, or a thrown error text; a
// command not in the table answers "not built yet: <name>"), every call is recorded, and events
// are delivered as the host delivers them. Also builds a fresh dock frame to mount regions on.

import { bytes_to_base64, message_joiner, page_bridge } from "../shared/bridge";
import { DockPage, build_elements, type DockKind } from "./page";

export type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export class FakeHost {
  readonly answers = new Map<string, Answer>();
  readonly calls: Array<[string, Record<string, unknown>]> = [];

  constructor() {
    const join = message_joiner();
    (globalThis as { __velmothPost?: unknown }).__velmothPost = (posted: string) => {
      const text = join(posted);
      if (text === null) return;
      const { id, cmd, args } = JSON.parse(text) as { id: number; cmd: string; args?: Record<string, unknown> };
      this.calls.push([cmd, args ?? {}]);
      queueMicrotask(() => this.answer(id, cmd, args ?? {}));
    };
  }

  private answer(id: number, cmd: string, args: Record<string, unknown>): void {
    const bridge = page_bridge();
    if (cmd === "__emit") {
      bridge.reply(id, true, null);
      return;
    }
    if (!this.answers.has(cmd)) {
      bridge.reply(id, false, `not built yet: ${cmd}`);
      return;
    }
    const a = this.answers.get(cmd);
    let value: unknown;
    try {
      value = typeof a === "function" ? (a as (x: Record<string, unknown>) => unknown)(args) : a;
    } catch (e) {
      bridge.reply(id, false, String(e));
      return;
    }
    if (value instanceof Uint8Array) bridge.replyBytes(id, bytes_to_base64(value));
    else bridge.reply(id, true, value === undefined ? null : value);
  }

  /** The arguments of every call of `cmd`, in order. */
  args_of(cmd: string): Array<Record<string, unknown>> {
    return this.calls.filter(([c]) => c === cmd).map(([, a]) => a);
  }

  /** Delivers an event as the host does (target null: every window). */
  fire(name: string, payload: unknown, target: string | null = null): void {
    page_bridge().event(name, payload, target);
  }
}

// The real timer, kept before any test fakes the timers, so that settling works under fake ones.
const real_timeout = globalThis.setTimeout.bind(globalThis);

/** Lets every pending reply and the work queued behind it run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await new Promise<void>((r) => real_timeout(r, 0));
}

/** A started dock frame in a fresh document body. */
export function fresh_page(kind: Partial<DockKind> = {}, config: Record<string, unknown> = {}): DockPage {
  document.body.replaceChildren();
  const page = new DockPage(build_elements(document.body), {
    label: "bar",
    preview: false,
    main_dock: true,
    ...kind,
  });
  page.config = config;
  page.started = true;
  return page;
}
