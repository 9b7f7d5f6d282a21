/*
 * Answers the dock's tray requests from the shared entry table. The click copies what it needs
 * under the table lock and posts to the owner window after releasing it. Pictures come from the
 * icon cache while the cached value still matches the entry, and are drawn again otherwise.
 * Listing also forgets the list last sent and marks the table dirty, which makes the host thread
 * send its event again.
 */
#include "tray/tray_commands.hpp"

#include <cmath>
#include <limits>

#include "bar/bars.hpp"
#include "core/icons.hpp"
#include "platform/message.hpp"
#include "platform/window.hpp"
#include "tray/tray_entries.hpp"
#include "tray/tray_host.hpp"
#include "tray/tray_items.hpp"

namespace velmoth {
namespace {

constexpr std::uint32_t kWM_CONTEXTMENU = 0x007B;
constexpr std::uint32_t kWM_LBUTTONDOWN = 0x0201;
constexpr std::uint32_t kWM_LBUTTONUP = 0x0202;
constexpr std::uint32_t kWM_LBUTTONDBLCLK = 0x0203;
constexpr std::uint32_t kWM_RBUTTONDOWN = 0x0204;
constexpr std::uint32_t kWM_RBUTTONUP = 0x0205;
constexpr std::uint32_t kNIN_SELECT = 0x0400;

// The messages a real mouse click would bring, in the order they are posted. An unknown button
// gives an empty list, so `tray_click` then posts nothing.
std::vector<std::uint32_t> click_messages(std::string_view button) {
  if (button == "left") return {kWM_LBUTTONDOWN, kWM_LBUTTONUP, kNIN_SELECT};
  if (button == "right") return {kWM_RBUTTONDOWN, kWM_RBUTTONUP, kWM_CONTEXTMENU};
  if (button == "double") return {kWM_LBUTTONDBLCLK, kWM_LBUTTONUP};
  return {};
}

// Page pixels times the scale, toward zero, saturated to 32 bits; NaN adds nothing.
std::int32_t scaled(double v, double scale) {
  // 10.7 at a scale of 1.5 is 16.05 and gives 16; -10.7 gives -16. The range is tested before the
  // cast because casting a NaN or an out-of-range double to an integer is undefined.
  const double p = std::trunc(v * scale);
  if (std::isnan(p)) return 0;
  if (p >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (p <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(p);
}

// Adds the scaled page offset to the window's top left corner. If the window, its scale or its
// rectangle cannot be had, the default point is returned and the click still goes out with it.
platform::Point screen_point(Bars* bars, const std::string& label, double x, double y) {
  if (bars == nullptr || !bars->shell) return {};
  const auto handle = bars->shell->native_handle(label);
  const auto scale = bars->shell->scale_factor(label);
  if (!handle || !scale) return {};
  const auto rect = platform::get_window_rect(*handle);
  if (!rect) return {};
  return {static_cast<std::int32_t>(rect->left + scaled(x, *scale)),
          static_cast<std::int32_t>(rect->top + scaled(y, *scale))};
}

}  // namespace

void install_tray_commands(CommandHandlers& h, std::shared_ptr<Bars> bars) {
  h.tray_list = [](Call&, TrayListArgs&) -> Outcome {
    TrayState& s = tray_state();
    {
      std::lock_guard lock(s.last_mutex);
      // Cleared before the table is marked dirty, so that the host's next update has no old list
      // to find unchanged.
      s.last_list.reset();
    }
    mark_tray_dirty();
    std::lock_guard lock(s.table_mutex);
    return Answer(tray_items(s));
  };
  h.tray_tip = [](Call&, TrayTipArgs& a) -> Outcome {
    TrayState& s = tray_state();
    std::lock_guard lock(s.table_mutex);
    for (const auto& e : s.table)
      if (tray_key(e) == a.key) return Answer(Json(e.tip));
    return Answer(Json(nullptr));
  };
  h.tray_icon = [](Call&, TrayIconArgs& a) -> Outcome {
    TrayState& s = tray_state();
    std::uint32_t value = 0;
    platform::Hicon draw = 0;
    {
      std::lock_guard lock(s.table_mutex);
      auto it = std::find_if(s.table.begin(), s.table.end(),
                             [&](const TrayEntry& e) { return tray_key(e) == a.key; });
      if (it == s.table.end()) return std::unexpected(std::string("no such icon"));
      value = tray_icon_value(*it);
      draw =
          it->icon != 0 ? it->icon : static_cast<platform::Hicon>(static_cast<std::int32_t>(it->icon_handle));
    }
    {
      std::lock_guard lock(s.icon_mutex);
      // A cached picture counts only while its value equals the entry's; after an icon change the
      // values differ and the picture is drawn anew.
      if (auto it = s.icon_cache.find(a.key); it != s.icon_cache.end() && it->second.first == value)
        return Answer(Bytes(it->second.second));
    }
    auto png = icon_png(draw, 32);
    if (!png) return std::unexpected(std::string("icon did not draw"));
    cache_tray_icon(s, a.key, value, *png);
    return Answer(Bytes(std::move(*png)));
  };
  h.tray_click = [bars](Call& call, TrayClickArgs& a) -> Outcome {
    auto label = calling_window(call);
    if (!label) return std::unexpected(label.error());
    TrayState& s = tray_state();
    std::uint32_t hwnd = 0, uid = 0, callback = 0, version = 0;
    {
      std::lock_guard lock(s.table_mutex);
      auto it = std::find_if(s.table.begin(), s.table.end(),
                             [&](const TrayEntry& e) { return tray_key(e) == a.key; });
      if (it == s.table.end()) return Answer(Json(nullptr));
      // A click answers the icon's call for attention, even when the entry has no callback and
      // nothing can be posted below.
      if (it->attn) {
        it->attn = false;
        mark_tray_dirty();
      }
      hwnd = it->hwnd;
      uid = it->uid;
      callback = it->callback;
      version = it->version;
    }
    if (callback == 0) return Answer(Json(nullptr));
    const platform::Point pt = screen_point(bars.get(), *label, a.x, a.y);
    // The owner's process gets the foreground right before the messages go out, so that a menu it
    // opens in response can come to the front.
    const platform::Hwnd owner = tray_hwnd(hwnd);
    (void)platform::allow_set_foreground_window(platform::get_window_thread_process_id(owner).process_id);
    for (std::uint32_t m : click_messages(a.button)) {
      // Up to version 3 the uid travels in wParam and the bare mouse message in lParam. Such
      // owners do not get the context menu and select messages, which belong to the newer
      // protocol.
      if (version <= 3) {
        if (m == kWM_CONTEXTMENU || m == kNIN_SELECT) continue;
        (void)platform::post_message(owner, callback, uid, m);
      } else {
        // The newer form packs the screen point into wParam: x = 100 and y = 50 give 0x00320064.
        // Masking keeps a negative x from spilling into y's half; -10 becomes 0xFFF6.
        const std::uint64_t wp =
            (static_cast<std::uint32_t>(pt.x) & 0xFFFF) | ((static_cast<std::uint32_t>(pt.y) & 0xFFFF) << 16);
        // The message sits in the low word and the uid's low 16 bits in the high word: uid 1 with
        // a left button press gives 0x00010201.
        const std::int64_t lp = static_cast<std::int64_t>((m & 0xFFFF) | ((uid & 0xFFFF) << 16));
        (void)platform::post_message(owner, callback, wp, lp);
      }
    }
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
