// The Wi-Fi adapter as Windows.Devices.WiFi offers it (access, the adapters, a scan, the network
// report of the last scan, the connected profile, joining a network with or without a
// Windows.Security.Credentials.PasswordCredential) and the machine's connection profiles
// (NetworkInformation.GetConnectionProfiles). Texts are UTF-8. Asynchronous calls are AsyncOps the
// caller waits for with a bound.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/async_operation.hpp"
#include "platform/radios.hpp"

namespace velmoth::platform {

enum class WifiAccessStatus : std::int32_t {
  unspecified = 0,
  allowed = 1,
  denied_by_user = 2,
  denied_by_system = 3
};
// NetworkAuthenticationType, the values the program tells apart.
enum class NetworkAuthenticationType : std::int32_t {
  none = 0,
  unknown = 1,
  open80211 = 2,
  rsna_psk = 7,
  wpa3_sae = 11,
  owe = 12
};
enum class WifiConnectionStatus : std::int32_t {
  unspecified = 0,
  success = 1,
  access_revoked = 2,
  invalid_credential = 3,
  network_not_available = 4,
  timeout = 5,
  unsupported_authentication_protocol = 6
};
enum class WifiReconnectionKind : std::int32_t { automatic = 0, manual = 1 };

inline constexpr HResult kE_ACCESSDENIED = static_cast<HResult>(0x80070005);

class WifiAvailableNetwork {
 public:
  virtual ~WifiAvailableNetwork() = default;
  virtual std::expected<std::string, HResult> ssid() = 0;
  virtual std::expected<std::int32_t, HResult> signal_bars() = 0;
  // SecuritySettings.NetworkAuthenticationType.
  virtual std::expected<NetworkAuthenticationType, HResult> authentication_type() = 0;
};

class PasswordCredential {
 public:
  virtual ~PasswordCredential() = default;
  virtual HResult set_password(const std::string& password) = 0;
  virtual std::string password() const = 0;
};
// Activation of Windows.Security.Credentials.PasswordCredential.
std::expected<std::shared_ptr<PasswordCredential>, HResult> create_password_credential();

class WifiAdapter {
 public:
  virtual ~WifiAdapter() = default;
  virtual AsyncOp<bool> scan_async() = 0;
  // NetworkReport.AvailableNetworks of the last scan.
  virtual std::expected<std::vector<std::shared_ptr<WifiAvailableNetwork>>, HResult> available_networks() = 0;
  // NetworkAdapter.GetConnectedProfileAsync: null when not connected.
  virtual AsyncOp<std::shared_ptr<ConnectionProfile>> connected_profile_async() = 0;
  virtual AsyncOp<WifiConnectionStatus> connect_async(const std::shared_ptr<WifiAvailableNetwork>& network,
                                                      WifiReconnectionKind kind) = 0;
  virtual AsyncOp<WifiConnectionStatus> connect_with_password_async(
      const std::shared_ptr<WifiAvailableNetwork>& network, WifiReconnectionKind kind,
      const std::shared_ptr<PasswordCredential>& credential) = 0;
};

AsyncOp<WifiAccessStatus> wifi_request_access_async();
AsyncOp<std::vector<std::shared_ptr<WifiAdapter>>> wifi_find_all_adapters_async();

// NetworkInformation.GetConnectionProfiles.
std::expected<std::vector<std::shared_ptr<ConnectionProfile>>, HResult> get_connection_profiles();

}  // namespace velmoth::platform
