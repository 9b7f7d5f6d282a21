/*
 * Feeds volume changes from the audio callback through a mutex-guarded queue to one thread, which
 * merges bursts, emits the newest value and then hides Windows' flyout or gives it back. Hiding
 * finds the window, records its handle and style on disk and only then changes it; giving back
 * works from the saved pair. The same queue carries control messages: a negative volume only
 * repeats the decision, a NaN only wakes the loop so that it takes the stale flag.
 */
#include "media/volume_osd.hpp"

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "base/panic.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "core/process_identity.hpp"
#include "media/media_sessions.hpp"
#include "media/osd_record.hpp"
#include "media/sound.hpp"
#include "media/sound_watch.hpp"
#include "platform/display.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kIslandClass = "XamlExplorerHostIslandWindow";

// Handle and former extended style of the hidden flyout; handle 0 means none is held. The style is
// stored first, so whoever reads a new handle finds its style already there.
std::atomic<platform::Hwnd> saved_window{0};
std::atomic<std::int64_t> saved_style{0};

struct Message {
  float volume;
  bool muted;
};

struct Channel {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Message> queue;
  // The queue is tested before the deadline, so a deadline already past still yields a queued
  // message; the thread's draining loop relies on this.
  std::optional<Message> receive_until(Clock::time_point deadline) {
    std::unique_lock lock(mutex);
    if (!cv.wait_until(lock, deadline, [&] { return !queue.empty(); })) return std::nullopt;
    const Message m = queue.front();
    queue.pop_front();
    return m;
  }
};

std::mutex slot_mutex;
std::shared_ptr<Channel> slot;

class VolumeCallback final : public platform::AudioEndpointVolumeCallback {
 public:
  void on_notify(float master, bool muted) override { send_osd(master, muted); }
};

std::string osd_before_path() { return data_file(kOsdBeforeName); }

// Explorer's taskbar window (not the program's own tray host).
platform::Hwnd shell_taskbar() {
  const auto own = platform::current_process_id();
  for (platform::Hwnd h = platform::find_window_ex(0, 0, "Shell_TrayWnd", std::nullopt); h != 0;
       h = platform::find_window_ex(0, h, "Shell_TrayWnd", std::nullopt))
    if (platform::get_window_thread_process_id(h).process_id != own) return h;
  return 0;
}

platform::Hwnd find_flyout() {
  const platform::Hwnd taskbar = shell_taskbar();
  if (taskbar == 0) return 0;
  const auto explorer = platform::get_window_thread_process_id(taskbar).process_id;
  const std::int64_t screen_w = platform::get_system_metrics(platform::kSM_CXSCREEN);
  const std::int64_t screen_h = platform::get_system_metrics(platform::kSM_CYSCREEN);
  for (platform::Hwnd h = platform::find_window_ex(0, 0, std::string(kIslandClass), std::nullopt); h != 0;
       h = platform::find_window_ex(0, h, std::string(kIslandClass), std::nullopt)) {
    if (platform::get_window_thread_process_id(h).process_id != explorer || !platform::is_window_visible(h))
      continue;
    const auto bridge = platform::find_window_ex(h, 0, "Windows.UI.Composition.DesktopWindowContentBridge",
                                                 "DesktopWindowXamlSource");
    if (bridge == 0) continue;
    const auto input =
        platform::find_window_ex(bridge, 0, "Windows.UI.Input.InputSite.WindowClass", std::nullopt);
    if (input == 0) continue;
    const auto r = platform::get_window_rect(h);
    if (!r || !platform::get_window_rect(input)) continue;
    const std::int64_t w = r->right - r->left, hh = r->bottom - r->top;
    // On a 1920 x 1080 screen: narrower than 768, lower than 216, and with its middle below 540.
    if (w > 0 && hh > 0 && w * 10 < screen_w * 4 && hh * 5 < screen_h &&
        (r->top + r->bottom) / 2 > screen_h / 2)
      return h;
  }
  return 0;
}

