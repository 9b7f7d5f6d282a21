// The window-events thread `velmoth-windows`: the bars' clock and switchboard. Hooks and hidden
// windows all over the program report what happened to windows, the screen and the session as
// small messages on one channel; this thread debounces them and acts: it hides the bars while a
// full-screen app is in front, keeps the bars on top and on their strips, runs the taskbar watch,
// the strip recovery and the safety net, and tells the pages `resumed`.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "bar/bars.hpp"
#include "core/service_hooks.hpp"

namespace velmoth {

// Sends a message to the thread from any thread, never blocking; dropped while the thread does
// not run. Kinds with a coalescing flag (windows changed, redraw, moved, shown) keep at most one
// message of their kind waiting.
void send_window_event(WindowEventMessage kind, std::uint32_t code = 0);

// The thread's time: the program's steady clock, or a test's virtual one.
class WindowEventsClock {
 public:
  virtual ~WindowEventsClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // Waits until `until` (a message sent meanwhile may end the wait early).
  virtual void wait_until(std::chrono::steady_clock::time_point until) = 0;
  virtual void sleep_for(std::chrono::milliseconds d) = 0;
};

// Starts `velmoth-windows` for `bars` (once per process); false when the thread could not be
// made. `clock` nothing: the steady clock.
bool start_window_events(std::shared_ptr<Bars> bars, std::shared_ptr<WindowEventsClock> clock = nullptr);

}  // namespace velmoth
