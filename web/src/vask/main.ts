// The vask page: composes its modules (one per region, card, chip or button group) into the
// frame and routes the shared moments to them: opening and closing, a new configuration, the
// layout pass. Each module owns its commands, event listeners and drawing.
import "../shared/base.css";
import "./vask.css";
import { call, emit, log_unhandled_rejections, page_mode, preview_hook, window_label } from "../shared/core";
import { mark_keyboard_use } from "../shared/display";
import { designer_has_focus, on_designer_focus } from "../shared/preview";
import { apply_look, apply_look_config } from "../shared/look";
import { mount_battery } from "./battery";
import { mount_update_ready } from "./update_ready";
import { mount_ai_usage } from "./cards/ai_usage";
import { mount_usage_alerts } from "./cards/usage_alerts";
import { mount_media } from "./cards/media";
import { mount_mixer } from "./cards/mixer";
import { mount_clock } from "./clock_chip";
import { ClosedItems } from "./closed_items";
import type { VaskModule } from "./context";
import { detail_opened, hold_while_resting, open_with, pressed_lately } from "./detail_cards";
import { mount_details } from "./details";
import { mount_devices } from "./devices";
import { mount_downloads } from "./downloads";
import { mount_drop } from "./drop";
import { add_card } from "./cards_row";
import { build_frame } from "./frame";
import { mount_island } from "./island_open";
import { mount_menu } from "./menu_view";
import { mount_message_strip } from "./message_strip";
import { mount_mic } from "./mic";
import { mount_mode } from "./mode";
import { drop_face, type Detail } from "./placement";
import { listen_to_native } from "./native_events";
import { page_config } from "./page_config";
import { page_context } from "./page_context";
import { page_layout } from "./page_layout";
import { mount_quick_timer } from "./quick_timer";
import { mount_quiet } from "./quiet";
import { Regions } from "./regions";
import { mount_session_chime } from "./session_chime";
import { mount_sessions } from "./sessions";
import { mount_shelf_card } from "./shelf_card";
import { mount_sound } from "./sound";
import { mount_dial_card } from "./dial_card";
import { mount_stacks } from "./stacks";
import { mount_stats } from "./stats";
import { mount_toasts } from "./toasts";
import { mount_drawer } from "./drawer";
import { mount_agent_signals } from "./agent_signals";
import { mount_status_items } from "./status_items";
import { keep_chips_fitting } from "./chip_fit";
import { mount_row_chips } from "./row_chips";
import { mount_outputs } from "./outputs";
import { mount_device_batteries } from "./device_batteries";
import { mount_device_messages } from "./device_messages";
import { mount_lang } from "./lang";
import { mount_reset_chip } from "./reset_chip";
import { mount_break_reminders } from "./break_reminders";
import { mount_screen_card } from "./screen_card";
import { mount_dock_widgets } from "./dock_widgets";
import { mount_calendar } from "./calendar_view";
import { mount_weather } from "./weather_view";
import { mount_task_reminders } from "./task_reminders";
import { mount_note } from "./note_card";
import { mount_alarm_ring } from "./alarm_ring";
import { mount_recorder } from "./recorder_card";
import { mount_month_card } from "./month_card";
import { mount_meet_card } from "./meet_card";
import { mount_today_list } from "./today_list";
import { mount_live_items } from "./live_items";
import { mount_tasks_card } from "./tasks_card";
import { mount_tasks_widget } from "./tasks_widget";
import { mount_alarm_widget } from "./alarm_widget";
import { mount_note_chip } from "./note_chip";
import { mount_who_joins } from "./who_joins";
import { mount_today_widget } from "./today_widget";
import { mount_weather_words } from "./weather_words_widget";
import { mount_spend_watch } from "./spend_watch";
import { mount_portfolio_card } from "./portfolio_card";
import { mount_world_clocks } from "./world_clocks";
import { mount_weather_widgets } from "./weather_widgets";
import { mount_ai_limits } from "./ai_limits";
import { mount_timer_widget } from "./timer_widget";
import { mount_media_cover } from "./media_cover";

const native = !page_mode.preview;
const is_main = window_label() === "top";

log_unhandled_rejections("top");
mark_keyboard_use();
window.addEventListener("error", (e) => {
  if (native) call("log", { msg: `top: ${e.message} @${e.lineno}` }).catch(() => {});
});

