// Network interface statistics, in the shape of GetBestInterface and GetIfEntry2 (the IPv4
// interface Windows would use to reach an address, and one interface's byte counters).
// Stand-in: the host's routing table (/proc/net/route) and interface counters
// (/sys/class/net/<name>/statistics).
#pragma once

#include <cstdint>
#include <expected>

namespace velmoth::platform {

// GetBestInterface: the index of the interface that reaches `ipv4` (in host byte order,
// 8.8.8.8 is 0x08080808). The error is a system error code (ERROR_NOT_FOUND = 1168 when no
// route leads there).
std::expected<std::uint32_t, std::uint32_t> get_best_interface(std::uint32_t ipv4);

// GetIfEntry2, the fields the program reads of one interface's row.
struct IfRow {
  std::uint32_t index = 0;
  std::uint64_t in_octets = 0;   // bytes received
  std::uint64_t out_octets = 0;  // bytes sent
};
// The row of the interface `index`; the error is a system error code (ERROR_FILE_NOT_FOUND = 2
// when there is no such interface).
std::expected<IfRow, std::uint32_t> get_if_entry2(std::uint32_t index);

}  // namespace velmoth::platform
