// The feature regions inside the vask: where each one sits, the command that tells whether it
// has anything to show, the other commands and the events it lives on, and what it says while
// there is nothing. The features draw themselves into their regions; until a feature's service
// answers, its region shows the empty state (never made-up data).
import type { CommandName } from "../shared/commands_gen";

export type Place = "chip" | "toggle" | "card" | "slot" | "tiles" | "list" | "detail";

export interface FeatureRegion {
  /** The region's name in the page (`data-region`). */
  id: string;
  place: Place;
  title: string;
  /** Asked when the region is shown (and again on its events): its answer is the region's content. */
  probe: CommandName | null;
  commands: readonly CommandName[];
  events: readonly string[];
  /** Shown while there is nothing: no answer, an empty one or a failure. Empty text: the region stays hidden. */
  empty: string;
}

const r = (
  id: string,
  place: Place,
  title: string,
  probe: CommandName | null,
  commands: readonly CommandName[],
  events: readonly string[],
  empty: string,
): FeatureRegion => ({ id, place, title, probe, commands, events, empty });

export const FEATURES: readonly FeatureRegion[] = [
  r("meet", "chip", "Next meeting", "cal_state", ["cal_state", "cal_retry"], ["cal"], ""),
  r("reset", "chip", "Plan reset", "ai_usage", ["ai_usage", "ai_status"], ["claude-usage"], ""),
  r("playing", "chip", "Now playing", "media_state", ["media_state", "media_control"], ["media"], ""),
  r(
    "quiet",
    "toggle",
    "Quiet",
    "dnd_state",
    ["dnd_state", "dnd_quiet", "dnd_open"],
    ["dnd-state", "toast"],
    "Quiet is not available",
  ),
  r("mode", "chip", "Mode", null, ["set_mode_rules", "menu_popup", "set_prefs"], [], ""),
  r("mic", "toggle", "Microphone", "capture_use", ["capture_use", "toggle_mute"], ["capture"], "No microphone in use"),
  r(
    "usage",
    "card",
    "AI usage",
    "ai_usage",
    [
      "ai_usage",
      "ai_status",
      "ai_usage_more",
      "ai_models",
      "ai_settings",
      "set_ai_settings",
      "spend_retry",
      "connect_set",
      "usage_day_load",
      "usage_day_save",
      "usage_hist_load",
      "usage_hist_save",
    ],
    ["claude-usage", "connections"],
    "No AI usage yet",
  ),
  r(
    "media",
    "card",
    "Now playing",
    "media_state",
    [
      "media_state",
      "media_control",
      "media_seek",
      "media_source",
      "media_front",
      "media_last",
      "media_forget",
      "media_peak",
      "mixer_state",
      "mixer_volume",
      "set_volume",
      "toggle_mute",
      "sound_state",
      "quick_outputs",
      "quick_output_volume",
      "quick_sound_set",
    ],
    ["media", "volume", "sound", "outputs"],
    "Nothing playing",
  ),
  r(
    "recorder",
    "slot",
    "Voice notes",
    "rec_partials",
    [
      "rec_begin",
      "rec_chunk",
      "rec_finish",
      "rec_abort",
      "rec_read",
      "rec_recover",
      "rec_partials",
      "rec_shelf",
      "rec_show",
      "rec_open_folder",
    ],
    [],
    "",
  ),
  r(
    "tiles",
    "tiles",
    "System",
    "update_state",
    [
      "sysstat_watch",
      "watch_downloads",
      "download_control",
      "battery",
      "devbat_list",
      "kb_layout",
      "kb_next",
      "gh_inbox",
      "gh_actions",
      "update_state",
      "update_restart",
    ],
    ["kblayout"],
    "",
  ),
  r(
    "xlist",
    "list",
    "Sessions and notices",
    "agents_state",
    [
      "agents_state",
      "agent_focus",
      "agent_focus_window",
      "agent_open_here",
      "signal_state",
      "signal_answer",
      "signal_dismiss",
      "signal_open",
      "status_clear",
      "status_flag",
      "status_retry",
      "error_notice",
    ],
    ["signals", "agents"],
    "",
  ),
  r(
    "calendar",
    "detail",
    "Calendar",
    "cal_state",
    ["cal_month", "cal_state", "cal_retry", "screen_today"],
    ["cal"],
    "No calendar connected",
  ),
  r(
    "weather",
    "detail",
    "Weather",
    "weather",
    ["weather", "weather_city", "set_weather_city", "weather_units", "air_quality"],
    [],
    "No weather yet",
  ),
  r("tasks", "detail", "Tasks", "tasks_load", ["tasks_load", "tasks_save"], [], "No tasks yet"),
  r("portfolio", "detail", "Portfolio", "trading_state", ["trading_state"], [], "No portfolio connected"),
  r(
    "alarms",
    "detail",
    "Alarms",
    "alarms_load",
    ["alarms_load", "alarms_save", "alarm_sound", "chime"],
    ["alarms"],
    "No alarms yet.",
  ),
  r("note", "detail", "Note", "note_load", ["note_load", "note_save"], [], "No note yet"),
  r("shelf", "detail", "Shelf", null, ["shelf_add"], [], "Nothing on the shelf. Drag files here to hold them."),
];

export function feature(id: string): FeatureRegion | undefined {
  return FEATURES.find((f) => f.id === id);
}

export type RegionState = { kind: "waiting" } | { kind: "empty"; why: string } | { kind: "ready"; value: unknown };

/** Nothing to show: no answer, null, false, an empty list or object, or a list-bearing object whose lists are all empty. */
export function is_empty_answer(value: unknown): boolean {
  if (value === null || value === undefined || value === false || value === "") return true;
  if (Array.isArray(value)) return value.length === 0;
  if (typeof value === "object") {
    const fields = Object.values(value as Record<string, unknown>);
    if (fields.length === 0) return true;
    const lists = fields.filter(Array.isArray);
    return lists.length === fields.length && lists.every((l) => l.length === 0);
  }
  return false;
}

/** A region's state from its probe's outcome (`failed` holds the error text of a refused call). */
export function region_state(outcome: { value: unknown } | { failed: string }): RegionState {
  if ("failed" in outcome) return { kind: "empty", why: outcome.failed };
  return is_empty_answer(outcome.value) ? { kind: "empty", why: "" } : { kind: "ready", value: outcome.value };
}
