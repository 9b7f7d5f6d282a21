// libFuzzer target for the reader of browser download reports (properties in
// dl_report_property.hpp).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dl_report_property.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!velmoth::fuzz::dl_report_property_failure(std::string_view(reinterpret_cast<const char*>(data), size))
           .empty())
    std::abort();
  return 0;
}
