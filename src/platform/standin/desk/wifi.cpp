// The simulated Wi-Fi adapter: networks in range, scans, joins and known profiles. Own lock; a
// successful join changes the internet connection of the simulated radios and network.
#include "platform/wifi.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/standin/desk/radio_control.hpp"
#include "platform/standin/desk/wifi_control.hpp"

namespace velmoth::platform {
namespace {

using desk::wifi::SimNetwork;

// The one state behind every adapter object and test control; mu guards the rest of it.
struct WifiDesk {
  std::mutex mu;
  bool seeded = false;
  bool adapter = false;
  std::vector<SimNetwork> networks;
  std::set<std::string> gone;
  WifiAccessStatus access = WifiAccessStatus::allowed;
  HResult scan_code = kS_OK;
  bool scan_hangs = false;
  bool join_hangs = false;
  std::vector<std::string> known;
  std::size_t scans = 0;
};

// Allocated once and never freed, so it stays usable while other static objects are destroyed at
// exit.
WifiDesk& wd() {
  static auto* k = new WifiDesk;
  return *k;
}

// Sets only the adapter, the networks and the known names, so reset_wifi clears the other settings
// itself. The caller holds the lock.
void seed(WifiDesk& k) {
  k.adapter = true;
  k.networks = {
      {"Larkspan Home", 4, NetworkAuthenticationType::rsna_psk, "hunter22", false},
      {"Cafe Open", 2, NetworkAuthenticationType::open80211, "", false},
      {"Neighbour 5G", 1, NetworkAuthenticationType::wpa3_sae, "secret", false},
  };
  k.known = {"Larkspan Home"};
}

// The way to the state for every function here: the first caller fills in the defaults while
// holding the lock. The mutex is not recursive, so code that holds the result must not call this
// again.
std::unique_lock<std::mutex> lock_wd() {
  std::unique_lock l(wd().mu);
  if (!wd().seeded) {
    wd().seeded = true;
    seed(wd());
  }
  return l;
}

// Unreadable security settings count as secured, so such a network still needs a matching password
// or a known profile.
bool is_open(std::optional<NetworkAuthenticationType> auth) {
  return auth && (*auth == NetworkAuthenticationType::none || *auth == NetworkAuthenticationType::open80211 ||
                  *auth == NetworkAuthenticationType::owe);
}

// Holds its own copy of the network, so a later set_networks does not change objects already
// handed out.
class SimAvailable final : public WifiAvailableNetwork {
 public:
  explicit SimAvailable(SimNetwork n) : n_(std::move(n)) {}
  std::expected<std::string, HResult> ssid() override {
    if (n_.fail_ssid) return std::unexpected(kE_FAIL);
    return n_.ssid;
  }
  std::expected<std::int32_t, HResult> signal_bars() override { return n_.bars; }
  std::expected<NetworkAuthenticationType, HResult> authentication_type() override {
    if (!n_.auth) return std::unexpected(kE_FAIL);
    return *n_.auth;
  }
  const SimNetwork& sim() const { return n_; }

 private:
  SimNetwork n_;
};

class SimCredential final : public PasswordCredential {
 public:
  HResult set_password(const std::string& password) override {
    password_ = password;
    return kS_OK;
  }
  std::string password() const override { return password_; }

 private:
  std::string password_;
};

// A known profile of the machine that is not the internet connection.
class KnownProfile final : public ConnectionProfile {
 public:
  explicit KnownProfile(std::string name) : name_(std::move(name)) {}
  std::expected<std::string, HResult> profile_name() override { return name_; }
  std::expected<bool, HResult> is_wlan_connection_profile() override { return true; }
  std::expected<std::string, HResult> wlan_connected_ssid() override { return std::string(); }
  std::expected<std::optional<std::uint8_t>, HResult> signal_bars() override { return std::nullopt; }

