// Test controls of the simulated mobile hotspot: its capability, whether the manager may be
// made, its state and clients, and the outcome of a start or stop (a failure code, a status, a
// hang, or a state left in transition). The default desktop can share its connection.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/tethering.hpp"

namespace velmoth::platform::desk::tethering {

struct SimHotspot {
  std::optional<TetheringCapability> capability = TetheringCapability::enabled;  // none: unreadable
  HResult create_fails = kS_OK;
  TetheringOperationalState state = TetheringOperationalState::off;
  std::uint32_t clients = 0;
  std::uint32_t max_clients = 8;
  HResult switch_fails = kS_OK;
  TetheringOperationStatus switch_status = kTetheringSuccess;
  bool hang = false;                   // start and stop never complete
  bool settles_in_transition = false;  // a successful switch leaves the state in transition
};

void reset_hotspot();
void set_hotspot(const SimHotspot& hotspot);
SimHotspot hotspot();

}  // namespace velmoth::platform::desk::tethering
