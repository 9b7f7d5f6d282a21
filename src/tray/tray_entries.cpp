/*
 * Keeps the process-wide table of tray icons and the rules for matching, updating and capping its
 * entries. A record is first matched to an entry and then applied to it by its flags; an entry's
 * key links it to its cached picture. The functions that take a table or an entry do not lock the
 * table themselves, so the caller holds its lock, while the cache functions take the icon lock
 * inside.
 */
#include "tray/tray_entries.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/siphash.hpp"

namespace velmoth {

// The signed cast in the middle repeats the top bit: on 64-bit Windows 0xFFFF0001 becomes
// 0xFFFFFFFFFFFF0001, where a direct cast would fill with zeros.
platform::Hwnd tray_hwnd(std::uint32_t value) {
  return static_cast<platform::Hwnd>(static_cast<std::int32_t>(value));
}

std::string tray_key(const std::optional<TrayGuid>& guid, std::uint32_t hwnd, std::uint32_t uid) {
  if (guid) {
    std::string out;
    for (std::uint8_t b : *guid) out += fmt::format("{:02x}", b);
    return out;
  }
  return fmt::format("{:x}:{}", hwnd, uid);
}

std::string tray_key(const TrayEntry& e) { return tray_key(e.guid, e.hwnd, e.uid); }

std::uint32_t tray_icon_value(const TrayEntry& e) { return e.icon_key != 0 ? e.icon_key : e.icon_handle; }

std::uint32_t icon_key_of(std::span<const std::uint8_t> png) {
  std::uint8_t length[8];
  const std::uint64_t n = png.size();
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(n >> (8 * i));
  SipHash13 s(0, 0);
  s.feed(length);
  s.feed(png);
  return static_cast<std::uint32_t>(s.finish()) | 1u;
}

std::optional<std::size_t> find_tray_entry(const std::vector<TrayEntry>& table, const TrayRecord& r) {
  const auto at = [&](auto pred) -> std::optional<std::size_t> {
    auto it = std::find_if(table.begin(), table.end(), pred);
    if (it == table.end()) return std::nullopt;
    return static_cast<std::size_t>(it - table.begin());
  };
  if (r.guid) return at([&](const TrayEntry& e) { return e.guid == r.guid; });
  if (auto exact = at([&](const TrayEntry& e) { return !e.guid && e.hwnd == r.hwnd && e.uid == r.uid; }))
    return exact;
  // An add that matched nothing exactly is a new icon; the looser search would merge it into a
  // GUID entry that shares its window and uid.
  if (r.message == kNIM_ADD) return std::nullopt;
  return at([&](const TrayEntry& e) { return e.hwnd == r.hwnd && e.uid == r.uid; });
}

// Takes ownership of `icon_copy` only when the record carries NIF_ICON; otherwise the caller still
// has to destroy it. With that flag and a zero copy the entry loses its picture.
void apply_icon_data(TrayEntry& e, const TrayRecord& r, platform::Hicon icon_copy, std::uint32_t icon_key) {
  e.hwnd = r.hwnd;
  e.uid = r.uid;
  // Values below 0x400 are system messages, not callbacks. They are stored as 0, which
  // `tray_click` takes as nothing to post.
  if (r.flags & kNIF_MESSAGE) e.callback = r.callback >= 0x400 ? r.callback : 0;
  if (r.flags & kNIF_ICON) {
    if (e.icon != 0) (void)platform::destroy_icon(e.icon);
    e.icon_handle = r.icon;
    e.icon = icon_copy;
    e.icon_key = icon_key;
  }
  if (r.flags & kNIF_TIP) e.tip = r.tip;
  if (r.flags & kNIF_STATE) {
    const std::uint32_t old = e.state;
    // Only the bits named by the mask change: old state 3 with state 0 and mask 1 gives 2.
    e.state = (r.state & r.state_mask) | (old & ~r.state_mask);
    // An icon that comes out of hiding asks for attention.
    if ((old & kNIS_HIDDEN) && !(e.state & kNIS_HIDDEN)) e.attn = true;
  }
  if (r.info) e.attn = true;
}

TrayState& tray_state() {
  static TrayState* s = new TrayState();  // the tray thread may outlive static destruction
  return *s;
}

void reset_tray_state() {
  TrayState& s = tray_state();
  {
    std::lock_guard lock(s.table_mutex);
    for (auto& e : s.table)
      if (e.icon != 0) (void)platform::destroy_icon(e.icon);
    s.table.clear();
    {
      // Taken inside the table lock, in the table-then-cache order the other code uses; the
      // reverse order could deadlock.
      std::lock_guard icons(s.icon_mutex);
      s.icon_cache.clear();
    }
    std::lock_guard owners(s.owner_mutex);
    s.owners.clear();
  }
  {
    std::lock_guard lock(s.last_mutex);
    s.last_list.reset();
  }
  s.dirty = false;
  s.interval_ms = 2000;
  s.ours_found = false;
  s.last_explorer = 0;
  s.thread_ended = false;
  s.logged_icon = s.logged_appbar = s.logged_cap = false;
}

void cache_tray_icon(TrayState& s, const std::string& key, std::uint32_t value, PngBytes png) {
  std::lock_guard lock(s.icon_mutex);
  s.icon_cache[key] = {value, std::move(png)};
}

void prune_icon_cache(TrayState& s) {
  std::set<std::string> keys;
  // Keys are gathered from the table as it stands, so entries must be removed before this is
  // called.
  for (const auto& e : s.table) keys.insert(tray_key(e));
  std::lock_guard lock(s.icon_mutex);
  std::erase_if(s.icon_cache, [&](const auto& kv) { return !keys.contains(kv.first); });
}

bool tray_entry_allowed(const TrayState& s, std::uint32_t process_id) {
  if (s.table.size() >= kTrayEntriesTotal) return false;
  const auto own = std::count_if(s.table.begin(), s.table.end(),
                                 [&](const TrayEntry& e) { return e.process_id == process_id; });
  // A process with 63 entries may add one more; with 64 it is refused.
  return static_cast<std::size_t>(own) < kTrayEntriesPerProcess;
}

}  // namespace velmoth
