// Events between native code and the pages, and between pages: listen, listen once, emit to
// every window or to one label. Delivery follows the listener rule of the bridge (bridge.ts).
import { add_listener, post_command, remove_listener, type EventHandler, type ListenerTarget } from "./bridge";

export type { EventHandler, EventMessage } from "./bridge";

/** A window label, or an object naming one ({label: "top"}). */
export type TargetLabel = string | { label: string };

export interface ListenOptions {
  target?: TargetLabel | null;
}

const NAME = /^[\p{L}\p{N}\-/:_]+$/u;

/** Whether a text may name an event: letters and digits of any script, "-", "/", ":", "_". */
export function is_event_name(name: unknown): name is string {
  return typeof name === "string" && NAME.test(name);
}

function label_of(target: TargetLabel | null | undefined): string | null {
  if (typeof target === "string") return target === "" ? null : target;
  if (target && typeof target === "object" && typeof target.label === "string" && target.label !== "") {
    return target.label;
  }
  return null;
}

function listener_target(options?: ListenOptions): ListenerTarget {
  const label = label_of(options?.target);
  return label === null ? { kind: "any" } : { kind: "label", label };
}

/**
 * Listens for an event. With options.target a label, the listener's target is that label,
 * else "any". Resolves with a function that stops listening.
 */
export function listen<T = unknown>(
  name: string,
  handler: EventHandler<T>,
  options?: ListenOptions,
): Promise<() => void> {
  if (!is_event_name(name)) return Promise.reject(`invalid event name ${JSON.stringify(name)}`);
  const id = add_listener(name, listener_target(options), handler as EventHandler);
  return Promise.resolve(() => remove_listener(name, id));
}

/** Listens for the first event only. */
export function listen_once<T = unknown>(
  name: string,
  handler: EventHandler<T>,
  options?: ListenOptions,
): Promise<() => void> {
  if (!is_event_name(name)) return Promise.reject(`invalid event name ${JSON.stringify(name)}`);
  let id = 0;
  id = add_listener(name, listener_target(options), (message) => {
    remove_listener(name, id);
    (handler as EventHandler)(message);
  });
  return Promise.resolve(() => remove_listener(name, id));
}

function send(name: string, target: string | null, payload: unknown): Promise<void> {
  if (!is_event_name(name)) return Promise.reject(`invalid event name ${JSON.stringify(name)}`);
  return post_command("__emit", { event: name, target, payload: payload === undefined ? null : payload }).then(
    () => undefined,
  );
}

/** Sends an event to every window. */
export function emit(name: string, payload?: unknown): Promise<void> {
  return send(name, null, payload);
}

/** Sends an event to the windows labelled `target`. */
export function emit_to(target: TargetLabel, name: string, payload?: unknown): Promise<void> {
  const label = label_of(target);
  if (label === null) return Promise.reject("emit_to needs a window label");
  return send(name, label, payload);
}
