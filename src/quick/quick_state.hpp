// What the quick-settings tiles show, read in one go (QuickState: the Wi-Fi and Bluetooth
// radios, the internet connection, the apps' theme and the default sound output), and the radio
// switch. Every function here runs on a thread that has joined the multithreaded COM apartment
// (the MTA worker); the commands `quick_state` and `quick_radio` send their work there.
//
// Each wait for a radio operation is bounded (radio_step_bound, 10 s): a radio or access request
// that never answers is cancelled and counts as that step's failure, so one hung driver never
// holds the worker that every audio, radio and brightness job shares.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace velmoth {

// A radio's state as the tiles use it.
inline constexpr std::uint8_t kRadioOff = 0;
inline constexpr std::uint8_t kRadioOn = 1;
inline constexpr std::uint8_t kRadioNone = 2;  // no such radio, or its state unreadable

struct NetState {
  std::string name;                  // the SSID of a Wi-Fi connection, else the profile's name
  bool wifi = false;                 // a WLAN profile
  std::optional<std::uint8_t> bars;  // Windows' signal bars of a WLAN connection
  friend bool operator==(const NetState&, const NetState&) = default;
};

// Default-constructed it is the empty state: both radios none, no text, no network, dark, no sound.
struct QuickState {
  std::uint8_t wifi = kRadioNone;
  std::string wifi_text;
  std::uint8_t bt = kRadioNone;
  std::optional<NetState> net;
  bool light = false;
  std::optional<std::string> sound;  // the default output's name; none when empty or unreadable
  friend bool operator==(const QuickState&, const QuickState&) = default;
};

// {"wifi","wifi_text","bt","net":{"name","wifi","bars"},"light","sound"} in this order; a radio
// that is none is null.
Json quick_state_json(const QuickState& state);

// The state of the first radio of the kind (1 Wi-Fi, 3 Bluetooth): kRadioOn, kRadioOff, or
// kRadioNone when there is none, its state cannot be read or the listing fails.
std::uint8_t radio_state(std::int32_t kind);

// Reads everything afresh; never fails.
QuickState quick_state_read();

// Switches the first radio of the kind ("bt" exactly is Bluetooth, anything else Wi-Fi) and
// answers the state read after it, or the error text: "radio access denied", "radio refused (N)",
// "no radio", or the system's text of a failing (or timed-out) step.
std::expected<QuickState, std::string> quick_radio(const std::string& kind, bool on);

// The bound of each radio step; tests shorten it.
std::chrono::milliseconds radio_step_bound();
void set_radio_step_bound(std::chrono::milliseconds bound);

}  // namespace velmoth