const frame = build_frame(document.getElementById("root") ?? document.body);

let started = false;
let end_rest_hold: (() => void) | null = null;
const by_press = pressed_lately();
const modules: VaskModule[] = [];
const page = page_config(document.documentElement, {
  apply_look: (cfg) => apply_look_config(cfg, true),
  changed: (cfg) => {
    items.apply(cfg);
    for (const m of modules) m.on_config?.(cfg);
    lay_out();
  },
});

const ctx = page_context({
  native,
  sampled: page_mode.gallery,
  is_main,
  config: () => page.config(),
  set_config: (next) => page.set(next),
  is_open: () => control.open,
  lay_out: () => lay_out(),
  live: frame.live,
  messages: { post: (m, a) => strip.post(m, a), hold: (s, m, a) => strip.hold(s, m, a) },
});

// ---- opening and closing ----

const opening = mount_island(ctx, frame, {
  menu_shown: () => menu.shown(),
  open_menu: () => menu.open(),
  close_menu: () => menu.close(),
  detail: () => details.open(),
  set_detail: (d) => details.set(d),
  probe_all: () => regions.probe_all(),
  modules,
});
const control = opening.control;

// ---- the modules ----

const items = new ClosedItems(frame.tinfo);
const strip = mount_message_strip(ctx, frame);
const menu = mount_menu(
  ctx,
  frame.menu,
  () => {
    // A close refused while the menu was open happens now.
    if (control.open) control.request_close();
  },
  {
    running: () => breaks.running(),
    paused_today: () => breaks.paused_today(),
    pause_today: () => breaks.pause_today(),
  },
);
const drop = mount_drop(ctx, frame.island, frame.drop_cue);
const dock_widgets = mount_dock_widgets(ctx);
const timer = mount_quick_timer(ctx, frame.body, frame.open_button, dock_widgets);
const details = mount_details(
  ctx,
  { acts: frame.acts, cards: frame.cards, card: frame.detail },
  {
    toggle_timer: () => timer.toggle(),
    opened: detail_opened({
      card: frame.detail,
      // The island grows under the pointer, or shrinks away from under it: keep it open while it
      // does, and while the pointer that pressed to open the card rests (a drop or another
      // window's word leaves no pointer behind to wait for).
      hold_open: () => {
        control.keep_open(opening.motion().open);
        end_rest_hold?.();
        end_rest_hold = by_press() ? hold_while_resting(control) : null;
      },
      shrink_today: () => today_widget.shrink(),
      probe: (d) => void regions.probe(d),
      cards: () => ({
        weather,
        note,
        recorder,
        calendar: month_card,
        tasks: tasks_card,
        alarms: alarm_widget,
        shelf: { open_card: () => shelf.draw() },
      }),
    }),
    changed: () => lay_out(),
  },
);
const clock = mount_clock(ctx, frame.chips, items, {
  toggle: () => details.set(details.open() === "calendar" ? null : "calendar"),
  open: () => {
    control.click();
    details.set("calendar");
  },
});

const usage_card = add_card(frame.cards, "usage");
const media_card = add_card(frame.cards, "media");
// The mixer lives in the media card: `island-open` with "mixer-kb:" puts keyboard focus there.
media_card.tabIndex = -1;

