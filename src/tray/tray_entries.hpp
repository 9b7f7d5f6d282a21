// The tray entry table: every icon other programs put into the notification area through the
// program's tray host, in the order they came, with the caches that go with it (icon pictures,
// owner names, the list last sent). Process-wide; each part behind its own lock, taken in the
// order table, then icon cache / owner cache / last list (the last-list lock is never held
// while taking the table lock).
//
// Entries are capped: at most kTrayEntriesPerProcess per owning process and kTrayEntriesTotal
// in all. A program past its share gets no further entries (its records still reach Explorer),
// so one program that adds icons without end cannot crowd the others out or grow the table
// without bound.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/png.hpp"
#include "platform/shell_image.hpp"
#include "platform/win_types.hpp"
#include "tray/tray_record.hpp"

namespace velmoth {

inline constexpr std::size_t kTrayEntriesPerProcess = 64;
inline constexpr std::size_t kTrayEntriesTotal = 512;

struct TrayEntry {
  std::string tip;
  platform::Hicon icon = 0;  // the program's own copy, destroyed with the entry
  std::uint32_t hwnd = 0;    // owner window as sent (32 bits; sign-extended when used)
  std::uint32_t uid = 0;
  std::uint32_t callback = 0;
  std::uint32_t icon_handle = 0;
  std::uint32_t icon_key = 0;
  std::uint32_t state = 0;
  std::uint32_t version = 0;
  std::optional<TrayGuid> guid;
  bool attn = false;
  std::uint32_t process_id = 0;  // the owner window's process when the entry was made (caps)
};

// A 32-bit window value from a record as a window handle (sign-extended).
platform::Hwnd tray_hwnd(std::uint32_t value);

// The key that names an entry to the pages: the GUID's 16 bytes as lower-case hex in record
// order, else the window in lower-case hex, ":", and the uid in decimal ("1a03f2:1").
std::string tray_key(const std::optional<TrayGuid>& guid, std::uint32_t hwnd, std::uint32_t uid);
std::string tray_key(const TrayEntry& e);
// The entry's picture value: icon_key, or icon_handle when no key was made.
std::uint32_t tray_icon_value(const TrayEntry& e);

// The key of a rendered icon: the low 32 bits of SipHash-1-3 (keys 0) over the PNG's length (8
// bytes, little-endian) and its bytes, with bit 0 set so that a key is never 0.
std::uint32_t icon_key_of(std::span<const std::uint8_t> png);

// The entry a record names: by GUID when it has one; else the entry without GUID with its
// window and uid; when none matched, a record without GUID that is not NIM_ADD takes any entry
// with its window and uid. Index into `table`, none when there is none.
std::optional<std::size_t> find_tray_entry(const std::vector<TrayEntry>& table, const TrayRecord& r);

// Applies a record to an entry (window and uid always, the rest by its flags); `icon_copy` and
// `icon_key` are the picture's copy and key for NIF_ICON (the previous copy is destroyed).
void apply_icon_data(TrayEntry& e, const TrayRecord& r, platform::Hicon icon_copy, std::uint32_t icon_key);

// The names of a program that owns entries.
struct TrayOwner {
  std::string exe;
  std::string name;
};

struct TrayState {
  std::mutex table_mutex;
  std::vector<TrayEntry> table;

  std::mutex icon_mutex;
  std::map<std::string, std::pair<std::uint32_t, PngBytes>> icon_cache;  // tray key -> (value, PNG)

  std::mutex owner_mutex;
  std::map<std::uint32_t, TrayOwner> owners;  // by hwnd

  std::mutex last_mutex;
  std::optional<Json> last_list;

  std::atomic<platform::Hwnd> window{0};
  std::atomic<bool> dirty{false};
  std::atomic<std::uint32_t> interval_ms{2000};
  std::atomic<bool> ours_found{false};
  std::atomic<platform::Hwnd> last_explorer{0};
  std::atomic<bool> thread_ended{false};
  // Once-only log lines: the two layout kinds, records from another process, and the caps.
  std::atomic<bool> logged_icon{false}, logged_appbar{false}, logged_cap{false};
};

TrayState& tray_state();
// Empties the table (destroying the icon copies), the caches and the flags. Tests; the
// program's state lives as long as the process.
void reset_tray_state();

// Puts the picture of `key` into the icon cache, removing every other picture of that key.
void cache_tray_icon(TrayState& s, const std::string& key, std::uint32_t value, PngBytes png);
// Drops cached pictures whose key no entry has any more. Caller holds the table lock.
void prune_icon_cache(TrayState& s);

// Whether the table may take a new entry of `process_id`: under both caps. Caller holds the
// table lock.
bool tray_entry_allowed(const TrayState& s, std::uint32_t process_id);

}  // namespace velmoth
