// SipHash-1-3 (one compression round, three finalisation rounds): the keyed 64-bit hash behind
// the tray's icon keys and the agent sessions' ids, which must stay the same across runs.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string_view>

namespace velmoth {

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();  // one compression round
    v0 ^= m;
  }
};

// SipHash-1-3 over a stream fed in pieces.
class SipHash13 {
 public:
  SipHash13(std::uint64_t k0, std::uint64_t k1)
      : s_{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
           k1 ^ 0x7465646279746573ULL} {}
  void feed(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
      tail_ |= static_cast<std::uint64_t>(b) << (8 * (length_ % 8));
      ++length_;
      if (length_ % 8 == 0) {
        s_.absorb(tail_);
        tail_ = 0;
      }
    }
  }
  void feed(std::string_view text) {
    feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  std::uint64_t finish() {
    s_.absorb(tail_ | (static_cast<std::uint64_t>(length_ & 0xff) << 56));
    s_.v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) s_.round();  // three finalisation rounds
    return s_.v0 ^ s_.v1 ^ s_.v2 ^ s_.v3;
  }

 private:
  SipState s_;
  std::uint64_t tail_ = 0;
  std::uint64_t length_ = 0;
};

// SipHash-1-3 with the keys k0 and k1 over the bytes.
std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

}  // namespace velmoth
