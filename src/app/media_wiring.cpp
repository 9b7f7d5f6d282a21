/*
 * Connects the media features to the windows, bars, preferences and page events of the program by
 * filling in their hook structures. The hooks read the shared state when they are called, so a
 * changed preference or bar state counts from the next call. They share ownership of the bars but
 * hold the application's services by plain pointer, so the application must outlive them.
 */
#include "app/media_wiring.hpp"

#include <limits>

#include "app/builder.hpp"
#include "apps/window_list.hpp"
#include "apps/window_state.hpp"
#include "bar/bars.hpp"
#include "bar/fullscreen.hpp"
#include "core/core_services.hpp"
#include "core/windows_build.hpp"
#include "media/idle.hpp"
#include "platform/process.hpp"
#include "platform/window.hpp"
#include "tray/badges.hpp"

namespace velmoth {

MediaWindowHooks program_media_window_hooks() {
  MediaWindowHooks h;
  h.windows = [] {
    std::vector<FrontWindow> out;
    for (auto& r : window_list().list_top_windows(platform::current_process_id()))
      out.push_back({r.hwnd, std::move(r.exe), std::move(r.aumid)});
    return out;
  };
  h.bring_to_front = [](platform::Hwnd hwnd) {
    return_window().store(0);
    if (platform::is_iconic(hwnd)) (void)platform::show_window(hwnd, platform::kSW_RESTORE);
    // Windows may refuse to change the foreground window. The taskbar button and caption then
    // flash until the window comes to the front, and the window is recorded as active in either
    // case.
    if (!platform::set_foreground_window(hwnd)) {
      platform::FlashInfo flash{};
      flash.hwnd = hwnd;
      flash.flags = platform::kFLASHW_ALL | platform::kFLASHW_TIMERNOFG;
      (void)platform::flash_window_ex(flash);
    }
    active_window().store(hwnd);
  };
  return h;
}

FeedOutlets live_feed_outlets(Application& app, std::shared_ptr<Bars> bars) {
  FeedOutlets o;
  CoreServices* services = &app.services();
  o.to_all = [services](std::string_view name, const Json& payload) {
    services->events.emit_all(name, payload);
  };
  o.to_vasks = [services](std::string_view name, const Json& payload) {
    emit_feed_to_top(services->events, name, payload);
  };
  // One consumer is enough: the feed is wanted while the vask is on or the dock asks for it.
  o.wanted = [bars] { return bars->vask.on.load() || bars->dock_feed_on.load(); };
  o.hidden = [bars] { return every_vask_hidden(*bars); };
  o.idle_ms = idle_ms;
  o.audio_notice = [services](bool raise) {
    if (raise)
      services->status.raise("audio", "");
    else
      services->status.clear("audio");
  };
  return o;
}

AppAudioHooks app_audio_hooks(Application& app, std::shared_ptr<Bars> bars) {
  AppAudioHooks h;
  CoreServices* services = &app.services();
  h.emit = [services](const Json& list) { services->events.emit_all("app-audio", list); };
  // The dock counts as shown until its page reports otherwise (badges_shown).
  h.measure = [bars] { return dock_shown().load() && !bars->full_screen.load(); };
  h.idle_ms = idle_ms;
  return h;
}

std::function<void()> on_default_output_changed() {
  return [] {
    // Set before the send, so that code woken by it already finds the mark. NaN takes the level's
    // place, as this callback has no volume to pass.
    osd_endpoint_stale().store(true);
    send_osd(std::numeric_limits<float>::quiet_NaN(), false);
  };
}

// Build 0, an unknown one, counts as wanted: 0 and 22000 give true, 19045 gives false.
bool own_popups_wanted() {
  const auto build = windows_build();
  return build == 0 || build >= 22000;
}

std::expected<void, std::string> start_volume_osd(Application& app, std::shared_ptr<Bars> bars) {
  // Not wanting the popup is no failure: the caller gets success although no thread was started.
  if (!own_popups_wanted()) return {};
  CoreServices* services = &app.services();
  OsdSwitches s;
  s.volume_osd = [services] { return services->prefs.on(Pref::volumeOsd); };
  s.bright_osd = [services] { return services->prefs.on(Pref::brightOsd); };
  s.full_screen = [bars] { return bars->full_screen.load(); };
  s.vask_on = [bars] { return bars->vask.on.load(); };
  return start_osd_thread(std::move(s),
                          [services](const Json& v) { services->events.emit_all("volume", v); });
}

std::expected<void, std::string> start_brightness(Application& app) {
  // The same build test as for the volume popup, so below 22000 no brightness watch runs and no
  // "brightness" event comes from here.
  if (!own_popups_wanted()) return {};
  CoreServices* services = &app.services();
  BrightnessHooks h;
  h.emit = [services](int level) { services->events.emit_all("brightness", level); };
  h.bright_osd = [services] { return services->prefs.on(Pref::brightOsd); };
  return start_brightness_watch(std::move(h));
}

}  // namespace velmoth
