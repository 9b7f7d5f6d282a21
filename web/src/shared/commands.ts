// Native commands from the pages: `invoke` always reaches native code; `call` does the same
// except in a designer preview, where only read-only commands get through and the rest are
// answered in the page (preview.ts decides the mode, samples.ts holds the sample answers).
// Command names and argument types come from the native command table (commands_gen.ts,
// generated from src/core/commands.table): calling a command the table does not list, or
// passing an argument of the wrong type, fails the type check.
import { post_bytes, post_command } from "./bridge";
import type { CommandArgMap, CommandName, RawReplyCommand } from "./commands_gen";
import { page_mode, preview_host, type PreviewHost } from "./preview";

export type { CommandName } from "./commands_gen";

/** The arguments of a command: its named arguments, or for `rec_chunk` the raw bytes. */
export type CommandArgs<N extends CommandName = CommandName> = CommandArgMap[N];

/**
 * What a command answers: an ArrayBuffer for the commands that answer raw bytes, otherwise a
 * JSON value the caller reads with a type check.
 */
export type CommandAnswer<N extends CommandName> = N extends RawReplyCommand ? ArrayBuffer : unknown;

/** A command's argument list: the arguments may be left out when every one of them is optional. */
export type CommandArgList<N extends CommandName> = {} extends CommandArgMap[N]
  ? [args?: CommandArgMap[N]]
  : [args: CommandArgMap[N]];

type AnyArgs = Record<string, unknown> | Uint8Array | ArrayBuffer | number[];

