// Test controls of the simulated Wi-Fi adapter: the networks in range, the user's location
// privacy choice, scan and join outcomes and hangs, and the machine's known profiles. A join that
// succeeds makes the network the internet connection (radio_control.hpp) and a known profile.
// The default desktop has an adapter, three networks in range, and is joined to "Larkspan Home".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/wifi.hpp"

namespace velmoth::platform::desk::wifi {

struct SimNetwork {
  std::string ssid;
  std::int32_t bars = 3;
  // none: the security settings cannot be read
  std::optional<NetworkAuthenticationType> auth = NetworkAuthenticationType::rsna_psk;
  std::string password;    // what a join must give (secured networks)
  bool fail_ssid = false;  // its SSID cannot be read
};

// Back to the default desktop's adapter and networks (true) or no adapter (false).
void reset_wifi(bool defaults = false);
void set_adapter(bool present);
void set_networks(std::vector<SimNetwork> networks);
// A network that leaves before a join reaches it ("out of range"): joins answer NetworkNotAvailable.
void set_out_of_range(const std::string& ssid, bool gone);
void set_wifi_access(WifiAccessStatus status);
// The next scans fail with `code` (S_OK: they succeed) or never complete.
void set_scan_result(HResult code, bool hang = false);
// Joins never complete.
void hang_joins(bool hang);
// The known WLAN profile names (the machine's connection profiles besides the internet one).
void set_known_profiles(std::vector<std::string> names);
std::vector<std::string> known_profiles();
// How many scans were asked for.
std::size_t scans();

}  // namespace velmoth::platform::desk::wifi
