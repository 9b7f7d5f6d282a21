// The simulated mobile hotspot. Own lock.
#include "platform/tethering.hpp"

#include <mutex>

#include "platform/standin/desk/tethering_control.hpp"

namespace velmoth::platform {
namespace {

using desk::tethering::SimHotspot;

// Answers the tethering calls from one process-wide SimHotspot record. Tests put outcomes into it
// with set_hotspot, and the managers handed out read and change that same record, so two managers
// agree and neither keeps state of its own. Each access takes the mutex for the whole call, and
// hotspot() returns a copy for a test to inspect.
struct HotspotDesk {
  std::mutex mu;
  SimHotspot h;
};

HotspotDesk& hd() {
  static auto* k = new HotspotDesk;
  return *k;
}

using StatusOp = AsyncOperation<TetheringOperationStatus>;

class SimManager final : public TetheringManager {
 public:
  std::expected<TetheringOperationalState, HResult> operational_state() override {
    std::lock_guard l(hd().mu);
    return hd().h.state;
  }
  std::expected<std::uint32_t, HResult> client_count() override {
    std::lock_guard l(hd().mu);
    return hd().h.clients;
  }
  std::expected<std::uint32_t, HResult> max_client_count() override {
    std::lock_guard l(hd().mu);
    return hd().h.max_clients;
  }
  AsyncOp<TetheringOperationStatus> start_tethering_async() override { return change(true); }
  AsyncOp<TetheringOperationStatus> stop_tethering_async() override { return change(false); }

 private:
  // The configured outcomes are tried in order: hang, failure code, status, then success. The
  // first three return before the state or the client count is touched.
  static AsyncOp<TetheringOperationStatus> change(bool on) {
    std::lock_guard l(hd().mu);
    auto& h = hd().h;
    // An operation made without a result stays pending, unlike those from done().
    if (h.hang) return std::make_shared<StatusOp>();
    if (h.switch_fails != kS_OK) return StatusOp::done(std::unexpected(h.switch_fails));
    if (h.switch_status != kTetheringSuccess) return StatusOp::done(h.switch_status);
    h.state = h.settles_in_transition ? TetheringOperationalState::in_transition
                                      : (on ? TetheringOperationalState::on : TetheringOperationalState::off);
    // Clients drop to 0 on a stop even when the state is left in transition.
    if (!on) h.clients = 0;
    return StatusOp::done(kTetheringSuccess);
  }
};

}  // namespace

std::expected<TetheringCapability, HResult> tethering_capability_from_profile(ConnectionProfile&) {
  std::lock_guard l(hd().mu);
  if (!hd().h.capability) return std::unexpected(kE_FAIL);
  return *hd().h.capability;
}

std::expected<std::shared_ptr<TetheringManager>, HResult> tethering_manager_from_profile(ConnectionProfile&) {
  std::lock_guard l(hd().mu);
  // A manager made earlier keeps working, as create_fails is read only here.
  if (hd().h.create_fails != kS_OK) return std::unexpected(hd().h.create_fails);
  return std::shared_ptr<TetheringManager>(std::make_shared<SimManager>());
}

namespace desk::tethering {

void reset_hotspot() {
  std::lock_guard l(hd().mu);
  hd().h = SimHotspot{};
}

void set_hotspot(const SimHotspot& hotspot) {
  std::lock_guard l(hd().mu);
  hd().h = hotspot;
}

SimHotspot hotspot() {
  std::lock_guard l(hd().mu);
  return hd().h;
}

}  // namespace desk::tethering
}  // namespace velmoth::platform
