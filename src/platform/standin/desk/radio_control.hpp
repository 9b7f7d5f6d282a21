// Test controls of the simulated radios and the internet connection: tests act as the
// machine's Wi-Fi and Bluetooth hardware, the user's privacy choice and the network.
// The default desktop has a Wi-Fi and a Bluetooth radio, both on, and is online over Wi-Fi.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/radios.hpp"

namespace velmoth::platform::desk::radios {

struct SimRadio {
  std::string name;
  RadioKind kind = RadioKind::wifi;
  RadioState state = RadioState::on;
  bool fail_kind = false;   // Kind cannot be read
  bool fail_state = false;  // State cannot be read
  // What SetStateAsync answers: a failure code (S_OK: none), else this status; allowed switches.
  HResult set_fails = kS_OK;
  RadioAccessStatus set_answer = RadioAccessStatus::allowed;
  bool hang = false;  // SetStateAsync never completes (until cancelled)
};

// Back to the default desktop's radios and network (true) or none (false).
void reset_radios(bool defaults = false);
// Appended in listing order; answers its index.
std::size_t add_radio(const SimRadio& radio);
void set_radio(std::size_t index, const SimRadio& radio);
std::vector<SimRadio> radio_list();
// The first radio of the kind switched on or off (the user's flyout); none present: nothing.
void switch_radio(RadioKind kind, bool on);
// The first radio of the kind is removed ("none").
void remove_radio(RadioKind kind);

// RequestAccessAsync: a failure code (S_OK: none), else `status`; `hang` never completes.
void set_radio_access(RadioAccessStatus status, HResult fails = kS_OK, bool hang = false);
// GetRadiosAsync fails, or never completes.
void fail_radio_list(bool fails);
void hang_radio_list(bool hangs);
// How many SetStateAsync calls the radios have had.
std::size_t radio_switches();

// The internet connection profile; none: offline.
struct SimProfile {
  std::string name;
  bool wlan = false;
  std::string ssid;                  // of a WLAN profile
  std::optional<std::uint8_t> bars;  // of a WLAN profile
  bool fail_name = false;
  bool fail_ssid = false;
  bool fail_bars = false;
};
void set_internet_profile(std::optional<SimProfile> profile);

// The control endpoint's "radio" action: {"kind": "wifi"|"bt", "state": "on"|"off"|"none"}
// switches the first radio of the kind, removes it ("none"), or adds one when there is none;
// answers {"ok": true} or {"ok": false, "error": text}.
nlohmann::ordered_json radio_remote_action(const nlohmann::ordered_json& request);
std::optional<SimProfile> internet_profile();

}  // namespace velmoth::platform::desk::radios
