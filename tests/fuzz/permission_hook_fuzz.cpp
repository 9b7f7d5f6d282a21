// libFuzzer target for the permission hook's asks and the activity mode's requests
// (properties in permission_hook_property.hpp).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "permission_hook_property.hpp"

// The hook's run names each ask by process and time; the properties give the id themselves.
std::string velmoth::new_ask_id() { return "4242-1700000000000"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!velmoth::fuzz::permission_hook_property_failure(
           std::string_view(reinterpret_cast<const char*>(data), size))
           .empty())
    std::abort();
  return 0;
}
