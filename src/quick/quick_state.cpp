/*
 * Builds one snapshot of the tiles and switches a radio on request. The snapshot asks the platform
 * layer for each part in turn, and a part that cannot be read becomes a none value rather than an
 * error. The switch asks for access, lists the radios, sets the first match and then takes the
 * same snapshot, so its answer is read back, not assumed. The radio waits share one process-wide
 * bound, but each wait gets all of it: a switch makes up to five, so 10 s a step can add up to 50
 * s.
 */
#include "quick/quick_state.hpp"

#include <fmt/format.h>

#include <atomic>

#include "core/registry_values.hpp"
#include "media/sound.hpp"
#include "platform/radios.hpp"

namespace velmoth {
namespace {

using platform::RadioKind;
using platform::RadioState;

// In milliseconds. It is read as a wait begins, so a new value leaves a wait already running as it
// was.
std::atomic<std::int64_t> g_step_bound_ms{10'000};

// None means the listing failed or timed out; an empty vector means it answered without a radio.
std::optional<std::vector<std::shared_ptr<platform::Radio>>> list_radios() {
  auto listed = platform::await_bounded(platform::get_radios_async(), radio_step_bound());
  if (!listed) return std::nullopt;
  return std::move(*listed);
}

// A null entry, or one whose kind cannot be read, is passed over so that it cannot hide a later
// match.
std::shared_ptr<platform::Radio> first_of_kind(const std::vector<std::shared_ptr<platform::Radio>>& radios,
                                               std::int32_t kind) {
  for (const auto& radio : radios) {
    if (!radio) continue;
    const auto k = radio->kind();
    if (!k) continue;
    if (static_cast<std::int32_t>(*k) == kind) return radio;
  }
  return nullptr;
}

// None has to be tested first: the comparison below would turn it into false, which the tiles read
// as off.
Json radio_json(std::uint8_t state) {
  if (state == kRadioNone) return nullptr;
  return state == kRadioOn;
}

// None when there is no connection or its last possible name cannot be read. Unreadable signal
// bars just stay unset.
std::optional<NetState> read_network() {
  auto profile = platform::get_internet_connection_profile();
  if (!profile || !*profile) return std::nullopt;
  auto& p = **profile;
  const bool wlan = p.is_wlan_connection_profile().value_or(false);
  std::string name;
  if (wlan)
    if (auto ssid = p.wlan_connected_ssid(); ssid && !ssid->empty()) name = *ssid;
  // Reached by a wired profile, and by a WLAN one whose SSID is unreadable or empty.
  if (name.empty()) {
    auto profile_name = p.profile_name();
    if (!profile_name) return std::nullopt;
    name = *profile_name;
  }
  NetState net{std::move(name), wlan, std::nullopt};
  if (wlan)
    if (auto bars = p.signal_bars()) net.bars = *bars;
  return net;
}

// A step cut off by its bound was cancelled (E_ABORT): it is told as the time-out it was.
std::string step_error(platform::HResult hr) {
  // The HRESULT form of Win32 error 1460 (0x5B4), the time-out.
  constexpr platform::HResult kTimeout = static_cast<platform::HResult>(0x800705B4);
  return platform::hresult_message(hr == platform::kE_ABORT ? kTimeout : hr);
}

// The order of the tests decides the text: a radio that is off or none gives "Off" even with a
// network up, and an Ethernet profile is named as such only while the radio is on.
std::string wifi_text(std::uint8_t wifi, const std::optional<NetState>& net) {
  if (wifi != kRadioOn) return "Off";
  if (!net) return "Not connected";
  if (!net->wifi) return "Using Ethernet";
  if (net->name.empty()) return "Not connected";
  return net->name;
}

}  // namespace

std::chrono::milliseconds radio_step_bound() { return std::chrono::milliseconds(g_step_bound_ms.load()); }
void set_radio_step_bound(std::chrono::milliseconds bound) { g_step_bound_ms.store(bound.count()); }

Json quick_state_json(const QuickState& s) {
  Json j = Json::object();
  j["wifi"] = radio_json(s.wifi);
  j["wifi_text"] = s.wifi_text;
  j["bt"] = radio_json(s.bt);
  if (s.net) {
    Json net = Json::object();
    net["name"] = s.net->name;
    net["wifi"] = s.net->wifi;
    net["bars"] = s.net->bars ? Json(*s.net->bars) : Json(nullptr);
    j["net"] = std::move(net);
  } else {
    j["net"] = nullptr;
  }
  j["light"] = s.light;
  j["sound"] = s.sound ? Json(*s.sound) : Json(nullptr);
  return j;
}

// Lists the radios anew on each call, so reading two kinds costs two bounded waits.
std::uint8_t radio_state(std::int32_t kind) {
  const auto radios = list_radios();
  if (!radios) return kRadioNone;
  const auto radio = first_of_kind(*radios, kind);
  if (!radio) return kRadioNone;
  const auto state = radio->state();
  if (!state) return kRadioNone;
  // A readable state other than on counts as off, so a disabled radio shows as off and not as
  // none.
  return *state == RadioState::on ? kRadioOn : kRadioOff;
}

QuickState quick_state_read() {
  QuickState s;
  s.wifi = radio_state(static_cast<std::int32_t>(RadioKind::wifi));
  s.net = read_network();
  // Needs both the radio state and the network, so it comes after those two reads.
  s.wifi_text = wifi_text(s.wifi, s.net);
  s.bt = radio_state(static_cast<std::int32_t>(RadioKind::bluetooth));
  // Zero alone means dark; a missing value is not zero and so counts as light.
  s.light = personalize_flag("AppsUseLightTheme") != 0;
  if (std::string name = default_output_state().device; !name.empty()) s.sound = std::move(name);
  return s;
}

std::expected<QuickState, std::string> quick_radio(const std::string& kind_word, bool on) {
  const auto kind = kind_word == "bt" ? RadioKind::bluetooth : RadioKind::wifi;
  const auto access = platform::await_bounded(platform::request_radio_access_async(), radio_step_bound());
  if (!access) return std::unexpected(step_error(access.error()));
  if (*access != platform::RadioAccessStatus::allowed) return std::unexpected("radio access denied");
  const auto radios = list_radios();
  // A failed listing and one without a match both end as "no radio".
  const auto radio = radios ? first_of_kind(*radios, static_cast<std::int32_t>(kind)) : nullptr;
  if (!radio) return std::unexpected("no radio");
  const auto done = platform::await_bounded(radio->set_state_async(on ? RadioState::on : RadioState::off),
                                            radio_step_bound());
  if (!done) return std::unexpected(step_error(done.error()));
  // The operation can complete and still be refused: its result is an access status, whose number
  // goes into the text.
  if (*done != platform::RadioAccessStatus::allowed)
    return std::unexpected(fmt::format("radio refused ({})", static_cast<std::int32_t>(*done)));
  return quick_state_read();
}

}  // namespace velmoth
