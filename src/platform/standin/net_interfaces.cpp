// GetBestInterface and GetIfEntry2 from the host's routing table and interface counters.
#include "platform/net_interfaces.hpp"

#include <net/if.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace velmoth::platform {
namespace {

constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorNotFound = 1168;

std::optional<std::uint64_t> read_counter(const std::string& path) {
  std::ifstream in(path);
  std::uint64_t v = 0;
  // A file that can't be opened leaves the stream failed, so a missing counter and an unreadable
  // one both end here.
  if (!(in >> v)) return std::nullopt;
  return v;
}

// /proc/net/route writes addresses as the kernel holds them (network byte order) in hex; on
// this little-endian host that reads back as a byte-swapped number.
std::uint32_t from_route_hex(const std::string& hex) {
  const auto v = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
  return ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
}

}  // namespace

std::expected<std::uint32_t, std::uint32_t> get_best_interface(std::uint32_t ipv4) {
  std::ifstream in("/proc/net/route");
  std::string line;
  std::getline(in, line);  // the heading
  std::optional<std::string> best;
  int best_prefix = -1;
  std::uint32_t best_metric = 0;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string iface, dest, gateway, mask;
    unsigned flags = 0, refcnt = 0, use = 0, metric = 0;
    if (!(f >> iface >> dest >> gateway >> std::hex >> flags >> std::dec >> refcnt >> use >> metric >> mask))
      continue;
    if (!(flags & 0x1)) continue;  // RTF_UP
    std::uint32_t d = 0, m = 0;
    try {
      d = from_route_hex(dest);
      m = from_route_hex(mask);
    } catch (const std::exception&) {
      continue;
    }
    // The default route has mask 0 and destination 0, so it matches every address with prefix 0,
    // which still beats the starting -1.
    if ((ipv4 & m) != d) continue;
    const int prefix = __builtin_popcount(m);
    if (prefix > best_prefix || (prefix == best_prefix && metric < best_metric)) {
      best = iface;
      best_prefix = prefix;
      best_metric = metric;
    }
  }
  if (!best) return std::unexpected(kErrorNotFound);
  // The interface can go away after the table was read; the lookup then gives 0, which is not a
  // valid index.
  const unsigned index = if_nametoindex(best->c_str());
  if (index == 0) return std::unexpected(kErrorNotFound);
  return index;
}

std::expected<IfRow, std::uint32_t> get_if_entry2(std::uint32_t index) {
  char name[IF_NAMESIZE] = {};
  if (if_indextoname(index, name) == nullptr) return std::unexpected(kErrorFileNotFound);
  const std::string base = std::string("/sys/class/net/") + name + "/statistics/";
  const auto rx = read_counter(base + "rx_bytes");
  const auto tx = read_counter(base + "tx_bytes");
  if (!rx || !tx) return std::unexpected(kErrorFileNotFound);
  return IfRow{index, *rx, *tx};
}

}  // namespace velmoth::platform
