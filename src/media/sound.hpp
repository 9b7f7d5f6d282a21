// The default output and the microphones as the vask shows them (SoundState), the Core Audio
// operations the other media services share (the default output, an endpoint's name and id,
// the default microphones' volume controls), the volume and mute changes of the pages, and the
// battery (BatteryState). Every read that fails gives the fixed default (volume 0, not muted,
// name "", no microphone state, no battery). Run on a thread that has entered COM's
// multithreaded apartment (the MTA worker, the live feed).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "platform/audio_endpoints.hpp"

namespace velmoth {

struct SoundState {
  float volume = 0.0f;
  bool muted = false;
  std::string device;
  std::optional<bool> mic_muted;  // none: no microphone answered
  friend bool operator==(const SoundState&, const SoundState&) = default;
};

Json sound_state_json(const SoundState& state);

// A device enumerator, entering the multithreaded apartment first when the thread has none.
std::unique_ptr<platform::DeviceEnumerator> make_device_enumerator();
// The default render endpoint of the console role; null when there is none.
std::shared_ptr<platform::AudioDevice> default_render_endpoint();
// The friendly name; "" when it cannot be read.
std::string device_friendly_name(platform::AudioDevice& device);
// The endpoint id; none when it cannot be read.
std::optional<std::string> endpoint_id_text(platform::AudioDevice& device);
// The volume controls of the distinct default microphones (console role, then communications).
std::vector<std::shared_ptr<platform::AudioEndpointVolume>> default_output_endpoints();
// The whole SoundState in one reading.
SoundState default_output_state();

// One audio output as the outputs list shows it.
struct AudioOutput {
  std::string id;
  std::string name;  // "" when missing
  bool current = false;
  // "speakers", "headphones", "headset", "digital", "display", "network" or "unknown"
  std::string kind;
  std::optional<float> volume;  // none when unreadable or not finite
  bool muted = false;
  friend bool operator==(const AudioOutput&, const AudioOutput&) = default;
};
// {"id","name","current","kind","volume","muted"}.
Json audio_output_json(const AudioOutput& output);
// The kind word of a PKEY_AudioEndpoint_FormFactor value (none: a value of another type).
std::string output_kind_word(std::optional<std::uint32_t> form_factor);
// The output record of one endpoint, current when its id equals `default_id` exactly; none when
// its id cannot be read.
std::optional<AudioOutput> endpoint_name(const std::string& default_id, platform::AudioDevice& device);
// The default render endpoint's id (console role); "" when it cannot be read.
std::string default_render_endpoint_id(platform::DeviceEnumerator& enumerator);
// The endpoints of a flow in a state of `state_mask`, in Windows' order; none on failure.
std::optional<std::vector<std::shared_ptr<platform::AudioDevice>>> enumerate_endpoints(
    platform::DeviceEnumerator& enumerator, platform::DataFlow flow, std::uint32_t state_mask);
// GetDevice by id; null when there is none.
std::shared_ptr<platform::AudioDevice> endpoint_by_id(platform::DeviceEnumerator& enumerator,
                                                      const std::string& id);
// The endpoint is active and a render (output) endpoint.
bool is_active_output(platform::AudioDevice& device);

// `set_volume`: clamps to 0..1; a value above 0 also unmutes.
void set_output_volume(float v);
// `toggle_mute`: the output, or the microphones together (all muted when any was not).
void toggle_output_mute(bool mic);

struct BatteryState {
  int percent = 0;
  bool charging = false;
  friend bool operator==(const BatteryState&, const BatteryState&) = default;
};
// None when the computer reports no battery or the call fails.
std::optional<BatteryState> read_battery();
Json battery_json(const std::optional<BatteryState>& state);

}  // namespace velmoth
