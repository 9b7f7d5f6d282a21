// libFuzzer target for the jump-list reader (properties in jump_list_property.hpp): the
// compound-file layer and the DestList walk over any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "jump_list_property.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto failure = velmoth::fuzz::jump_list_property_failure(std::span(data, size));
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
