#include "core/windows_build.hpp"

#include <string>
#include <vector>

#include "base/text.hpp"
#include "platform/env.hpp"
#include "platform/registry.hpp"
#include "platform/win_types.hpp"

namespace velmoth {
namespace {

constexpr platform::LStatus kOk = static_cast<platform::LStatus>(platform::ERROR_SUCCESS);
constexpr std::string_view kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// CurrentBuildNumber as text (REG_SZ); none when it cannot be read.
std::optional<std::string> registry_build_text() {
  using namespace platform;
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  if (reg_get_value(HKEY_LOCAL_MACHINE, kCurrentVersionKey, "CurrentBuildNumber", RRF_RT_REG_SZ, &type,
                    nullptr, &size) != kOk ||
      size > 256)
    return std::nullopt;
  std::vector<std::uint8_t> data(size);
  if (reg_get_value(HKEY_LOCAL_MACHINE, kCurrentVersionKey, "CurrentBuildNumber", RRF_RT_REG_SZ, &type,
                    data.data(), &size) != kOk)
    return std::nullopt;
  std::u16string wide;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    wide.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  while (!wide.empty() && wide.back() == u'\0') wide.pop_back();
  return from_utf16_lossy(wide);
}

}  // namespace

std::optional<std::uint32_t> parse_build_number(std::string_view text) {
  return parse_u32_decimal(trim_white_space(text));
}

std::uint32_t windows_build() {
  if (auto env = platform::get_env("LARKSPAN_BUILD"))
    if (auto build = parse_build_number(*env)) return *build;
  if (auto text = registry_build_text())
    if (auto build = parse_build_number(*text)) return *build;
  return 0;
}

}  // namespace velmoth
