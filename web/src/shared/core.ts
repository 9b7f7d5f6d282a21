// The core module every page imports: native commands, events, the look, the designer
// preview rules and the launch helpers. The page models shared by several pages live in
// shared/models/ and are imported from there; a model of one page lives in that page's folder.
export { Channel, window_label, type EventMessage, type EventHandler, type JsonValue } from "./bridge";
export {
  invoke,
  call,
  preview_idle,
  log_unhandled_rejections,
  PREVIEW_ALLOWED,
  type CommandArgs,
  type CommandAnswer,
  type CommandName,
} from "./commands";
export { listen, listen_once, emit, emit_to, is_event_name, type ListenOptions, type TargetLabel } from "./events";
export { page_mode, preview_hook, designer_has_focus, on_designer_focus, type PageMode } from "./preview";
export { launch_item, launch_display_name, on_launch_failed, open_device_settings } from "./launch";
export { play_load_in } from "./load_in";
export {
  apply_look,
  apply_look_config,
  resolve_look,
  with_preset,
  LOOK_PRESETS,
  VASK_COLOURS,
  DEFAULT_ACCENT,
  type LookConfig,
  type LookPreset,
  type Tone,
} from "./look";
export {
  normalize_colour,
  contrast_ratio,
  relative_luminance,
  hsl_to_rgb,
  to_hex,
  parse_hex,
  wallpaper_accent,
} from "./colour";
