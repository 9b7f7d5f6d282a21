// The stand-in cmd.exe: only what the program asks of it, the version line.
#include <cstdint>

#include "platform/registry.hpp"
#include "platform/standin/system32.hpp"

namespace velmoth::platform::standin {
namespace {

// Gives a value as text, or an empty string when it is missing, does not fit the buffer or has
// another type; cmd_main then uses its default.
std::string registry_text(std::string_view name) {
  std::uint8_t data[256];
  std::uint32_t size = sizeof data, type = 0;
  if (reg_get_value(kHKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", name, kRRF_RT_ANY,
                    &type, data, &size) != kERROR_SUCCESS)
    return {};
  // The bytes are put together low byte first: 2A 0F 00 00 is 0xF2A, so "3882".
  if (type == kREG_DWORD && size >= 4)
    return std::to_string(static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24));
  if (type != kREG_SZ) return {};
  std::string out;
  // The text is UTF-16, two bytes a character; anything outside ASCII becomes a question mark.
  for (std::uint32_t i = 0; i + 1 < size; i += 2) {
    const char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (c == 0) break;
    out += static_cast<char>(c < 128 ? c : '?');
  }
  return out;
}

}  // namespace

int cmd_main(const std::vector<std::string>& args, std::string& out, std::string& err) {
  if (args.size() != 2 || (args[0] != "/c" && args[0] != "/C") || (args[1] != "ver" && args[1] != "VER")) {
    err = "cmd: this machine's cmd.exe answers /c ver only\r\n";
    return 1;
  }
  // With neither value in the registry the line reads 10.0.22631.0.
  std::string build = registry_text("CurrentBuildNumber");
  if (build.empty()) build = "22631";
  std::string ubr = registry_text("UBR");
  if (ubr.empty()) ubr = "0";
  out = "\r\nMicrosoft Windows [Version 10.0." + build + "." + ubr + "]\r\n";
  return 0;
}

}  // namespace velmoth::platform::standin
