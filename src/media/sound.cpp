/*
 * Reads and changes the default output and the default microphones, reads the battery, and turns
 * these readings into JSON. No state is kept between calls: the functions that take no enumerator
 * or device look up the current defaults each time, so a change of device is picked up by the next
 * call. Failed lookups end in a null, an empty value or an early return, which the callers here
 * check before going on.
 */
#include "media/sound.hpp"

#include <algorithm>
#include <cmath>

#include "media/media_sessions.hpp"
#include "platform/power_status.hpp"

namespace velmoth {

Json sound_state_json(const SoundState& s) {
  Json j = Json::object();
  j["volume"] = float_json(s.volume);
  j["muted"] = s.muted;
  j["device"] = s.device;
  // No answer from a microphone becomes null, which keeps it apart from false for an open one.
  j["mic_muted"] = s.mic_muted ? Json(*s.mic_muted) : Json(nullptr);
  return j;
}

std::unique_ptr<platform::DeviceEnumerator> make_device_enumerator() {
  auto made = platform::create_device_enumerator();
  // Only a thread without COM gets a second try; after another error, or a second failure, the
  // result is null.
  if (!made && made.error() == platform::kCO_E_NOTINITIALIZED) {
    platform::co_initialize_ex(platform::kCOINIT_MULTITHREADED);
    made = platform::create_device_enumerator();
  }
  return made ? std::move(*made) : nullptr;
}

std::shared_ptr<platform::AudioDevice> default_render_endpoint() {
  const auto enumerator = make_device_enumerator();
  if (!enumerator) return nullptr;
  auto device = enumerator->get_default_audio_endpoint(platform::DataFlow::render, platform::Role::console);
  return device ? *device : nullptr;
}

std::string device_friendly_name(platform::AudioDevice& device) {
  return device.friendly_name().value_or("");
}

std::optional<std::string> endpoint_id_text(platform::AudioDevice& device) {
  auto id = device.get_id();
  return id ? std::optional(*id) : std::nullopt;
}

// Both roles often lead to the same device, so ids already taken are skipped and one microphone is
// not handled twice. An id is noted only once its volume control is there, so a device that failed
// for the first role is tried again for the second.
std::vector<std::shared_ptr<platform::AudioEndpointVolume>> default_output_endpoints() {
  std::vector<std::shared_ptr<platform::AudioEndpointVolume>> out;
  const auto enumerator = make_device_enumerator();
  if (!enumerator) return out;
  std::vector<std::string> seen;
  for (auto role : {platform::Role::console, platform::Role::communications}) {
    auto device = enumerator->get_default_audio_endpoint(platform::DataFlow::capture, role);
    if (!device || !*device) continue;
    auto id = endpoint_id_text(**device);
    if (!id || std::ranges::find(seen, *id) != seen.end()) continue;
    auto volume = (*device)->activate_endpoint_volume();
    if (!volume) continue;
    seen.push_back(*id);
    out.push_back(*volume);
  }
  return out;
}

SoundState default_output_state() {
  SoundState s;
  if (const auto device = default_render_endpoint()) {
    s.device = device_friendly_name(*device);
    if (auto volume = device->activate_endpoint_volume()) {
      s.volume = (*volume)->get_master_volume_level_scalar().value_or(0.0f);
      s.muted = (*volume)->get_mute().value_or(false);
    }
  }
  for (const auto& mic : default_output_endpoints()) {
    const auto muted = mic->get_mute();
    if (!muted) continue;
    // Starts from true at the first readable microphone and is then and-ed: one muted and one open
    // give false, so true means that all readable ones are muted. Unreadable ones are skipped.
    s.mic_muted = s.mic_muted.value_or(true) && *muted;
  }
  return s;
}

Json audio_output_json(const AudioOutput& o) {
  Json j = Json::object();
  j["id"] = o.id;
  j["name"] = o.name;
  j["current"] = o.current;
  j["kind"] = o.kind;
  j["volume"] = o.volume ? float_json(*o.volume) : Json(nullptr);
  j["muted"] = o.muted;
  return j;
}

// Several codes share a word. A code without a case, such as 4 or 10, gives "unknown", just like a
// missing value.
std::string output_kind_word(std::optional<std::uint32_t> form_factor) {
  if (!form_factor) return "unknown";
  switch (*form_factor) {
    case 0: return "network";
    case 1:
    case 2: return "speakers";
    case 3: return "headphones";
    case 5:
    case 6: return "headset";
    case 7:
    case 8: return "digital";
    case 9: return "display";
    default: return "unknown";
  }
}

// The id is the one required part; a failure to read the name, volume, mute or kind still leaves
// an entry with defaults.
std::optional<AudioOutput> endpoint_name(const std::string& default_id, platform::AudioDevice& device) {
  auto id = endpoint_id_text(device);
  if (!id) return std::nullopt;
  AudioOutput o;
  o.id = std::move(*id);
  o.name = device_friendly_name(device);
  if (auto volume = device.activate_endpoint_volume()) {
    // A level that is unreadable or not finite leaves the volume empty, and the mute is then not
    // read either and stays false.
    if (auto level = (*volume)->get_master_volume_level_scalar(); level && std::isfinite(*level)) {
      o.volume = *level;
      o.muted = (*volume)->get_mute().value_or(false);
    }
  }
  const auto form = device.form_factor();
  // A failed read and a property of another type both end as "unknown".
  o.kind = output_kind_word(form ? *form : std::nullopt);
  o.current = o.id == default_id;
  return o;
}

std::string default_render_endpoint_id(platform::DeviceEnumerator& enumerator) {
  auto device = enumerator.get_default_audio_endpoint(platform::DataFlow::render, platform::Role::console);
  if (!device || !*device) return "";
  return endpoint_id_text(**device).value_or("");
}

// An empty list means that nothing matched, which a caller can tell apart from a failed
// enumeration.
std::optional<std::vector<std::shared_ptr<platform::AudioDevice>>> enumerate_endpoints(
    platform::DeviceEnumerator& enumerator, platform::DataFlow flow, std::uint32_t state_mask) {
  auto listed = enumerator.enum_audio_endpoints(flow, state_mask);
  if (!listed) return std::nullopt;
  return std::move(*listed);
}

std::shared_ptr<platform::AudioDevice> endpoint_by_id(platform::DeviceEnumerator& enumerator,
                                                      const std::string& id) {
  auto device = enumerator.get_device(id);
  return device ? *device : nullptr;
}

// Both reads must succeed, so an endpoint whose state or flow is unreadable counts as not usable.
bool is_active_output(platform::AudioDevice& device) {
  const auto state = device.get_state();
  const auto flow = device.data_flow();
  return state && *state == platform::kDEVICE_STATE_ACTIVE && flow && *flow == platform::DataFlow::render;
}

void set_output_volume(float v) {
  const auto device = default_render_endpoint();
  if (!device) return;
  auto volume = device->activate_endpoint_volume();
  if (!volume) return;
  (void)(*volume)->set_master_volume_level_scalar(std::clamp(v, 0.0f, 1.0f));
  // Setting 0 leaves the mute alone, so a muted output stays muted.
  if (v > 0) (void)(*volume)->set_mute(false);
}

void toggle_output_mute(bool mic) {
  if (!mic) {
    const auto device = default_render_endpoint();
    if (!device) return;
    auto volume = device->activate_endpoint_volume();
    if (!volume) return;
    const auto muted = (*volume)->get_mute();
    (void)(*volume)->set_mute(muted ? !*muted : true);
    return;
  }
  const auto mics = default_output_endpoints();
  // The microphones are all read before one is changed, so that they end in the same state: one
  // muted and one open are both muted, and two muted ones are both opened. With no readable
  // microphone nothing is changed, but when at least one answers, those that failed to answer are
  // set as well.
  bool any_read = false, any_unmuted = false;
  for (const auto& m : mics)
    if (auto muted = m->get_mute()) {
      any_read = true;
      any_unmuted = any_unmuted || !*muted;
    }
  if (!any_read) return;
  for (const auto& m : mics) (void)m->set_mute(any_unmuted);
}

std::optional<BatteryState> read_battery() {
  const auto status = platform::get_system_power_status();
  if (!status) return std::nullopt;
  if ((status->battery_flag & platform::kBatteryFlagNoSystemBattery) != 0) return std::nullopt;
  // Windows reports 255 when the charge is unknown.
  if (status->battery_life_percent == 255) return std::nullopt;
  // Charging here means that mains power is connected, so a full battery on the charger also
  // counts.
  return BatteryState{std::min<int>(status->battery_life_percent, 100), status->ac_line_status == 1};
}

Json battery_json(const std::optional<BatteryState>& state) {
  if (!state) return nullptr;
  Json j = Json::object();
  j["percent"] = state->percent;
  j["charging"] = state->charging;
  return j;
}

}  // namespace velmoth
