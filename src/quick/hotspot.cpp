/*
 * Reads and switches the mobile hotspot of the current internet connection. Both entry points
 * begin with hotspot_capability, which yields either a tethering manager to work with or a
 * finished HotspotState that says why there is none and is answered as it is. With a manager,
 * hotspot_switch waits for the start or stop within the shared bound and then reads the state
 * again through hotspot_read.
 */
#include "quick/hotspot.hpp"

#include <atomic>
#include <memory>
#include <variant>

#include "platform/radios.hpp"
#include "platform/tethering.hpp"

namespace velmoth {
namespace {

using platform::TetheringCapability;

// In milliseconds. Atomic because set_hotspot_bound may run on another thread than the switch that
// loads it.
std::atomic<std::int64_t> g_bound_ms{30'000};

HotspotState without_manager(std::string cap, std::string state,
                             std::optional<std::string> err = std::nullopt) {
  return {std::move(cap), std::move(state), 0, 0, std::move(err)};
}

std::string error_word(platform::HResult hr) {
  return hr == platform::kHRESULT_ACCESS_DENIED ? "denied" : "failed";
}

// The manager of the internet connection, or the state that says why there is none.
std::variant<std::shared_ptr<platform::TetheringManager>, HotspotState> hotspot_capability() {
  // A failed call and a call that succeeds without a profile both count as offline.
  const auto profile = platform::get_internet_connection_profile();
  if (!profile || !*profile) return without_manager("offline", "off");
  const auto cap = platform::tethering_capability_from_profile(**profile);
  if (!cap) return without_manager("other", "off");
  switch (*cap) {
    case TetheringCapability::disabled_by_group_policy:
    case TetheringCapability::disabled_by_operator:
    case TetheringCapability::disabled_by_sku: return without_manager("policy", "off");
    case TetheringCapability::disabled_by_hardware_limitation:
    case TetheringCapability::disabled_by_system_capability: return without_manager("hardware", "off");
    case TetheringCapability::enabled: break;
    default: return without_manager("other", "off");
  }
  auto manager = platform::tethering_manager_from_profile(**profile);
  // A manager that is null despite success has no error code of its own, so kE_FAIL stands in and
  // becomes "failed".
  if (!manager || !*manager)
    return without_manager("other", "unknown", error_word(manager ? platform::kE_FAIL : manager.error()));
  return *manager;
}

HotspotState hotspot_read(platform::TetheringManager& m) {
  HotspotState s;
  s.cap = "ok";
  // Each reading falls back by itself: a failed state gives "unknown" and a failed count gives 0,
  // while the other fields keep what was read.
  const auto state = m.operational_state();
  s.state = !state                                                         ? "unknown"
            : *state == platform::TetheringOperationalState::on            ? "on"
            : *state == platform::TetheringOperationalState::off           ? "off"
            : *state == platform::TetheringOperationalState::in_transition ? "busy"
                                                                           : "unknown";
  s.clients = m.client_count().value_or(0);
  s.max = m.max_client_count().value_or(0);
  return s;
}

}  // namespace

void set_hotspot_bound(std::chrono::milliseconds bound) { g_bound_ms.store(bound.count()); }

Json hotspot_state_json(const HotspotState& s) {
  Json j = Json::object();
  j["cap"] = s.cap;
  j["state"] = s.state;
  j["clients"] = s.clients;
  j["max"] = s.max;
  j["err"] = s.err ? Json(*s.err) : Json(nullptr);
  return j;
}

HotspotState hotspot_state() {
  auto found = hotspot_capability();
  if (auto* s = std::get_if<HotspotState>(&found)) return *s;
  return hotspot_read(*std::get<std::shared_ptr<platform::TetheringManager>>(found));
}

HotspotState hotspot_switch(bool on) {
  auto found = hotspot_capability();
  if (auto* s = std::get_if<HotspotState>(&found)) return *s;
  auto& manager = *std::get<std::shared_ptr<platform::TetheringManager>>(found);
  const auto result =
      platform::await_bounded(on ? manager.start_tethering_async() : manager.stop_tethering_async(),
                              std::chrono::milliseconds(g_bound_ms.load()));
  std::optional<std::string> err;
  // The wait can fail, or it can complete with a tethering status other than success; the second
  // has no HRESULT to tell "denied" from, so it is "failed".
  if (!result)
    err = error_word(result.error());
  else if (*result != platform::kTetheringSuccess)
    err = "failed";
  // Read after a failed switch too, so the answer shows the state the hotspot is really in. The
  // error is added afterwards because hotspot_read returns a fresh state without one.
  HotspotState s = hotspot_read(manager);
  s.err = std::move(err);
  return s;
}

}  // namespace velmoth
