#include "bar/window_events.hpp"

namespace velmoth {

// Not built yet.
void send_window_event(WindowEventMessage, std::uint32_t) {}
bool start_window_events(std::shared_ptr<Bars>, std::shared_ptr<WindowEventsClock>) { return true; }

}  // namespace velmoth
