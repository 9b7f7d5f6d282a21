/*
 * Hashes a whole buffer in one call through a temporary SipHash13.
 */
#include "base/siphash.hpp"

namespace velmoth {

std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0, std::uint64_t k1) {
  SipHash13 s(k0, k1);
  s.feed(bytes);
  return s.finish();
}

}  // namespace velmoth
