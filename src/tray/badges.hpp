// Taskbar badges: the unread counts, dots and progress bars apps put on their taskbar buttons,
// read from Explorer's taskbar through UI Automation on `velmoth-badges`, merged with the number
// of notifications Windows holds per app (`toast_counts`, written by the notification reader),
// and sent to the docks as one map from app id to badge ("badges") whenever it changes. Also the
// pace both readers keep (`reader_poll_secs`) and the two badge commands.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "core/commands_gen.hpp"
#include "platform/taskbar_automation.hpp"

namespace velmoth {

struct BadgeState {
  std::optional<std::uint32_t> count;
  bool dot = false;
  std::optional<double> progress;
};
using BadgeMap = std::map<std::string, BadgeState>;  // by app id, in byte order
Json badge_map_json(const BadgeMap& map);

// The numbers of notifications Windows lists per app, and when they were read.
struct ToastCounts {
  std::mutex mutex;
  std::map<std::string, std::uint32_t> counts;
  std::optional<std::chrono::steady_clock::time_point> read_at;
};
ToastCounts& toast_counts();

// Cleared while the dock is hidden (`badges_shown`).
std::atomic<bool>& dock_shown();

// What the pace depends on besides the dock-shown flag.
struct PollInputs {
  std::function<bool()> input_desktop;  // the input desktop can be opened
  std::function<std::uint32_t()> idle_ms;
  std::function<bool()> bars_started;
  std::function<bool()> full_screen;
};
// 60 on the lock screen or after 2 min idle, 15 before the bars or while the dock is hidden, 5
// in full screen, else 1.
std::uint32_t reader_poll_secs(const PollInputs& in);

// The badges of the taskbar's buttons, a later button of an app replacing an earlier one.
BadgeMap badges_from_buttons(const std::vector<platform::TaskbarButton>& buttons);
// Adds the notification counts of a reading younger than 2 min: an app without a taskbar count
// gets the number of its notifications.
void merge_toast_counts(BadgeMap& map, std::chrono::steady_clock::time_point now);

// One pass: the buttons (none on builds 1 to 21,999 or when they cannot be read), the
// notification counts, and "badges" through `emit` when the map differs from the last one sent.
void badges_pass(std::uint32_t build, const std::function<void(const Json&)>& emit);
// Forgets the last map. Tests.
void reset_badges();

struct BadgesOutlets {
  std::function<void(const Json&)> emit_badges;
  std::function<std::uint32_t()> windows_build;
  PollInputs poll;
  std::function<void()> wake_app_audio;
};
// Starts `velmoth-badges`; false when the thread could not be made. The thread asks
// `windows_build` once, at its start.
bool start_badges(BadgesOutlets outlets);

// `badges_now` and `badges_shown`.
void install_badge_commands(CommandHandlers& h, std::function<void()> wake_parked_threads,
                            std::function<void()> wake_app_audio);

}  // namespace velmoth
