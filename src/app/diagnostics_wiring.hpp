// The diagnostics threads as the program runs them: the hang watchdog on the application's
// loop, the bars' taskbar and the hit loop's user-back wake; the performance thread on the
// user's idle time.
#pragma once

#include <functional>
#include <memory>

#include "app/builder.hpp"
#include "maint/hang_watch.hpp"

namespace velmoth {

// The watchdog's hooks for `app`: posting fails once the application is gone or its loop quits.
HangHooks program_hang_hooks(std::weak_ptr<Application> app);

// The bodies of velmoth-hang-watch and velmoth-perf.
std::function<void()> hang_watch_body(std::weak_ptr<Application> app);
std::function<void()> perf_body();

}  // namespace velmoth
