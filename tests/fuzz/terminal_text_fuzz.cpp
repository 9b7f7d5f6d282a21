// libFuzzer target for the terminal text handling (properties in terminal_text_property.hpp).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "terminal_text_property.hpp"

// Runs the property over the input's bytes viewed as text, and turns a non-empty answer into a
// printed message and a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly 65,536 bytes still run.
  if (size > 64 * 1024) return 0;
  const auto failure = velmoth::fuzz::terminal_text_property_failure(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
