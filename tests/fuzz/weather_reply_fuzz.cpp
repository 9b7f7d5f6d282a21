// libFuzzer target for the weather services' replies (properties in weather_reply_property.hpp).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "weather_reply_property.hpp"

// Passes a reply of bounded size to the property and ends the process when it reports a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 256 * 1024) return 0;
  const auto failure = velmoth::fuzz::weather_reply_property_failure(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    // libFuzzer records a finding when the process aborts; returning would pass.
    std::abort();
  }
  return 0;
}
