// The small registry routines of the entries the program leaves in Windows for the current user
// (the browser host's keys, the Explorer verb, start at sign-in), all under HKEY_CURRENT_USER,
// and the values under Software\VelMoth that record which executable path each entry was
// written for. None of them retries; each failure is a value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth::shelf {

inline constexpr std::string_view kAppRegKey = "Software\\VelMoth";

// RegOpenKeyExW with KEY_READ succeeds (the key is closed again).
bool registry_key_exists(std::string_view key);
// RegDeleteTreeW of the key; the result is ignored.
void delete_registry_tree(std::string_view key);

struct RegistryString {
  std::string key;
  std::string name;  // empty: the key's default value
  std::string text;
};
// Each entry in order: the key created (KEY_WRITE), the REG_SZ value set, the key closed. Stops
// at the first failure and answers false.
bool set_registry_strings(const std::vector<RegistryString>& entries);

// A REG_BINARY value under Software\VelMoth (the key created when missing); the result is
// ignored.
void set_app_reg_binary(std::string_view name, std::string_view bytes);
// That value's bytes; none when it is missing, of another type, unreadable or longer than 64 KiB
// (no path this program wrote).
std::optional<std::string> get_app_reg_binary(std::string_view name);

}  // namespace velmoth::shelf
