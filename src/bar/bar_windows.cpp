#include "bar/bar_windows.hpp"

namespace velmoth {

// Not built yet.
std::string bar_label(std::string_view) { return {}; }
std::string top_label(std::string_view) { return {}; }
std::vector<MonitorRecord> monitor_records() { return {}; }
void create_bar_windows(Bars&) {}
void start_bar_windows_sync(Bars&) {}
std::vector<BarWindowView> bar_windows(Bars&) { return {}; }
void hide_secondary_taskbars(Bars&) {}

}  // namespace velmoth
