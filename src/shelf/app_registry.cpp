#include "shelf/app_registry.hpp"

#include <cstdint>

#include "platform/registry.hpp"
#include "platform/win_types.hpp"

namespace velmoth::shelf {
namespace {

using namespace platform;

// A value longer than this is no path this program wrote.
constexpr std::uint32_t kMaxStoredBytes = 64 * 1024;

}  // namespace

bool registry_key_exists(std::string_view key) {
  Hkey opened = 0;
  if (reg_open_key(kHKEY_CURRENT_USER, key, kKEY_READ, &opened) != kERROR_SUCCESS) return false;
  reg_close_key(opened);
  return true;
}

void delete_registry_tree(std::string_view key) { (void)reg_delete_tree(kHKEY_CURRENT_USER, key); }

bool set_registry_strings(const std::vector<RegistryString>& entries) {
  for (const auto& e : entries) {
    Hkey key = 0;
    if (reg_create_key(kHKEY_CURRENT_USER, e.key, kKEY_WRITE, &key) != kERROR_SUCCESS) return false;
    const auto data = reg_sz_bytes(e.text);
    const LStatus set =
        reg_set_value(key, e.name, kREG_SZ, data.data(), static_cast<std::uint32_t>(data.size()));
    reg_close_key(key);
    if (set != kERROR_SUCCESS) return false;
  }
  return true;
}

void set_app_reg_binary(std::string_view name, std::string_view bytes) {
  Hkey key = 0;
  if (reg_create_key(kHKEY_CURRENT_USER, kAppRegKey, kKEY_SET_VALUE, &key) != kERROR_SUCCESS) return;
  (void)reg_set_value(key, name, kREG_BINARY, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      static_cast<std::uint32_t>(bytes.size()));
  reg_close_key(key);
}

std::optional<std::string> get_app_reg_binary(std::string_view name) {
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  if (reg_get_value(kHKEY_CURRENT_USER, kAppRegKey, name, kRRF_RT_REG_BINARY, &type, nullptr, &size) !=
          kERROR_SUCCESS ||
      size > kMaxStoredBytes)
    return std::nullopt;
  std::string bytes(size, '\0');
  if (size == 0) return bytes;
  if (reg_get_value(kHKEY_CURRENT_USER, kAppRegKey, name, kRRF_RT_REG_BINARY, &type,
                    reinterpret_cast<std::uint8_t*>(bytes.data()), &size) != kERROR_SUCCESS)
    return std::nullopt;
  bytes.resize(size);
  return bytes;
}

}  // namespace velmoth::shelf