 private:
  std::string name_;
};

using StatusOp = AsyncOperation<WifiConnectionStatus>;

// Checks in a fixed order: a set hang wins over everything, then being out of range, then the
// credentials. No password at all (nullopt) differs from an empty one, which is compared like any
// other.
AsyncOp<WifiConnectionStatus> join(const std::shared_ptr<WifiAvailableNetwork>& network,
                                   const std::optional<std::string>& password) {
  auto* sim = dynamic_cast<SimAvailable*>(network.get());
  // The cast also gives null for a null network, so both a missing and a foreign object end here.
  if (!sim) return StatusOp::done(std::unexpected(kE_INVALIDARG));
  const SimNetwork n = sim->sim();
  {
    auto l = lock_wd();
    // An operation returned without a result stays pending for the caller.
    if (wd().join_hangs) return std::make_shared<StatusOp>();
    if (wd().gone.contains(n.ssid)) return StatusOp::done(WifiConnectionStatus::network_not_available);
    const bool known = std::ranges::find(wd().known, n.ssid) != wd().known.end();
    // An open network accepts any password or none. On a secured one a given password decides
    // alone, so a wrong one fails even for a known network; without a password only a known name
    // succeeds.
    const bool ok = is_open(n.auth) ? true : password ? *password == n.password : known;
    if (!ok) return StatusOp::done(WifiConnectionStatus::invalid_credential);
    // Reached only by accepted joins, and the check keeps a second join from listing the name
    // twice.
    if (!known) wd().known.push_back(n.ssid);
  }
  // From here on the Wi-Fi lock is released, so it is not held during the call into the radios.
  desk::radios::SimProfile p;
  p.name = n.ssid;
  p.wlan = true;
  p.ssid = n.ssid;
  // Clamped before narrowing to eight bits: -1 becomes 0 instead of 255, and 9 becomes 5.
  p.bars = static_cast<std::uint8_t>(std::clamp(n.bars, 0, 5));
  desk::radios::set_internet_profile(p);
  return StatusOp::done(WifiConnectionStatus::success);
}

class SimAdapter final : public WifiAdapter {
 public:
  // Counted before the outcome is chosen, so hanging and failing scans count too. A hang takes
  // precedence over a failure code.
  AsyncOp<bool> scan_async() override {
    auto l = lock_wd();
    ++wd().scans;
    if (wd().scan_hangs) return std::make_shared<AsyncOperation<bool>>();
    if (wd().scan_code != kS_OK) return AsyncOperation<bool>::done(std::unexpected(wd().scan_code));
    return AsyncOperation<bool>::done(true);
  }
  std::expected<std::vector<std::shared_ptr<WifiAvailableNetwork>>, HResult> available_networks() override {
    auto l = lock_wd();
    std::vector<std::shared_ptr<WifiAvailableNetwork>> out;
    for (const auto& n : wd().networks) out.push_back(std::make_shared<SimAvailable>(n));
    return out;
  }
  // A null profile in a successful result means there is no internet connection or it is not
  // Wi-Fi. If the kind cannot be read, it counts as not Wi-Fi.
  AsyncOp<std::shared_ptr<ConnectionProfile>> connected_profile_async() override {
    using Op = AsyncOperation<std::shared_ptr<ConnectionProfile>>;
    auto profile = get_internet_connection_profile();
    if (!profile) return Op::done(std::unexpected(profile.error()));
    if (*profile && !(*profile)->is_wlan_connection_profile().value_or(false)) return Op::done(nullptr);
    return Op::done(*profile);
  }
  AsyncOp<WifiConnectionStatus> connect_async(const std::shared_ptr<WifiAvailableNetwork>& network,
                                              WifiReconnectionKind) override {
    // Without a password this succeeds only for open networks and known profiles.
    return join(network, std::nullopt);
  }
  AsyncOp<WifiConnectionStatus> connect_with_password_async(
      const std::shared_ptr<WifiAvailableNetwork>& network, WifiReconnectionKind,
      const std::shared_ptr<PasswordCredential>& credential) override {
    if (!credential) return StatusOp::done(std::unexpected(kE_INVALIDARG));
    return join(network, credential->password());
  }
};

}  // namespace

std::expected<std::shared_ptr<PasswordCredential>, HResult> create_password_credential() {
  return std::shared_ptr<PasswordCredential>(std::make_shared<SimCredential>());
}

AsyncOp<WifiAccessStatus> wifi_request_access_async() {
  auto l = lock_wd();
  return AsyncOperation<WifiAccessStatus>::done(wd().access);
}

// Adapter objects carry no state of their own, so new ones on each call all act on the same
// simulated adapter. Without an adapter the result is an empty list, not an error.
AsyncOp<std::vector<std::shared_ptr<WifiAdapter>>> wifi_find_all_adapters_async() {
  auto l = lock_wd();
  std::vector<std::shared_ptr<WifiAdapter>> out;
  if (wd().adapter) out.push_back(std::make_shared<SimAdapter>());
  return AsyncOperation<std::vector<std::shared_ptr<WifiAdapter>>>::done(std::move(out));
}

// The internet profile is fetched before the Wi-Fi lock is taken. If it cannot be read it is left
// out, and the known names are still returned.
std::expected<std::vector<std::shared_ptr<ConnectionProfile>>, HResult> get_connection_profiles() {
  std::vector<std::shared_ptr<ConnectionProfile>> out;
  if (auto internet = get_internet_connection_profile(); internet && *internet) out.push_back(*internet);
  auto l = lock_wd();
  for (const auto& name : wd().known) out.push_back(std::make_shared<KnownProfile>(name));
  return out;
}

namespace desk::wifi {

// Leaves seeded alone: lock_wd has just set it, so a desktop reset to no adapter is not filled
// with defaults by the next call.
void reset_wifi(bool defaults) {
  auto l = lock_wd();
  auto& k = wd();
  k.adapter = false;
  k.networks.clear();
  k.gone.clear();
  k.access = WifiAccessStatus::allowed;
  k.scan_code = kS_OK;
  k.scan_hangs = false;
  k.join_hangs = false;
  k.known.clear();
  k.scans = 0;
  if (defaults) seed(k);
}

// Affects only later searches for adapters; objects already handed out do not look at this flag.
void set_adapter(bool present) {
  auto l = lock_wd();
  wd().adapter = present;
}

void set_networks(std::vector<SimNetwork> networks) {
  auto l = lock_wd();
  wd().networks = std::move(networks);
}

// Kept by SSID apart from the network list, so the network still shows up in available_networks,
// and the mark outlasts a call to set_networks.
void set_out_of_range(const std::string& ssid, bool gone) {
  auto l = lock_wd();
  if (gone)
    wd().gone.insert(ssid);
  else
    wd().gone.erase(ssid);
}

// Only reported to those who ask for access; scans and joins do not consult it.
void set_wifi_access(WifiAccessStatus status) {
  auto l = lock_wd();
  wd().access = status;
}

void set_scan_result(HResult code, bool hang) {
  auto l = lock_wd();
  wd().scan_code = code;
  wd().scan_hangs = hang;
}

// Applies to joins started from now on; turning it off does not complete those already pending.
void hang_joins(bool hang) {
  auto l = lock_wd();
  wd().join_hangs = hang;
}

void set_known_profiles(std::vector<std::string> names) {
  auto l = lock_wd();
  wd().known = std::move(names);
}

std::vector<std::string> known_profiles() {
  auto l = lock_wd();
  return wd().known;
}

std::size_t scans() {
  auto l = lock_wd();
  return wd().scans;
}

}  // namespace desk::wifi
}  // namespace velmoth::platform
