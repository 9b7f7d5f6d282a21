/*
 * Lists the networks in range and joins one, both through the first Wi-Fi adapter and both inside
 * a COM apartment held for the length of the call. A listing checks access and radio, scans if
 * asked, marks which networks are connected or known, and then merges access points that share an
 * SSID. A join looks the SSID up again in the adapter's current report, because a listing hands
 * out names and not network objects. Failures come back as short status words, not as system error
 * texts.
 */
#include "quick/wifi.hpp"

#include <algorithm>
#include <atomic>

#include "base/text.hpp"
#include "platform/com.hpp"
#include "platform/wifi.hpp"

namespace velmoth {
namespace {

using platform::NetworkAuthenticationType;

// Limits in milliseconds for a single wait, not for a whole call: a listing with a scan makes up
// to five waits in a row.
std::atomic<std::int64_t> g_scan_ms{30'000};
std::atomic<std::int64_t> g_join_ms{60'000};

std::chrono::milliseconds scan_bound() { return std::chrono::milliseconds(g_scan_ms.load()); }
std::chrono::milliseconds join_bound() { return std::chrono::milliseconds(g_join_ms.load()); }

// The calling thread in the multithreaded apartment for the scope.
struct MtaScope {
  // Joining succeeds also when the thread is already in this apartment, and each success needs its
  // own uninitialize. A failed join must not be balanced, so the result is kept for the
  // destructor.
  bool entered = platform::succeeded(platform::co_initialize_ex(platform::kCOINIT_MULTITHREADED));
  MtaScope() = default;
  MtaScope(const MtaScope&) = delete;
  MtaScope& operator=(const MtaScope&) = delete;
  ~MtaScope() {
    if (entered) platform::co_uninitialize();
  }
};

// The first adapter, or the word for why there is none.
std::expected<std::shared_ptr<platform::WifiAdapter>, std::string> wifi_adapter(
    std::chrono::milliseconds bound) {
  const auto access = platform::await_bounded(platform::wifi_request_access_async(), bound);
  if (!access) return std::unexpected("error");
  if (*access != platform::WifiAccessStatus::allowed) return std::unexpected("denied");
  const auto adapters = platform::await_bounded(platform::wifi_find_all_adapters_async(), bound);
  if (!adapters) return std::unexpected("error");
  if (adapters->empty() || !adapters->front()) return std::unexpected("none");
  return adapters->front();
}

// An unreadable type counts as unknown and therefore as secured. OWE encrypts the traffic but asks
// for no password, so it is grouped with the open networks.
bool secured(const std::expected<NetworkAuthenticationType, platform::HResult>& auth) {
  const auto type = auth.value_or(NetworkAuthenticationType::unknown);
  return type != NetworkAuthenticationType::none && type != NetworkAuthenticationType::open80211 &&
         type != NetworkAuthenticationType::owe;
}

// True for an empty SSID as well, since all_of holds on an empty range; hidden networks are
// dropped this way.
bool blank(const std::string& ssid) {
  const auto text = to_utf32(ssid);
  return std::ranges::all_of(text, [](char32_t c) { return is_white_space(c); });
}

}  // namespace

void set_wifi_bounds(std::chrono::milliseconds scan, std::chrono::milliseconds join) {
  g_scan_ms.store(scan.count());
  g_join_ms.store(join.count());
}

Json wifi_network_json(const WifiNetwork& n) {
  Json j = Json::object();
  j["ssid"] = n.ssid;
  j["bars"] = n.bars;
  j["secure"] = n.secure;
  j["known"] = n.known;
  j["connected"] = n.connected;
  return j;
}

Json wifi_list_json(const WifiList& list) {
  Json j = Json::object();
  j["status"] = list.status;
  Json nets = Json::array();
  for (const auto& n : list.nets) nets.push_back(wifi_network_json(n));
  j["nets"] = std::move(nets);
  return j;
}

std::vector<WifiNetwork> merge_and_sort(std::vector<WifiNetwork> nets) {
  std::vector<WifiNetwork> merged;
  for (auto& n : nets) {
    if (blank(n.ssid)) continue;
    // Capped before the comparison below: readings of 7 and 4 become a tie, and the first entry
    // keeps its security flag.
    n.bars = std::min<std::uint8_t>(n.bars, 4);
    const auto same = std::ranges::find_if(merged, [&](const WifiNetwork& m) { return m.ssid == n.ssid; });
    if (same == merged.end()) {
      merged.push_back(std::move(n));
      continue;
    }
    // These flags belong to the network as a whole, so one access point having them is enough,
    // even a weaker one.
    same->connected = same->connected || n.connected;
    same->known = same->known || n.known;
    // Strictly more bars are needed to take over. A connected, secured entry with 2 bars followed
    // by an open one with 3 ends as connected, open, 3 bars.
    if (n.bars > same->bars) {
      same->ssid = n.ssid;
      same->secure = n.secure;
      same->bars = n.bars;
    }
  }
  // SSIDs that differ only in case are separate entries yet compare equal here; the stable sort
  // keeps them in report order.
  std::ranges::stable_sort(merged, [](const WifiNetwork& a, const WifiNetwork& b) {
    if (a.connected != b.connected) return a.connected;
    if (a.bars != b.bars) return a.bars > b.bars;
    return lower_case(a.ssid) < lower_case(b.ssid);
  });
  return merged;
}

WifiList wifi_scan(bool scan) {
  // Declared first so that it is destroyed last: the adapter, radios and profiles below are
  // released while the thread is still in the apartment.
  MtaScope mta;
  const auto bound = scan_bound();
  // Comes before the radio check, so "denied" and "none" take precedence over "off".
  auto adapter = wifi_adapter(bound);
  if (!adapter) return {adapter.error(), {}};
  // The radio is read the way the tiles read it; no radio, or an unreadable one, goes on.
  const auto radios = platform::await_bounded(platform::get_radios_async(), bound);
  if (radios)
    for (const auto& r : *radios) {
      if (!r || r->kind().value_or(platform::RadioKind::other) != platform::RadioKind::wifi) continue;
      if (const auto state = r->state(); state && *state != platform::RadioState::on) return {"off", {}};
      // The first Wi-Fi radio settles the question; later ones are not looked at.
      break;
    }
  // Without a new scan, the report below is what the adapter found last.
  if (scan) {
    const auto done = platform::await_bounded((*adapter)->scan_async(), bound);
    // A scan that runs out of time ends as "error"; a refusal has its own word.
    if (!done) return {done.error() == platform::kE_ACCESSDENIED ? "denied" : "error", {}};
  }
  const auto report = (*adapter)->available_networks();
  if (!report) return {"error", {}};
  // Stays empty when there is no connection or its SSID cannot be read. The listing still
  // succeeds, with no network marked as connected.
  std::string connected;
  if (const auto profile = platform::await_bounded((*adapter)->connected_profile_async(), bound);
      profile && *profile)
    connected = (*profile)->wlan_connected_ssid().value_or("");
  // Holds profile names, which are compared with SSIDs below: a saved network counts as known when
  // its profile is named exactly like its SSID.
  std::vector<std::string> known;
  if (const auto profiles = platform::get_connection_profiles())
    for (const auto& p : *profiles) {
      if (!p || !p->is_wlan_connection_profile().value_or(false)) continue;
      if (auto name = p->profile_name()) known.push_back(std::move(*name));
    }
  std::vector<WifiNetwork> nets;
  for (const auto& network : *report) {
    if (!network) continue;
    auto ssid = network->ssid();
    if (!ssid) continue;
    WifiNetwork n;
    n.ssid = std::move(*ssid);
    n.secure = secured(network->authentication_type());
    n.connected = !connected.empty() && n.ssid == connected;
    n.known = std::ranges::find(known, n.ssid) != known.end();
    // Clamped before narrowing to eight bits, where 256 would wrap to 0 and -1 to 255. The cap at
    // 4 follows in the merge.
    n.bars = static_cast<std::uint8_t>(std::clamp(network->signal_bars().value_or(0), 0, 255));
    nets.push_back(std::move(n));
  }
  return {"ok", merge_and_sort(std::move(nets))};
}

std::string wifi_connect_worker(const std::string& ssid, const std::optional<std::string>& password) {
  // As in the listing, declared first so that the COM objects below go before the apartment does.
  MtaScope mta;
  const auto bound = join_bound();
  auto adapter = wifi_adapter(bound);
  if (!adapter) return "failed";
  const auto report = (*adapter)->available_networks();
  if (!report) return "failed";
  std::shared_ptr<platform::WifiAvailableNetwork> choice;
  std::int32_t choice_bars = 0;
  for (const auto& network : *report) {
    if (!network) continue;
    const auto name = network->ssid();
    if (!name || *name != ssid) continue;
    const std::int32_t bars = network->signal_bars().value_or(0);
    // Takes the strongest access point of this SSID, and the last one on a tie: bars of 3, 4 and 4
    // choose the third. The test for no choice yet lets the first match in whatever its reading.
    if (!choice || bars >= choice_bars) {
      choice = network;
      choice_bars = bars;
    }
  }
  if (!choice) return "gone";
  platform::AsyncOp<platform::WifiConnectionStatus> op;
  // An empty password is treated like none, so it takes the connect call without a credential.
  if (!password || password->empty()) {
    op = (*adapter)->connect_async(choice, platform::WifiReconnectionKind::automatic);
  } else {
    auto credential = platform::create_password_credential();
    if (!credential || !*credential || !platform::succeeded((*credential)->set_password(*password)))
      return "failed";
    op = (*adapter)->connect_with_password_async(choice, platform::WifiReconnectionKind::automatic,
                                                 *credential);
  }
  // Both ways of connecting share this one wait; a time-out and a failed operation both end as
  // "failed".
  const auto result = platform::await_bounded(op, bound);
  if (!result) return "failed";
  switch (*result) {
    case platform::WifiConnectionStatus::success: return "ok";
    case platform::WifiConnectionStatus::invalid_credential: return "password";
    case platform::WifiConnectionStatus::network_not_available: return "gone";
    // Takes in the remaining statuses, so a caller has four words to handle.
    default: return "failed";
  }
}

}  // namespace velmoth
