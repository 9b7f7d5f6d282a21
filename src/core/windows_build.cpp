#include "core/windows_build.hpp"

#include "base/text.hpp"
#include "core/registry_values.hpp"
#include "platform/env.hpp"
#include "platform/registry.hpp"

namespace velmoth {
namespace {

constexpr std::string_view kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// The value is read into 16 UTF-16 units with the NUL: a value of 16 or more characters does
// not fit and reads as no build.
constexpr std::uint32_t kBuildValueBytes = 32;

}  // namespace

std::optional<std::uint32_t> parse_build_number(std::string_view text) {
  return parse_u32_decimal(trim_white_space(text));
}

std::uint32_t windows_build() {
  if (auto env = platform::get_env("LARKSPAN_BUILD"))
    if (auto build = parse_build_number(*env)) return *build;
  if (auto text = read_reg_string(platform::kHKEY_LOCAL_MACHINE, kCurrentVersionKey, "CurrentBuildNumber",
                                  kBuildValueBytes))
    if (auto build = parse_build_number(*text)) return *build;
  return 0;
}

}  // namespace velmoth