function send(name: string, args: AnyArgs): Promise<unknown> {
  if (args instanceof ArrayBuffer) return post_bytes(name, new Uint8Array(args));
  if (ArrayBuffer.isView(args)) return post_bytes(name, new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
  if (Array.isArray(args)) return post_bytes(name, Uint8Array.from(args));
  return post_command(name, args);
}

/**
 * Calls a native command. Resolves with its JSON answer (an ArrayBuffer for the commands that
 * answer raw bytes); rejects with the error text.
 */
export function invoke<N extends CommandName>(name: N, ...args: CommandArgList<N>): Promise<CommandAnswer<N>> {
  return send(name, (args[0] ?? {}) as AnyArgs) as Promise<CommandAnswer<N>>;
}

/** The read-only commands a preview may still send to native code. */
export const PREVIEW_ALLOWED: ReadonlySet<string> = new Set<CommandName>([
  "log",
  "icon",
  "icon_custom_get",
  "icon_ext",
  "window_icon",
  "wallpaper",
  "windows_list",
  "tray_list",
  "tray_icon",
  "tray_tip",
  "start_apps",
  "vdesk_state",
  "kb_layout",
  "copilot_app",
  "battery",
  "cal_state",
  "cal_month",
  "agents_state",
  "agent_windows",
  "weather",
  "weather_city",
  "update_state",
  "sound_state",
  "recent_files",
  "recent_for_app",
  "quick_state",
  "mixer_state",
  "media_state",
  "media_last",
  "media_art",
  "media_last_art",
  "hotspot_state",
  "gh_inbox",
  "connect_list",
  "capture_use",
  "bt_list",
  "devbat_list",
  "wifi_list",
  "autostart",
  "app_label",
  "ai_usage",
  "ai_usage_more",
  "ai_settings",
  "ai_models",
  "badges_now",
  "touch_count",
  "tiles_audio",
  "energy_saver",
  "screen_today",
  "tasks_load",
  "note_load",
  "alarms_load",
]);

/** Commands a preview always answers with samples, even outside the gallery. */
const ALWAYS_SAMPLED: ReadonlySet<string> = new Set<CommandName>([
  "ai_usage",
  "ai_usage_more",
  "ai_models",
  "ai_settings",
]);

type Fixed = { value: unknown } | { error: string };

/** Answers a preview gives without asking native code. */
const FIXED: ReadonlyMap<string, () => Fixed> = new Map<CommandName, () => Fixed>([
  [
    "media_state",
    () => ({
      value: {
        title: "Nothing playing",
        artist: "",
        album: "",
        app: "",
        id: "",
        playing: false,
        position: 0,
        duration: 0,
        sources: [],
        shuffle: null,
        repeat: null,
      },
    }),
  ],
  ["media_last", () => ({ value: null })],
  ["media_art", () => ({ error: "no cover" })],
  ["media_last_art", () => ({ error: "no cover" })],
]);

/** What the preview rules need from the page around them. */
export interface PreviewContext {
  gallery: boolean;
  s: string | null;
  host: () => PreviewHost | null;
  frame_size: () => { w: number; h: number };
  invoke: (name: string, args: Record<string, unknown>) => Promise<unknown>;
  sample: (name: string) => unknown;
}

let sampling = 0;

/** False while a sample answer is being made (tools wait for a gallery page to settle). */
export function preview_idle(): boolean {
  return sampling === 0;
}

function copy_json(value: unknown): unknown {
  if (value === undefined || value === null) return null;
  try {
    return JSON.parse(JSON.stringify(value)) as unknown;
  } catch {
    return null;
  }
}

/** `call` as a preview page answers it. */
export async function preview_call(ctx: PreviewContext, name: string, args: Record<string, unknown>): Promise<unknown> {
  if (name === "load_config") {
    const host = ctx.host();
    let config: unknown = null;
    try {
      config = ctx.gallery ? host?.gallery?.(ctx.s) : host?.draft?.();
    } catch {
      config = null;
    }
    // A fresh copy, as native code answers: the page may change what it gets.
    return copy_json(config);
  }
  const fixed = FIXED.get(name);
  const answer_fixed = (f: () => Fixed): unknown => {
    const answer = f();
    if ("error" in answer) throw answer.error;
    return answer.value;
  };
  if (ctx.gallery || ALWAYS_SAMPLED.has(name)) {
    sampling += 1;
    try {
      const value = await Promise.resolve().then(() => ctx.sample(name));
      // The gallery's own sample comes first; without one, a preview's fixed answer.
      if ((value === undefined || value === null) && fixed) return answer_fixed(fixed);
      return value === undefined ? null : value;
    } finally {
      sampling -= 1;
    }
  }
  if (fixed) return answer_fixed(fixed);
  if (name === "wallpaper") {
    const answer = await ctx.invoke(name, args);
    if (answer && typeof answer === "object" && !Array.isArray(answer)) {
      const { w, h } = ctx.frame_size();
      return { ...(answer as Record<string, unknown>), x: 0, y: 0, w, h };
    }
    return answer;
  }
  if (PREVIEW_ALLOWED.has(name)) return ctx.invoke(name, args);
  return null;
}

const page_context: PreviewContext = {
  gallery: page_mode.gallery,
  s: page_mode.s,
  host: preview_host,
  frame_size: () => ({ w: window.innerWidth, h: window.innerHeight }),
  invoke: (name, args) => send(name, args),
  // Only designer previews use the samples: loaded when first asked for, never by a plain page.
  sample: (name) => import("./samples").then((m) => m.sample_answer(name)),
};

/** Calls a command; in a designer preview it follows the preview rules instead. */
export function call<N extends CommandName>(name: N, ...args: CommandArgList<N>): Promise<CommandAnswer<N>> {
  const given = (args[0] ?? {}) as AnyArgs;
  if (!page_mode.preview) return send(name, given) as Promise<CommandAnswer<N>>;
  return preview_call(page_context, name, given as Record<string, unknown>) as Promise<CommandAnswer<N>>;
}

/**
 * Logs the page's unhandled promise rejections as "<area>: <error>" (the dock uses "bar", the
 * vask "top"), so failures nobody caught still reach the log.
 */
export function log_unhandled_rejections(area: string): void {
  window.addEventListener("unhandledrejection", (e) => {
    const r: unknown = e.reason;
    const text = typeof r === "string" ? r : r instanceof Error ? r.message : String(r);
    invoke("log", { msg: `${area}: ${text}` }).catch(() => {});
  });
}

if (typeof window !== "undefined") {
  (window as unknown as { __vmIdle?: () => boolean }).__vmIdle = preview_idle;
}
