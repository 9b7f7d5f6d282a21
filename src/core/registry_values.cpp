/*
 * Reads single registry values as bytes, text or a flag, each call standing alone. Bytes come
 * through an opened key; text and flags use a call that takes root, subkey and name at once and
 * checks the type itself. A failed status becomes the fallback result.
 */
#include "core/registry_values.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "platform/registry.hpp"

namespace velmoth {
namespace {

constexpr std::uint32_t kMaxValueBytes = 512;

}  // namespace

std::vector<std::uint8_t> read_hkcu_value_bytes(std::string_view subkey, std::string_view name) {
  platform::Hkey key = 0;
  if (platform::reg_open_key(platform::kHKEY_CURRENT_USER, subkey, platform::kKEY_READ, &key) != 0) return {};
  std::vector<std::uint8_t> buffer(kMaxValueBytes, 0);
  std::uint32_t size = kMaxValueBytes;
  std::uint32_t type = 0;
  // A value over 512 bytes gives a non-zero status here, so the result is empty, not cut short.
  const auto status = platform::reg_query_value(key, name, &type, buffer.data(), &size);
  platform::reg_close_key(key);
  if (status != 0) return {};
  buffer.resize(std::min(size, kMaxValueBytes));
  return buffer;
}

std::optional<std::string> read_reg_string(std::uint64_t root, std::string_view subkey, std::string_view name,
                                           std::uint32_t max_bytes) {
  using namespace platform;
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  // Without a buffer this call only asks for the size; a value that grows before the second call
  // makes that one fail.
  if (reg_get_value(root, subkey, name, kRRF_RT_REG_SZ, &type, nullptr, &size) != 0 || size > max_bytes)
    return std::nullopt;
  std::vector<std::uint8_t> data(size);
  if (reg_get_value(root, subkey, name, kRRF_RT_REG_SZ, &type, data.data(), &size) != 0) return std::nullopt;
  std::u16string wide;
  // Low byte first: 41 00 00 00 gives "A" and a NUL, which is then dropped. An odd last byte is
  // ignored.
  for (std::size_t i = 0; i + 1 < size; i += 2)
    wide.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  while (!wide.empty() && wide.back() == u'\0') wide.pop_back();
  return from_utf16_lossy(wide);
}

int personalize_flag(std::string_view name) {
  std::uint8_t data[4] = {};
  std::uint32_t size = sizeof data;
  const auto status = platform::reg_get_value(
      platform::kHKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", name,
      platform::kRRF_RT_REG_DWORD, nullptr, data, &size);
  if (status != 0) return 2;
  // The top byte is widened first, because shifting it as an int could reach the sign bit.
  const std::uint32_t value = data[0] | data[1] << 8 | data[2] << 16 | std::uint32_t{data[3]} << 24;
  return value != 0 ? 1 : 0;
}

}  // namespace velmoth
