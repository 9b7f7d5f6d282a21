// The mobile hotspot as Windows.Networking.NetworkOperators.NetworkOperatorTetheringManager offers
// it for a connection profile: the capability, the manager, its state and client counts, and
// starting or stopping it. Asynchronous calls are AsyncOps the caller waits for with a bound.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>

#include "platform/async_operation.hpp"
#include "platform/radios.hpp"

namespace velmoth::platform {

enum class TetheringCapability : std::int32_t {
  enabled = 0,
  disabled_by_group_policy = 1,
  disabled_by_hardware_limitation = 2,
  disabled_by_operator = 3,
  disabled_by_sku = 4,
  disabled_by_required_app_not_installed = 5,
  disabled_due_to_unknown_cause = 6,
  disabled_by_system_capability = 7
};
enum class TetheringOperationalState : std::int32_t { unknown = 0, on = 1, off = 2, in_transition = 3 };
// TetheringOperationStatus: Success is 0; other values are failures.
using TetheringOperationStatus = std::int32_t;
inline constexpr TetheringOperationStatus kTetheringSuccess = 0;

class TetheringManager {
 public:
  virtual ~TetheringManager() = default;
  virtual std::expected<TetheringOperationalState, HResult> operational_state() = 0;
  virtual std::expected<std::uint32_t, HResult> client_count() = 0;
  virtual std::expected<std::uint32_t, HResult> max_client_count() = 0;
  // StartTetheringAsync / StopTetheringAsync: the operation result's Status.
  virtual AsyncOp<TetheringOperationStatus> start_tethering_async() = 0;
  virtual AsyncOp<TetheringOperationStatus> stop_tethering_async() = 0;
};

std::expected<TetheringCapability, HResult> tethering_capability_from_profile(ConnectionProfile& profile);
std::expected<std::shared_ptr<TetheringManager>, HResult> tethering_manager_from_profile(
    ConnectionProfile& profile);

}  // namespace velmoth::platform