// The move is posted to the thread that owns the window, so a busy Explorer does not hold up the
// caller; with kSWP_NOSIZE the zero width and height passed along are ignored.
constexpr std::uint32_t kMoveFlags = platform::kSWP_ASYNCWINDOWPOS | platform::kSWP_NOACTIVATE |
                                     platform::kSWP_NOZORDER | platform::kSWP_NOSIZE;

}  // namespace

std::atomic<std::uint8_t>& brightness_state() {
  static std::atomic<std::uint8_t> state{kBrightUndecided};
  return state;
}

std::atomic<bool>& vask_open_flag() {
  static std::atomic<bool> open{false};
  return open;
}

// Setting the flag does not wake the thread, which takes it only at the top of its loop; a NaN
// through send_osd brings it there at once.
std::atomic<bool>& osd_endpoint_stale() {
  static std::atomic<bool> stale{false};
  return stale;
}

// Takes slot_mutex and then the channel's own mutex; the receiving side takes only the second, so
// the two cannot deadlock.
void send_osd(float volume, bool muted) {
  std::lock_guard lock(slot_mutex);
  if (!slot) return;
  {
    std::lock_guard q(slot->mutex);
    slot->queue.push_back({volume, muted});
  }
  slot->cv.notify_one();
}

Json volume_json(float volume, bool muted) {
  Json j = Json::object();
  j["volume"] = float_json(volume);
  j["muted"] = muted;
  return j;
}

// A saved handle that still names a window is reused without a new search, and its style is not
// read again: by then it would hold the hiding bits, and giving back would keep them.
bool hide_volume_flyout() {
  platform::Hwnd window = saved_window.load();
  if (window == 0 || !platform::is_window(window)) {
    window = find_flyout();
    if (window == 0) return false;
    const std::int64_t style = platform::get_window_long(window, platform::kGWL_EXSTYLE);
    // Hidden only once recorded, so that a crash can always give it back.
    if (!platform::write_file(osd_before_path(),
                              write_osd_record({static_cast<std::int64_t>(window), style}))) {
      saved_window.store(0);
      return false;
    }
    saved_style.store(style);
    saved_window.store(window);
  }
  const std::int64_t style = saved_style.load();
  (void)platform::set_window_long(window, platform::kGWL_EXSTYLE,
                                  style | platform::kWS_EX_LAYERED | platform::kWS_EX_TRANSPARENT);
  (void)platform::set_window_pos(window, 0, -99999, -99999, 0, 0, kMoveFlags);
  (void)platform::show_window_async(window, platform::kSW_SHOWMINNOACTIVE);
  return true;
}

void restore_volume_flyout() {
  // The exchange hands the handle to one caller only; a later call finds 0 and just deletes the
  // file.
  const platform::Hwnd window = saved_window.exchange(0);
  (void)platform::delete_file(osd_before_path());
  if (window == 0 || !platform::is_window(window)) return;
  (void)platform::set_window_long(window, platform::kGWL_EXSTYLE, saved_style.load());
  (void)platform::set_window_pos(window, 0, 0, 0, 0, 0, kMoveFlags);
  (void)platform::show_window_async(window, platform::kSW_SHOWNOACTIVATE);
}

void restore_flyout_from_file() {
  const std::string path = osd_before_path();
  const auto text = platform::read_text_file(path, kMaxOsdRecordBytes);
  if (!text && text.error().kind == platform::FileErrorKind::NotFound) return;
  // A record that cannot be read (too long, not a file) restores nothing and goes like any other.
  const auto record = text ? parse_osd_record(*text) : std::nullopt;
  const auto window = record ? static_cast<platform::Hwnd>(record->window) : platform::Hwnd{0};
  // Windows reuses handles, so the recorded number may by now belong to another window; class and
  // owning program are checked before its style is touched.
  if (window != 0 && platform::is_window(window) && platform::get_class_name(window) == kIslandClass) {
    const std::string image =
        process_image_path_of(platform::get_window_thread_process_id(window).process_id);
    if (lower_case(image).ends_with("\\explorer.exe")) {
      saved_style.store(record->style);
      saved_window.store(window);
      restore_volume_flyout();
    }
  }
  (void)platform::delete_file(path);
}

