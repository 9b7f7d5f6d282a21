// libFuzzer target for the signal channel's request frames and the client's reply reader
// (properties in signal_frame_property.hpp).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "signal_frame_property.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!velmoth::fuzz::signal_frame_property_failure(
           std::string_view(reinterpret_cast<const char*>(data), size))
           .empty())
    std::abort();
  return 0;
}
