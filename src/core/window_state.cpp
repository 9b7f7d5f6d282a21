/*
 * Holds both handles as function-local statics, created on first use and starting at 0.
 */
#include "core/window_state.hpp"

namespace velmoth {

std::atomic<platform::Hwnd>& active_window() {
  static std::atomic<platform::Hwnd> handle{0};
  return handle;
}

std::atomic<platform::Hwnd>& return_window() {
  static std::atomic<platform::Hwnd> handle{0};
  return handle;
}

}  // namespace velmoth