const ai_usage = mount_ai_usage(ctx, usage_card);
const media = mount_media(ctx, media_card, frame.chips, items);
const quiet = mount_quiet(ctx, frame.chips, items, (q) => strip.set_quiet(q));
const mode = mount_mode(ctx, frame.chips);
const sound = mount_sound(ctx, frame, items, (m) => {
  mic.set_muted(m);
  recorder.set_muted(m);
});
const mic = mount_mic(ctx, frame.chips, items, () => sound.reread());
const mixer = mount_mixer(ctx, media_card);
const stacks = mount_stacks(media_card);
const battery = mount_battery(ctx, frame.tiles, items, frame.chips);
const stats = mount_stats(ctx, frame.tiles, items);
const downloads = mount_downloads(ctx, frame);
const toasts = mount_toasts(ctx, () => quiet.word());
const update_ready = mount_update_ready(ctx);
const devices = mount_devices(ctx, () => sound.reread());
const sessions = mount_sessions(ctx, frame.xlist, items, {
  active: page_mode.preview && !page_mode.gallery,
  ask: () => call("agents_state"),
  focused: designer_has_focus,
  on_focus: (fn) => void on_designer_focus(fn),
});
sessions.on_open_list(() => control.island_open());
const session_chime = mount_session_chime(ctx, () => quiet.quiet(), sessions.at_start);
const regions = new Regions(
  ctx,
  new Set(["xlist", "portfolio"]),
  (id) => {
    if (id === "xlist") return frame.xlist;
    if (details.open() === id) return frame.detail;
    return null;
  },
  () => details.open(),
  new Set(["xlist"]),
);
sessions.on_list((answer) => regions.take("xlist", answer));
const drawer = mount_drawer(frame.drawer, () => lay_out());
const status_items = mount_status_items(frame.hd, () => lay_out());
keep_chips_fitting(frame.chips);
modules.push(mount_row_chips(ctx, frame.chips));
const signals = mount_agent_signals(ctx, {
  drawer,
  items: status_items,
  chip_parent: frame.tside,
  panel: control,
  quiet: () => quiet.quiet(),
  sessions: () => sessions.sessions(),
});

const calendar = mount_calendar(ctx, status_items, items, dock_widgets, () => media.state());
const weather = mount_weather(
  ctx,
  {
    button: frame.acts.querySelector<HTMLElement>('[data-act="weather"]'),
    dock: dock_widgets,
    broadcast: (name, payload) => void (native ? emit(name, payload).catch(() => {}) : undefined),
    status: status_items,
    close_card: () => void (details.open() === "weather" && details.set(null)),
  },
  items,
);
const screen_card = mount_screen_card(ctx, { cards: frame.cards, tiles: frame.tiles }, items);
const breaks = mount_break_reminders(ctx, {
  quiet: () => quiet.quiet(),
  capture: () => mic.in_use(),
  recording: () => recorder.recording(),
  meeting: () => calendar.meeting(),
});
const live_items = mount_live_items(ctx, status_items);
const task_reminders = mount_task_reminders(ctx, items, undefined, live_items);
const note = mount_note(ctx);
const alarm_ring = mount_alarm_ring(ctx, undefined, {
  live: live_items,
  broadcast: (name, payload) => void (native ? emit(name, payload).catch(() => {}) : undefined),
  // A ring brings the alarm widget to the front: the cards row shows again.
  show: () => details.set(null),
});
modules.push(calendar, weather, screen_card, breaks, task_reminders, note, alarm_ring);
modules.push(
  ai_usage,
  strip,
  timer,
  details,
  clock,
  media,
  quiet,
  mode,
  sound,
  mic,
  mixer,
  stacks,
  battery,
  stats,
  downloads,
  toasts,
  sessions,
  devices,
  update_ready,
  signals,
  drawer,
  session_chime,
);
const device_batteries = mount_device_batteries(ctx, frame.tiles, items, drawer);
const reset_chip = mount_reset_chip(ctx, frame.chips, items, frame.tiles);
ai_usage.follow((c) => reset_chip.changed(c));
const ai_limits = mount_ai_limits(ctx, frame.tiles, items);
ai_usage.follow((c) => ai_limits.changed(c));
modules.push(ai_limits);
const usage_alerts = mount_usage_alerts(ctx);
ai_usage.on_reading((c) => usage_alerts.reading(c));
ai_usage.follow((c) => usage_alerts.changed(c));
modules.push(
  mount_outputs(ctx, media_card, drawer),
  device_batteries,
  mount_device_messages(ctx),
  mount_lang(ctx, frame.tiles, items, frame.tosd),
  reset_chip,
);
const shelf = mount_shelf_card(ctx, {
  chips: frame.chips,
  items,
  drawer: frame.drawer,
  island: frame.island,
  drop_cue: frame.drop_cue,
  card: () => (details.open() === "shelf" ? frame.detail : null),
  shown: () => details.open() === "shelf",
  show: (on) => details.set(on ? "shelf" : details.open() === "shelf" ? null : details.open()),
  open_island: () => control.island_open(),
  close_island: (now) => (now ? control.shot(false) : void control.request_close()),
  island_open: () => control.open,
  hold: (ms, still) => control.hold(ms, still),
});
modules.push(shelf);
const recorder = mount_recorder(ctx, {
  chips: frame.chips,
  tiles: frame.tiles,
  cards: frame.cards,
  panel_open: () => control.open,
  card_shown: () => control.open && details.open() === "recorder",
  show_card: () => {
    control.island_open();
    details.set("recorder");
  },
  reread_sound: () => sound.reread(),
  broadcast: (name, payload) => {
    if (native) void emit(name, payload).catch(() => {});
  },
  gallery: page_mode.gallery,
});
modules.push(recorder);
const month_card = mount_month_card(ctx, {
  close: () => details.open() === "calendar" && details.set(null),
  openers: () => [clock.chip],
});
modules.push(month_card, mount_meet_card(ctx, frame.cards, calendar), mount_today_list(ctx, frame.cards, calendar));
function open_detail(d: Detail): void {
  open_with(control, details, d);
}
const tasks_card = mount_tasks_card(ctx, task_reminders);
const tasks_widget = mount_tasks_widget(ctx, { cards: frame.cards, chips: frame.chips }, task_reminders, () =>
  open_detail("tasks"),
);
const alarm_widget = mount_alarm_widget(
  ctx,
  { cards: frame.cards, chips: frame.chips, tiles: frame.tiles },
  alarm_ring,
  {
    open: () => open_detail("alarms"),
    close: () => {
      if (details.open() === "alarms") details.set(null);
    },
  },
);
const note_chip = mount_note_chip(ctx, { chips: frame.chips, tiles: frame.tiles, cards: frame.cards }, note, () =>
  open_detail("note"),
);
modules.push(tasks_widget, alarm_widget, note_chip);
const open_month = () => details.set("calendar");
const today_widget = mount_today_widget(ctx, frame.cards, { calendar, tasks: task_reminders }, open_month);
modules.push(
  mount_who_joins(ctx, frame.cards, calendar, open_month),
  mount_weather_words(ctx, frame.cards, { ...weather, open_card: () => details.set("weather") }),
  mount_weather_widgets(
    ctx,
    { chips: frame.chips, tiles: frame.tiles },
    { ...weather, open_card: () => details.set("weather") },
  ),
  today_widget,
  mount_dial_card(ctx, frame.cards),
);
modules.push(mount_spend_watch(ctx, usage_card, ai_usage));
modules.push(mount_portfolio_card(ctx, { chips: frame.chips, cards: frame.cards, tiles: frame.tiles }, items));
modules.push(mount_world_clocks(ctx, { chips: frame.chips, cards: frame.cards, tiles: frame.tiles }, items));
modules.push(mount_timer_widget(ctx, { chips: frame.chips, cards: frame.cards }, items, timer));
modules.push(mount_media_cover(ctx, frame.cards, media));

