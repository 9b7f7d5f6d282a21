// The bar set-up: turns a started process into a running taskbar replacement, once per
// process, on its caller's thread. It builds the dock (`bar`) and vask (`top`) windows, keeps
// their desk window handles and starts the services, logging the milestones "bar windows
// built" and "services started" on the way. Callers: the setup sequence on a normal start
// (main thread, before the loop runs); the setup window's failure and close, and later the
// setup page's `start_bars` (any thread: the window work is done on the main thread).
#pragma once

#include <atomic>
#include <cstdint>

#include "app/builder.hpp"

namespace velmoth {

void build_bars(Application& app);

// The desk window handles of `bar` and `top`, 0 until the set-up read them; swapped in
// atomically. Read by the exit sequence (and by placement and the window events later).
struct BarWindowHandles {
  std::atomic<std::int64_t> bar{0};
  std::atomic<std::int64_t> top{0};
};
BarWindowHandles& bar_window_handles();

}  // namespace velmoth
