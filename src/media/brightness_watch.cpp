/*
 * Follows WMI brightness events on its own thread and emits the levels worth showing. The shared
 * state tells how far it came: none without WMI or a readable brightness, running once subscribed,
 * stopped when the first query times out or the events fail; stopping also gives Windows' flyout
 * back.
 */
#include "media/brightness_watch.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/log.hpp"
#include "base/panic.hpp"
#include "media/volume_osd.hpp"
#include "media/wmi_steps.hpp"
#include "platform/wmi.hpp"

namespace velmoth {

using namespace std::chrono_literals;

// From 50, a step to 55 shows at once; a step to 52 shows only when the previous event came at
// most 1 s before.
bool brightness_worth_showing(int level, int last,
                              std::optional<std::chrono::steady_clock::duration> since_last) {
  if (std::abs(level - last) >= 5) return true;
  return since_last && *since_last <= 1s;
}

void brightness_watch_main(const BrightnessHooks& hooks) {
  platform::co_initialize_ex(platform::kCOINIT_MULTITHREADED);
  const auto stop = [] {
    brightness_state().store(kBrightStopped);
    log_line("brightness: the WMI watch stopped, Windows' flyout stays");
    restore_volume_flyout();
  };
  auto services = wmi_connect();
  if (!services) {
    brightness_state().store(kBrightNone);
    return;
  }
  const auto first = wmi_query(*services, "SELECT CurrentBrightness FROM WmiMonitorBrightness");
  if (first.end == WmiQueryEnd::timed_out) return stop();
  if (first.end != WmiQueryEnd::object) {
    brightness_state().store(kBrightNone);
    return;
  }
  int last = static_cast<int>(first.object->get_integer("CurrentBrightness").value_or(0));
  auto events = services->exec_notification_query("SELECT * FROM WmiMonitorBrightnessEvent");
  if (!events || !*events) return stop();
  brightness_state().store(kBrightRunning);
  std::optional<std::chrono::steady_clock::time_point> last_event;
  for (;;) {
    auto event = (*events)->next(std::chrono::hours(24));
    // A day without events does not end the watch; any other error does.
    if (!event && event.error() == platform::kWBEM_S_TIMEDOUT) continue;
    if (!event || !*event) break;
    const auto value = (*event)->get_integer("Brightness");
    if (!value) continue;
    const int level = static_cast<int>(std::min<std::int64_t>(*value, 100));
    const auto now = hooks.now ? hooks.now() : std::chrono::steady_clock::now();
    if (hooks.bright_osd()) {
      std::optional<std::chrono::steady_clock::duration> since;
      if (last_event) since = now - *last_event;
      if (brightness_worth_showing(level, last, since)) hooks.emit(level);
      // Runs for a level not worth showing too.
      if (!vask_open_flag().load())
        send_osd(-1.0f, false);
      else
        restore_volume_flyout();
    }
    // Moves on even when nothing was shown, so steps are measured from the previous event: 50, 53,
    // 56 spaced by more than a second show nothing.
    last = level;
    last_event = now;
  }
  stop();
}

std::expected<void, std::string> start_brightness_watch(BrightnessHooks hooks) {
  auto thread = spawn_thread("velmoth-bright", [hooks = std::move(hooks)] { brightness_watch_main(hooks); });
  if (!thread) return std::unexpected(std::move(thread.error()));
  thread->detach();
  return {};
}

}  // namespace velmoth
