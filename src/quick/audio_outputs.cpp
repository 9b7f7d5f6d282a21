/*
 * Lists the active render endpoints and moves the default from one to another. Both switching
 * calls build a fresh list, choose an id from it and hand it to switch_to, which sets the roles
 * and then answers with a newly read QuickState. A shared atomic flag, cleared when the probe
 * cannot make the policy client, turns switching off; listing and volume changes do not look at
 * it.
 */
#include "quick/audio_outputs.hpp"

#include <algorithm>
#include <cmath>

#include "base/log.hpp"
#include "core/com_workers.hpp"

namespace velmoth {
namespace {

using platform::DataFlow;
using platform::Role;

constexpr std::string_view kPolicyFailed = "IPolicyConfig failed";

bool set_default_endpoint(const std::string& id) {
  if (!policy_available().load()) return false;
  auto policy = platform::create_policy_config();
  if (!policy) return false;
  // The first role that fails ends the loop, so true means that the calls for all three roles
  // succeeded.
  for (const auto role : {Role::console, Role::multimedia, Role::communications})
    if (!platform::succeeded((*policy)->set_default_endpoint(id, role))) return false;
  return true;
}

std::expected<QuickState, std::string> switch_to(const std::string& id) {
  if (!set_default_endpoint(id)) return std::unexpected(std::string(kPolicyFailed));
  return quick_state_read();
}

}  // namespace

std::optional<std::vector<AudioOutput>> audio_outputs() {
  const auto enumerator = make_device_enumerator();
  if (!enumerator) return std::nullopt;
  const std::string default_id = default_render_endpoint_id(*enumerator);
  const auto devices = enumerate_endpoints(*enumerator, DataFlow::render, platform::kDEVICE_STATE_ACTIVE);
  if (!devices) return std::nullopt;
  std::vector<AudioOutput> out;
  // Null entries and devices for which endpoint_name gives nothing are left out, so an empty list
  // can be a valid answer, while nullopt means the listing itself failed.
  for (const auto& device : *devices)
    if (device)
      if (auto output = endpoint_name(default_id, *device)) out.push_back(std::move(*output));
  return out;
}

std::atomic<bool>& policy_available() {
  static std::atomic<bool> available{true};
  return available;
}

void output_switch_worker() {
  if (platform::create_policy_config()) {
    policy_available().store(true);
    return;
  }
  policy_available().store(false);
  log_line("output switch: IPolicyConfig missing, the switch opens Sound settings");
}

void output_switch_probe() {
  // Nothing waits for the answer: switches made before it runs are simply attempted.
  (void)com_mta_worker().submit([] { output_switch_worker(); });
}

std::expected<QuickState, std::string> set_default_output(const std::string& id) {
  // A failed listing becomes an empty one, so it ends in the same refusal as an unknown id.
  const auto outputs = audio_outputs().value_or(std::vector<AudioOutput>{});
  if (std::ranges::none_of(outputs, [&](const AudioOutput& o) { return o.id == id; }))
    return std::unexpected("not an active output");
  return switch_to(id);
}

std::expected<QuickState, std::string> next_default_output() {
  const auto enumerator = make_device_enumerator();
  if (!enumerator) return std::unexpected("no other output");
  const std::string default_id = default_render_endpoint_id(*enumerator);
  std::vector<std::string> ids;
  if (const auto devices = enumerate_endpoints(*enumerator, DataFlow::render, platform::kDEVICE_STATE_ACTIVE))
    for (const auto& device : *devices)
      if (device)
        if (auto id = endpoint_id_text(*device)) ids.push_back(std::move(*id));
  if (ids.size() < 2) return std::unexpected("no other output");
  const auto at = std::ranges::find(ids, default_id);
  // With ids A, B, C and default B the target is C; with default C, or one not in the list, it is
  // A.
  const std::string& target = at == ids.end() || std::next(at) == ids.end() ? ids.front() : *std::next(at);
  return switch_to(target);
}

bool set_output_volume_of(const std::string& id, float v) {
  // clamp would pass NaN through unchanged, so it is turned away here; infinities are refused as
  // well.
  if (!std::isfinite(v)) return false;
  const auto enumerator = make_device_enumerator();
  if (!enumerator) return false;
  const auto device = endpoint_by_id(*enumerator, id);
  if (!device || !is_active_output(*device)) return false;
  const auto volume = device->activate_endpoint_volume();
  if (!volume) return false;
  if (!platform::succeeded((*volume)->set_master_volume_level_scalar(std::clamp(v, 0.0f, 1.0f))))
    return false;
  // Zero leaves the mute state as it is. A failed unmute is ignored, since the level is already
  // set.
  if (v > 0) (void)(*volume)->set_mute(false);
  return true;
}

}  // namespace velmoth