opening.follow_input();

// ---- configuration and layout ----

const layout = page_layout(frame, {
  started: () => started,
  native,
  shape: () => page.shape(),
  open: () => control.open,
  drop: () => drop_face(drop.state(), shelf.face()),
  detail: () => details.open(),
  status_row: status_items.root,
  later: ctx.later,
});
function lay_out(): void {
  // Modules draw while they are composed, before the first pass.
  if (started) layout.lay_out();
}

// ---- start ----

async function start(): Promise<void> {
  await apply_look(() => {
    if (started) lay_out();
  });
  const cfg = await page.load(() => call("load_config"));
  started = true;
  page.set(cfg);
  if (is_main) void ctx.call("osd_vask_open", { open: false }).catch(() => {});
  clock.tick();
}

// The designer's frames: a new design applied without reloading, and its gallery opening the
// vask (or closing it) to picture a view.
preview_hook("apply", (value) => page.apply_design(value));
preview_hook("open", (value) => control.shot(value === true));

// Nothing is heard in a preview.
const native_events = listen_to_native(ctx, frame, {
  control,
  shape: () => page.shape(),
  rescale: () => layout.rescale(),
  mixer,
  media_card,
  prefs: (p) => page.merge(p),
  tick_clock: () => clock.tick(),
  probe_all: () => regions.probe_all(),
});
void start();

/** When the notices were last seen (opening the vask marks them). */
export function notices_seen_at(): number {
  return opening.seen_at();
}

/** The app in front, as the window-events thread last told the main vask. */
export function app_in_front(): unknown {
  return native_events.app_in_front();
}
