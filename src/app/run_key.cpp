/*
 * Turns registry status codes into the plain answers of the Run value calls. Writing and deleting
 * close the key they opened before returning, so no handle outlives a call.
 */
#include "app/run_key.hpp"

#include <vector>

#include "base/text.hpp"
#include "core/registry_values.hpp"
#include "platform/registry.hpp"
#include "platform/win_types.hpp"

namespace velmoth {
namespace {

using namespace platform;

constexpr LStatus kOk = static_cast<LStatus>(kERROR_SUCCESS);
constexpr LStatus kNotFound = static_cast<LStatus>(kERROR_FILE_NOT_FOUND);

// Registry string data is little-endian UTF-16 with its terminator counted in the size: "A"
// becomes 41 00 00 00.
std::vector<std::uint8_t> sz_bytes(std::string_view text) {
  const std::u16string wide = to_utf16(text);
  std::vector<std::uint8_t> out;
  out.reserve((wide.size() + 1) * 2);
  for (char16_t c : wide) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

}  // namespace

std::optional<std::string> read_run_value(std::string_view name) {
  return read_reg_string(kHKEY_CURRENT_USER, kRunKey, name);
}

bool run_value_exists(std::string_view name) { return read_run_value(name).has_value(); }

bool write_run_value(std::string_view name, std::string_view exe_path) {
  Hkey key = 0;
  if (reg_create_key(kHKEY_CURRENT_USER, kRunKey, kKEY_SET_VALUE, &key) != kOk) return false;
  // Without the quotes, a path holding a space could be split there when the command line is run.
  const auto bytes = sz_bytes("\"" + std::string(exe_path) + "\"");
  const bool ok = reg_set_value(key, name, kREG_SZ, bytes.data(), static_cast<std::uint32_t>(bytes.size())) ==
                  kERROR_SUCCESS;
  reg_close_key(key);
  return ok;
}

bool delete_run_value(std::string_view name) {
  Hkey key = 0;
  const LStatus opened = reg_open_key(kHKEY_CURRENT_USER, kRunKey, kKEY_SET_VALUE, &key);
  if (opened == kNotFound) return true;
  if (opened != kOk) return false;
  const LStatus deleted = reg_delete_value(key, name);
  reg_close_key(key);
  // Not found here means that the key exists but the value does not, which is the wanted end
  // state.
  return deleted == kOk || deleted == kNotFound;
}

}  // namespace velmoth
