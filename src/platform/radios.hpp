// The machine's radios (Windows.Devices.Radios: Radio.GetRadiosAsync, Radio.RequestAccessAsync,
// Radio.Kind, Radio.State, Radio.SetStateAsync) and the internet connection as
// Windows.Networking.Connectivity.NetworkInformation reports it (GetInternetConnectionProfile,
// the profile's name, IConnectionProfile2's WLAN test and details, GetSignalBars). Every
// operation that Windows answers asynchronously is an AsyncOp the caller waits for with a bound.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/async_operation.hpp"
#include "platform/com.hpp"

namespace velmoth::platform {

// RadioKind, RadioState and RadioAccessStatus as Windows numbers them.
enum class RadioKind : std::int32_t { other = 0, wifi = 1, mobile_broadband = 2, bluetooth = 3, fm = 4 };
enum class RadioState : std::int32_t { unknown = 0, on = 1, off = 2, disabled = 3 };
enum class RadioAccessStatus : std::int32_t {
  unspecified = 0,
  allowed = 1,
  denied_by_user = 2,
  denied_by_system = 3
};

class Radio {
 public:
  virtual ~Radio() = default;
  virtual std::expected<RadioKind, HResult> kind() = 0;
  virtual std::expected<RadioState, HResult> state() = 0;
  // SetStateAsync: completes with the access status of the switch (allowed when it was done).
  virtual AsyncOp<RadioAccessStatus> set_state_async(RadioState state) = 0;
};

// Radio.GetRadiosAsync: every radio, listed afresh.
AsyncOp<std::vector<std::shared_ptr<Radio>>> get_radios_async();
// Radio.RequestAccessAsync.
AsyncOp<RadioAccessStatus> request_radio_access_async();

// A connection profile (ConnectionProfile with IConnectionProfile2).
class ConnectionProfile {
 public:
  virtual ~ConnectionProfile() = default;
  virtual std::expected<std::string, HResult> profile_name() = 0;
  virtual std::expected<bool, HResult> is_wlan_connection_profile() = 0;
  // WlanConnectionProfileDetails.GetConnectedSsid.
  virtual std::expected<std::string, HResult> wlan_connected_ssid() = 0;
  // GetSignalBars: none when Windows gives no value.
  virtual std::expected<std::optional<std::uint8_t>, HResult> signal_bars() = 0;
};

// NetworkInformation.GetInternetConnectionProfile: null when there is no internet connection.
std::expected<std::shared_ptr<ConnectionProfile>, HResult> get_internet_connection_profile();

// The system's message text for a failure code (FormatMessageW), without a trailing line break;
// "Unknown error 0x........" when the system has none.
std::string hresult_message(HResult hr);

}  // namespace velmoth::platform
