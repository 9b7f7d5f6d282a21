// The active sound outputs (AudioOutput), making one of them the default for all three roles
// (console, multimedia, communications) through the PolicyConfig client, stepping to the next
// one, and an output's own volume. Run on the MTA worker.
//
// policy_available starts true and is set once by the start-up probe (output_switch_probe):
// when the PolicyConfig class cannot be made, the probe logs "output switch: IPolicyConfig
// missing, the switch opens Sound settings" and every later switch fails without trying.
#pragma once

#include <atomic>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "media/sound.hpp"
#include "quick/quick_state.hpp"

namespace velmoth {

// The active outputs in Windows' order; none when the enumerator or the enumeration fails.
std::optional<std::vector<AudioOutput>> audio_outputs();

std::atomic<bool>& policy_available();
// The probe's job: tries to make the PolicyConfig class and sets policy_available.
void output_switch_worker();
// Sends output_switch_worker to the MTA worker (once, at start-up); answers at once.
void output_switch_probe();

// Makes the output with exactly this id the default: "not an active output" when it is none of
// them, "IPolicyConfig failed" when a role could not be set (roles before it stay switched).
std::expected<QuickState, std::string> set_default_output(const std::string& id);
// Makes the output after the default one the default (the first after the last, or when the
// default is unknown): "no other output" with fewer than two, "IPolicyConfig failed".
std::expected<QuickState, std::string> next_default_output();
// Sets an active output's volume (clamped to 0..1; above 0 also unmutes); false on any failure.
bool set_output_volume_of(const std::string& id, float v);

}  // namespace velmoth
