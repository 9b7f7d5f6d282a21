// libFuzzer target for the ICS reader (properties in ics_property.hpp).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ics_property.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An input of exactly 65,536 bytes still runs; a longer one is passed over unread.
  if (size > 64 * 1024) return 0;
  const auto failure =
      velmoth::fuzz::ics_property_failure(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    // libFuzzer counts only a crash as a finding, so a broken property must abort.
    std::abort();
  }
  return 0;
}
