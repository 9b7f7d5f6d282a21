// The program's own windows beside the dock and the vask: the settings window and the setup
// window. Opening a window that exists shows, unminimises and raises it and hands the new
// request over by an event. A window that cannot be built is logged ("settings window failed:
// {}", "setup window failed: {}") and leaves no window. Any thread: the work is posted to the
// main thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/builder.hpp"

namespace velmoth {

// The settings window at `tab` (empty: its default tab): the page's address fragment names it,
// and an open window gets the event "settings-tab" with the tab.
void open_settings_window(Application& app, std::string_view tab);
// The setup window; `on_failed` runs on the main thread when it cannot be built.
void open_setup_window(Application& app, std::function<void()> on_failed = {});

}  // namespace velmoth
