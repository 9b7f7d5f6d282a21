// What the settings page holds in memory: the configuration as last loaded or saved, the values
// read with commands, the error line and the pending notice; the reads at start and on focus;
// and the queue every change waits in. Native calls come in through `call`, so the rules run
// the same under test.

export type Call = (name: string, args?: Record<string, unknown>) => Promise<unknown>;
export type Config = Record<string, unknown>;

/** A notice of the status list as `status_flag` answers it. */
export interface Notice {
  code: string;
  line: string;
  fix: { kind: string; to?: string };
}

export function read_notice(value: unknown): Notice | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (typeof v.code !== "string" || typeof v.line !== "string") return null;
  const fix = v.fix && typeof v.fix === "object" ? (v.fix as Record<string, unknown>) : {};
  const kind = typeof fix.kind === "string" ? fix.kind : "none";
  return {
    code: v.code,
    line: v.line.slice(0, 500),
    fix: typeof fix.to === "string" ? { kind, to: fix.to } : { kind },
  };
}

/** Reads at start and on every focus, with the name a failure shows under (none: not shown). */
export const FOCUS_READS: readonly (readonly [string, string | null])[] = [
  ["autostart", "start at sign-in"],
  ["weather_city", "weather city"],
  ["weather_units", "weather units"],
  ["cal_links", "calendar links"],
  ["cal_state", "calendar state"],
  ["gcal_state", "Google Calendar"],
  ["connect_list", null],
  ["trading_state", null],
  ["ai_usage_more", null],
];
/** Read after those (also on every focus). */
export const LATE_READS = ["notif_access", "toast_apps", "update_state"] as const;
/** Read once at start. */
export const ONCE_READS = ["hotkey_state", "touch_count", "win_build_state"] as const;
/** Read once at start from the application shell (kept under "version"). */
export const SHELL_VERSION = "__version";

export interface PageState {
  config: Config;
  reads: Record<string, unknown>;
  /** "Could not read: ..." or a change's failure text; empty when nothing failed. */
  error: string;
  notice: Notice | null;
  /** The first reads are done. */
  loaded: boolean;
}

export class PageStore {
  private state: PageState = { config: {}, reads: {}, error: "", notice: null, loaded: false };
  private readonly watchers = new Set<() => void>();
  private queue: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly call: Call,
    private readonly log: (line: string) => void,
  ) {}

  get(): PageState {
    return this.state;
  }

  watch(f: () => void): () => void {
    this.watchers.add(f);
    return () => this.watchers.delete(f);
  }

  private set(change: Partial<PageState>): void {
    this.state = { ...this.state, ...change };
    for (const f of this.watchers) f();
  }

  /** Keeps one read's value (absent when it failed). */
  set_read(name: string, value: unknown, ok = true): void {
    const reads = { ...this.state.reads };
    if (ok) reads[name] = value;
    else delete reads[name];
    this.set({ reads });
  }

  private async read(name: string, args?: Record<string, unknown>, key = name): Promise<boolean> {
    try {
      this.set_read(key, await this.call(name, args));
      return true;
    } catch {
      this.set_read(key, undefined, false);
      return false;
    }
  }

  /** Reads everything the page shows (`first`: also what is read once). Resolves when done. */
  async load(first: boolean): Promise<void> {
    const failed: string[] = [];
    const config = this.call("load_config").then(
      (c) => {
        if (c && typeof c === "object" && !Array.isArray(c)) this.set({ config: c as Config });
        else failed.push("settings");
      },
      () => void failed.push("settings"),
    );
    const named = FOCUS_READS.map(async ([name, shown]) => {
      if (!(await this.read(name)) && shown) failed.push(shown);
    });
    await Promise.all([config, ...named]);
    await Promise.all([
      ...LATE_READS.map((n) => this.read(n)),
      this.call("hang_log", { open: false }).catch(() => null),
      ...(first ? [...ONCE_READS.map((n) => this.read(n)), this.read(SHELL_VERSION, undefined, "version")] : []),
    ]);
    const order = ["settings", ...FOCUS_READS.map(([, shown]) => shown)];
    failed.sort((a, b) => order.indexOf(a) - order.indexOf(b));
    this.set({ error: failed.length ? `Could not read: ${failed.join(", ")}` : "", loaded: true });
  }

  /** Runs a change after every change queued before it; resolves with its answer, or rejects. */
  enqueue<T>(run: () => Promise<T>): Promise<T> {
    const next = this.queue.then(run, run);
    this.queue = next.catch(() => undefined);
    return next;
  }

  /** Saves keys with set_prefs, in turn. True when saved; false when it failed (the notice is up). */
  save(patch: Config): Promise<boolean> {
    return this.enqueue(() => this.call("set_prefs", { prefs: patch })).then(
      () => {
        this.saved(patch);
        return true;
      },
      (e) => this.failed("set_prefs", e).then(() => false),
    );
  }

  /** Runs a change command in turn with the same failure handling; resolves with its answer or undefined. */
  change(
    name: string,
    args: Record<string, unknown>,
  ): Promise<{ ok: true; value: unknown } | { ok: false; error: string }> {
    return this.enqueue(() => this.call(name, args)).then(
      (value) => ({ ok: true as const, value }),
      async (e) => {
        await this.failed(name, e);
        return { ok: false as const, error: String(e) };
      },
    );
  }

  private saved(patch: Config): void {
    const notice = this.state.notice;
    this.set({
      config: { ...this.state.config, ...patch },
      error: "",
      notice: notice?.code === "save_failed" ? null : notice,
    });
    if (notice?.code === "save_failed") void this.call("status_clear", { code: "save_failed" }).catch(() => null);
  }

  private async failed(name: string, e: unknown): Promise<void> {
    this.log(`settings: ${name} failed: ${String(e)}`);
    try {
      const notice = read_notice(await this.call("status_flag", { code: "save_failed", detail: "Your change" }));
      if (notice) this.set({ notice });
    } catch {
      // The notice could not be raised; the log line stays.
    }
  }

  /** Raises a notice by code and shows it at the top of the pane. */
  async flag(code: string, detail = ""): Promise<Notice | null> {
    try {
      const notice = read_notice(await this.call("status_flag", { code, detail }));
      if (notice) this.set({ notice });
      return notice;
    } catch {
      return null;
    }
  }

  clear_notice(code: string): void {
    if (this.state.notice?.code === code) this.set({ notice: null });
    void this.call("status_clear", { code }).catch(() => null);
  }

  set_config(patch: Config): void {
    this.set({ config: { ...this.state.config, ...patch } });
  }
}
