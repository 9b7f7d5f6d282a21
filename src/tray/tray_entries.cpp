#include "tray/tray_entries.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <set>

namespace velmoth {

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

namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();  // one compression round
    v0 ^= m;
  }
};

// SipHash over a stream fed in pieces (the length prefix and the picture).
class SipStream {
 public:
  SipStream(std::uint64_t k0, std::uint64_t k1)
      : s_{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
           k1 ^ 0x7465646279746573ULL} {}
  void feed(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
      tail_ |= static_cast<std::uint64_t>(b) << (8 * (length_ % 8));
      ++length_;
      if (length_ % 8 == 0) {
        s_.absorb(tail_);
        tail_ = 0;
      }
    }
  }
  std::uint64_t finish() {
    s_.absorb(tail_ | (static_cast<std::uint64_t>(length_ & 0xff) << 56));
    s_.v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) s_.round();  // three finalisation rounds
    return s_.v0 ^ s_.v1 ^ s_.v2 ^ s_.v3;
  }

 private:
  SipState s_;
  std::uint64_t tail_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0, std::uint64_t k1) {
  SipStream s(k0, k1);
  s.feed(bytes);
  return s.finish();
}

std::uint32_t icon_key_of(std::span<const std::uint8_t> png) {
  std::uint8_t length[8];
  const std::uint64_t n = png.size();
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(n >> (8 * i));
  SipStream s(0, 0);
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
  if (r.message == NIM_ADD) return std::nullopt;
  return at([&](const TrayEntry& e) { return e.hwnd == r.hwnd && e.uid == r.uid; });
}

void apply_icon_data(TrayEntry& e, const TrayRecord& r, platform::Hicon icon_copy, std::uint32_t icon_key) {
  e.hwnd = r.hwnd;
  e.uid = r.uid;
  if (r.flags & NIF_MESSAGE) e.callback = r.callback >= 0x400 ? r.callback : 0;
  if (r.flags & NIF_ICON) {
    if (e.icon != 0) (void)platform::destroy_icon(e.icon);
    e.icon_handle = r.icon;
    e.icon = icon_copy;
    e.icon_key = icon_key;
  }
  if (r.flags & NIF_TIP) e.tip = r.tip;
  if (r.flags & NIF_STATE) {
    const std::uint32_t old = e.state;
    e.state = (r.state & r.state_mask) | (old & ~r.state_mask);
    if ((old & NIS_HIDDEN) && !(e.state & NIS_HIDDEN)) e.attn = true;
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
  for (const auto& e : s.table) keys.insert(tray_key(e));
  std::lock_guard lock(s.icon_mutex);
  std::erase_if(s.icon_cache, [&](const auto& kv) { return !keys.contains(kv.first); });
}

bool tray_entry_allowed(const TrayState& s, std::uint32_t process_id) {
  if (s.table.size() >= kTrayEntriesTotal) return false;
  const auto own = std::count_if(s.table.begin(), s.table.end(),
                                 [&](const TrayEntry& e) { return e.process_id == process_id; });
  return static_cast<std::size_t>(own) < kTrayEntriesPerProcess;
}

}  // namespace velmoth
