#include "media/idle.hpp"

#include "platform/input.hpp"

namespace velmoth {

std::uint32_t idle_ms() {
  const auto last = platform::get_last_input_info();
  if (!last) return 0;
  // Unsigned 32-bit subtraction wraps as the tick counter does.
  return platform::get_tick_count() - *last;
}

}  // namespace velmoth
