// What the settings page's frame offers each tab. The frame reads the configuration and the
// commands' values at start and whenever the window gains focus, and queues every change.

export type TabId = "general" | "design" | "connections" | "displays" | "privacy" | "about";

export type Config = Record<string, unknown>;

export interface TabProps {
  /** The configuration as last loaded or saved. */
  readonly config: Readonly<Config>;
  /**
   * Values the frame read with their commands, by command name ("autostart", "weather_city",
   * "weather_units", "cal_links", "cal_state", "gcal_state", "connect_list", "trading_state",
   * "ai_usage_more", "update_state", "win_build_state", "hotkey_state", "touch_count",
   * "notif_access", "toast_apps", "version"). A read that failed is absent.
   */
  readonly reads: Readonly<Record<string, unknown>>;
  /**
   * Saves changed keys with `set_prefs`, after every change queued before it. Resolves true when
   * saved (the frame's copy is merged); false when it failed (the frame has raised and shown the
   * "save_failed" notice and logged the error).
   */
  save(patch: Config): Promise<boolean>;
  /** Reads every value again (as when the window gains focus). */
  reread(): void;
  /** Switches to a tab, optionally at a section of it. */
  go_to(tab: TabId, section?: string): void;
  /** The section asked for with this tab ("shortcuts", "places", ...), or null. */
  readonly section: string | null;
  /** Whether the page's window has focus now (some tabs re-read on focus while shown). */
  readonly focused: boolean;
  /**
   * Runs a change command after every change queued before it. A failure is handled as a failed
   * save (logged, "save_failed" raised and shown) and answered with its error text.
   */
  change(command: string, args: Record<string, unknown>): Promise<ChangeResult>;
  /** Calls a command outside the queue (reads, opening things); rejects with the error text. */
  call(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Replaces one value of `reads` (after a change answered it, or a read of the tab's own). */
  set_read(name: string, value: unknown): void;
  /** Takes down a pending notice of the page (the "save_failed" of a change that later went through). */
  clear_notice?(code: string): void;
}

export type ChangeResult = { ok: true; value: unknown } | { ok: false; error: string };
