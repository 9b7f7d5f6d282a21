/*
 * Switches the theme by writing two registry values as a pair and telling the open windows, and
 * toggles the desktop through the shell's automation object. The theme answer is read back from
 * the registry after the writes, so it shows what is stored and not what was asked for.
 */
#include "quick/theme.hpp"

#include <cstdint>
#include <optional>

#include "core/registry_values.hpp"
#include "platform/message.hpp"
#include "platform/registry.hpp"
#include "platform/shell_dispatch.hpp"

namespace velmoth {
namespace {

constexpr std::string_view kPersonalize = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr std::string_view kApps = "AppsUseLightTheme";
constexpr std::string_view kSystem = "SystemUsesLightTheme";
constexpr int kMissing = 2;  // personalize_flag's answer for a missing or unreadable value

// RegSetKeyValueW: opens (creating) the key and writes one DWORD.
bool write_dword(std::string_view name, std::uint32_t value) {
  platform::Hkey key = 0;
  if (platform::reg_create_key(platform::kHKEY_CURRENT_USER, kPersonalize, platform::kKEY_SET_VALUE, &key) !=
      0)
    return false;
  const auto bytes = platform::reg_dword_bytes(value);
  const auto status = platform::reg_set_value(key, name, platform::kREG_DWORD, bytes.data(),
                                              static_cast<std::uint32_t>(bytes.size()));
  // Closed before the status is looked at, so a refused write releases the key as well.
  platform::reg_close_key(key);
  return status == 0;
}

bool reads_light(std::string_view name) { return personalize_flag(name) != 0; }

}  // namespace

bool theme_set(bool light) {
  const std::uint32_t d = light ? 1 : 0;
  // Read before the first write, since the old value is gone afterwards and the rollback needs it.
  const int previous = personalize_flag(kApps);
  if (write_dword(kApps, d)) {
    // Keeps the pair in step: going from 0 to light, a refused second write sets the first value
    // back to 0.
    if (!write_dword(kSystem, d))
      (void)write_dword(kApps, previous == kMissing ? 1 : static_cast<std::uint32_t>(previous));
    // The message carries the address of this text. The 200 ms limit applies to each window in
    // turn, and hung windows are given up on, so the broadcast can last longer than 200 ms in all.
    static constexpr char16_t kArea[] = u"ImmersiveColorSet";
    (void)platform::send_message_timeout(platform::kHWND_BROADCAST, platform::kWM_SETTINGCHANGE, 0,
                                         reinterpret_cast<std::int64_t>(kArea), platform::kSMTO_ABORTIFHUNG,
                                         200);
  }
  // Mixed values, one light and one dark, answer false.
  return reads_light(kApps) && reads_light(kSystem);
}

bool show_desktop_toggle() {
  auto shell = platform::create_shell_dispatch();
  if (!shell) return false;
  return platform::succeeded((*shell)->toggle_desktop());
}

}  // namespace velmoth
