// Switching virtual desktops with the keyboard, as Explorer does: Ctrl+Win+Left/Right moves to
// the neighbouring desktop (none past either end), writes the new current id into Explorer's
// registry values, and cloaks the windows of the other desktops (uncloaking those of the new
// one that the switch had cloaked).
#include <algorithm>
#include <set>
#include <vector>

#include "platform/input.hpp"
#include "platform/registry.hpp"
#include "platform/standin/desk/state.hpp"

namespace velmoth::platform::desk {
namespace {

constexpr const char* kDesktopsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VirtualDesktops";
constexpr std::size_t kIdBytes = 16;

std::set<Hwnd> g_cloaked_by_switch;  // under the desk's lock

std::vector<std::uint8_t> read_ids() {
  std::vector<std::uint8_t> bytes(4096);
  std::uint32_t size = static_cast<std::uint32_t>(bytes.size()), type = 0;
  if (reg_get_value(kHKEY_CURRENT_USER, kDesktopsKey, "VirtualDesktopIDs", kRRF_RT_REG_BINARY, &type,
                    bytes.data(), &size) != kERROR_SUCCESS)
    return {};
  bytes.resize(size);
  return bytes;
}

}  // namespace

void switch_desktop(Desk& k, bool right) {
  const std::size_t count = std::max<std::size_t>(k.desktop_count, 1);
  const std::size_t next = right ? std::min(k.current_desktop + 1, count - 1)
                                 : (k.current_desktop == 0 ? 0 : k.current_desktop - 1);
  if (next == k.current_desktop) return;
  k.current_desktop = next;
  const auto ids = read_ids();
  if (ids.size() >= (next + 1) * kIdBytes) {
    Hkey key = 0;
    if (reg_open_key(kHKEY_CURRENT_USER, kDesktopsKey, kKEY_SET_VALUE, &key) == kERROR_SUCCESS) {
      (void)reg_set_value(key, "CurrentVirtualDesktop", kREG_BINARY, ids.data() + next * kIdBytes, kIdBytes);
      reg_close_key(key);
    }
  }
  for (auto& [hwnd, w] : k.windows) {
    if (!w.top_level()) continue;
    const bool here = w.desktop == next;
    if (!here && !w.cloaked) {
      w.cloaked = true;
      g_cloaked_by_switch.insert(hwnd);
      emit_window(k, kEVENT_OBJECT_CLOAKED, w);
    } else if (here && w.cloaked && g_cloaked_by_switch.erase(hwnd) == 1) {
      w.cloaked = false;
      emit_window(k, kEVENT_OBJECT_UNCLOAKED, w);
    }
  }
}

}  // namespace velmoth::platform::desk
