// The mobile hotspot tile: whether the hotspot can run and whether it runs (`hotspot_state`), and
// starting or stopping it (`hotspot_set`), for the current internet connection. Runs on the MTA
// worker.
//
// Bounded waits: a start or stop that has not completed after 30 s is cancelled and answers
// `err` "failed" with the state read afterwards, so the worker that audio and radio jobs share
// is never held by a hung switch.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace velmoth {

struct HotspotState {
  std::string cap;    // "ok", "offline", "policy", "hardware", "other"; "" in the empty state
  std::string state;  // "on", "off", "busy", "unknown"; "" in the empty state
  std::uint32_t clients = 0;
  std::uint32_t max = 0;
  std::optional<std::string> err;  // "denied" or "failed"
  friend bool operator==(const HotspotState&, const HotspotState&) = default;
};

// {"cap","state","clients","max","err"}.
Json hotspot_state_json(const HotspotState& s);

HotspotState hotspot_state();
HotspotState hotspot_switch(bool on);

// The bound of a start or stop; tests shorten it.
void set_hotspot_bound(std::chrono::milliseconds bound);

}  // namespace velmoth
