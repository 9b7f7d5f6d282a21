#include "bar/strips.hpp"

namespace velmoth {

// Not built yet.
void appbar_register(Bars&, platform::Hwnd) {}
void appbar_reregister(Bars&, platform::Hwnd) {}
void appbar_remove(platform::Hwnd) {}
StripCoords appbar_set_pos(Bars&, platform::Hwnd, std::int32_t, Edge, const platform::Rect&,
                           StripCoords previous) {
  return previous;
}
void reserve_strip(Bars&, platform::Hwnd, std::int32_t, bool) {}
void place_top_strip(Bars&) {}
void place_dock(Bars&, platform::Hwnd, std::int32_t, std::int32_t, bool) {}
void place_extra_bars(Bars&, bool) {}
platform::Point bar_position(Edge, bool, const platform::Rect&, bool, std::int32_t, std::int32_t,
                             std::int32_t) {
  return {};
}
void place_dock_island(Bars&, platform::Hwnd, std::int32_t, std::int32_t, std::int32_t, std::int32_t, bool) {}
std::optional<WorkAreaReading> read_work_area(Bars&) { return std::nullopt; }
MissingStrips strips_missing(Bars&, const WorkAreaReading&) { return {}; }
void stop_tray_host(Bars&) {}
void Recovery::arm(std::chrono::steady_clock::time_point now, bool set_reregister) {
  deadline = now + std::chrono::milliseconds(500);
  tries = 0;
  if (set_reregister) reregister = true;
}
void run_recovery(Bars&, Recovery& recovery, std::chrono::steady_clock::time_point) {
  recovery.deadline.reset();
  recovery.reregister = false;
}
void run_safety_net(Bars&, SafetyNet& net, std::chrono::steady_clock::time_point,
                    const std::function<void(std::chrono::milliseconds)>&) {
  net.done = true;
}
void replace_main_bars(Bars&) {}

}  // namespace velmoth
