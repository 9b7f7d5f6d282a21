#include "bar/fullscreen.hpp"

namespace velmoth {

// Not built yet.
bool fullscreen_on_monitor(platform::Hwnd) { return false; }
bool show_hide_main_bar(Bars&, platform::Hwnd) { return false; }
bool show_hide_extra_bars(Bars&) { return false; }
bool bars_visible(Bars&) { return true; }
void raise_bar(platform::Hwnd) {}
bool is_remote_session() { return false; }
void stand_down(Bars&) {}
void come_back(Bars&) {}

}  // namespace velmoth
