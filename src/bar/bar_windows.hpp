// The extra bar windows: while `multiBar` is on, every monitor other than the primary one gets
// a dock window `bar-<n>`; while `multiBar` and `topAll` are on and the vask is switched on, also
// a vask window `top-<n>`. The sync compares the wanted windows with the bar registry, closes the
// windows of monitors that went away, updates the geometry of monitors that changed and builds
// the windows of new monitors.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bar/bars.hpp"

namespace velmoth {

// "bar-" and the decimal digits of the device name in order (\\.\DISPLAY2 gives bar-2); its
// ASCII letters and digits when it has no digit (\\.\DISPLAY gives bar-DISPLAY).
std::string bar_label(std::string_view device);
// The `bar-` label with "bar-" replaced by "top-".
std::string top_label(std::string_view bar_label);

// One monitor as the sync sees it; monitors whose information cannot be read are left out.
struct MonitorRecord {
  std::string device;
  platform::Rect monitor{};
  bool primary = false;
  friend bool operator==(const MonitorRecord&, const MonitorRecord&) = default;
};
std::vector<MonitorRecord> monitor_records();

// The sync, on the calling thread. Calls while it runs make it run once more (any number of
// them: one further pass). A window the shell was not ready to build sets bars.sync_retry,
// which the sync never clears (whoever runs the sync again for it does); any other failed
// build is logged. A new window is moved to its monitor's top-left corner and stays hidden
// until its page places it. Window work never happens under the registry lock.
void create_bar_windows(Bars& bars);
// Starts the sync as a task on the async run time (`bars` must be owned by a shared_ptr).
void start_bar_windows_sync(Bars& bars);

// The registry's dock entries (labels not beginning with "top-"), in registry order.
struct BarWindowView {
  std::string label;
  std::string device;
  bool hidden = false;
};
std::vector<BarWindowView> bar_windows(Bars& bars);

// Hides Explorer's secondary taskbars on the monitors that carry a `bar-<n>` window while the
// guard lives, the restore file exists and the taskbar is wanted hidden; otherwise shows them all.
void hide_secondary_taskbars(Bars& bars);

}  // namespace velmoth
