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
  if (reg_open_key(HKEY_CURRENT_USER, key, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  reg_close_key(opened);
  return true;
}

void delete_registry_tree(std::string_view key) { (void)reg_delete_tree(HKEY_CURRENT_USER, key); }

bool set_registry_strings(const std::vector<RegistryString>& entries) {
  for (const auto& e : entries) {
    Hkey key = 0;
    if (reg_create_key(HKEY_CURRENT_USER, e.key, KEY_WRITE, &key) != ERROR_SUCCESS) return false;
    const auto data = reg_sz_bytes(e.text);
    const LStatus set =
        reg_set_value(key, e.name, REG_SZ, data.data(), static_cast<std::uint32_t>(data.size()));
    reg_close_key(key);
    if (set != ERROR_SUCCESS) return false;
  }
  return true;
}

void set_app_reg_binary(std::string_view name, std::string_view bytes) {
  Hkey key = 0;
  if (reg_create_key(HKEY_CURRENT_USER, kAppRegKey, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  (void)reg_set_value(key, name, REG_BINARY, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      static_cast<std::uint32_t>(bytes.size()));
  reg_close_key(key);
}

std::optional<std::string> get_app_reg_binary(std::string_view name) {
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  if (reg_get_value(HKEY_CURRENT_USER, kAppRegKey, name, RRF_RT_REG_BINARY, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      size > kMaxStoredBytes)
    return std::nullopt;
  std::string bytes(size, '\0');
  if (size == 0) return bytes;
  if (reg_get_value(HKEY_CURRENT_USER, kAppRegKey, name, RRF_RT_REG_BINARY, &type,
                    reinterpret_cast<std::uint8_t*>(bytes.data()), &size) != ERROR_SUCCESS)
    return std::nullopt;
  bytes.resize(size);
  return bytes;
}

}  // namespace velmoth::shelf
