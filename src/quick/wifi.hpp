// The Wi-Fi networks in range (`wifi_list`) and joining one (`wifi_connect`). Each call does its
// Windows work on a fresh thread of its own in the multithreaded apartment.
//
// Bounded waits: a scan (and every other wait of a listing) gives up after 30 s and answers
// "error"; a join (and every wait of it) after 60 s and answers "failed". An operation that runs
// out is cancelled, so a hung driver never leaves a page waiting for an answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace velmoth {

struct WifiNetwork {
  std::string ssid;
  bool secure = false;
  bool known = false;
  bool connected = false;
  std::uint8_t bars = 0;  // 0 to 4
  friend bool operator==(const WifiNetwork&, const WifiNetwork&) = default;
};

struct WifiList {
  std::string status;  // "ok", "off", "denied", "none", "error"
  std::vector<WifiNetwork> nets;
};

// {"ssid","bars","secure","known","connected"}.
Json wifi_network_json(const WifiNetwork& n);
// {"status","nets"}.
Json wifi_list_json(const WifiList& list);

// Drops blank SSIDs, caps bars at 4, merges access points of one SSID (first position kept; the
// stronger one's SSID, security and bars) and sorts: connected first, more bars first, then by
// the lower-cased SSID byte for byte.
std::vector<WifiNetwork> merge_and_sort(std::vector<WifiNetwork> nets);

// The listing (on the calling thread, which joins the multithreaded apartment for it).
WifiList wifi_scan(bool scan);
// Joining: "ok", "password", "gone" or "failed".
std::string wifi_connect_worker(const std::string& ssid, const std::optional<std::string>& password);

// The bounds of the listing's and the join's waits; tests shorten them.
void set_wifi_bounds(std::chrono::milliseconds scan, std::chrono::milliseconds join);

}  // namespace velmoth