// An undecided or stopped brightness watch gives the flyout back; while the watch runs, bright_osd
// must be on as well.
int apply_volume_flyout(const OsdSwitches& s) {
  const auto bright = brightness_state().load();
  const bool hide = s.volume_osd() && !s.full_screen() && s.vask_on() &&
                    (bright == kBrightNone || (bright == kBrightRunning && s.bright_osd()));
  if (!hide) {
    restore_volume_flyout();
    return 0;
  }
  // In the thread, 12 tries at 50 ms each give the flyout about 600 ms to appear.
  return hide_volume_flyout() ? 0 : 12;
}

std::expected<void, std::string> start_osd_thread(OsdSwitches switches,
                                                  std::function<void(const Json&)> emit) {
  auto channel = std::make_shared<Channel>();
  {
    std::lock_guard lock(slot_mutex);
    slot = channel;
  }
  auto thread =
      spawn_thread("velmoth-osd", [channel, switches = std::move(switches), emit = std::move(emit)] {
        const auto callback = std::make_shared<VolumeCallback>();
        std::unique_ptr<platform::DeviceEnumerator> enumerator;
        std::optional<TrackedEndpoint> held;
        Clock::time_point resolve_at = Clock::now();
        std::optional<Clock::time_point> last_emit;
        int retries = 0;
        const auto send = [&](float v, bool m) {
          emit(volume_json(v, m));
          last_emit = Clock::now();
        };
        for (;;) {
          bool stale = osd_endpoint_stale().exchange(false);
          if (!stale && Clock::now() >= resolve_at) stale = true;
          if (stale) {
            if (!enumerator) {
              platform::co_initialize_ex(platform::kCOINIT_MULTITHREADED);
              enumerator = make_device_enumerator();
            }
            if (enumerator)
              if (auto next = default_endpoint_if_changed(*enumerator, platform::DataFlow::render,
                                                          held ? held->id : "")) {
                // The old endpoint is unregistered first, otherwise both would report to the one
                // callback. If the new registration fails, `held` stays empty and a later resolve
                // looks again.
                if (held) (void)held->volume->unregister_control_change_notify(callback);
                held.reset();
                if (platform::succeeded(next->volume->register_control_change_notify(callback))) {
                  held = std::move(next);
                  send(held->volume->get_master_volume_level_scalar().value_or(0.0f),
                       held->volume->get_mute().value_or(false));
                }
              }
            resolve_at = Clock::now() + 60s;
          }
          const auto message = channel->receive_until(retries > 0 ? Clock::now() + 50ms : resolve_at);
          if (!message) {
            // A timeout while retries are left means looking for the flyout again; with none left
            // it means the 60 s resolve is due.
            if (retries > 0) retries = hide_volume_flyout() ? 0 : retries - 1;
            continue;
          }
          if (std::isnan(message->volume)) continue;
          if (message->volume >= 0) {
            Message newest = *message;
            // With the last event at 100 ms, a change at 110 ms waits until 130 ms and newer ones
            // replace it; after a longer pause it goes out at once. Control messages met meanwhile
            // can be dropped: the decision follows below anyway, and the stale flag is read on the
            // next pass.
            const auto until = last_emit ? *last_emit + 30ms : Clock::now();
            while (Clock::now() < until)
              if (auto more = channel->receive_until(until); more && more->volume >= 0) newest = *more;
            while (auto more = channel->receive_until(Clock::now()))
              if (more->volume >= 0) newest = *more;
            send(newest.volume, newest.muted);
          }
          retries = apply_volume_flyout(switches);
        }
      });
  if (!thread) return std::unexpected(std::move(thread.error()));
  // The loop has no exit, so whatever the switches and `emit` refer to must live as long as the
  // process.
  thread->detach();
  return {};
}

}  // namespace velmoth
