// top.json: the vask's own settings in the data folder (calendar links, weather city, its place
// and the units). No cache: every reader loads the file anew, every writer loads, changes its
// own fields and saves the whole record, holding top_store_lock() from its load to its save so
// that two writers never lose each other's change.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth::day {

struct Place {
  std::string name;
  std::string country;
  double latitude = 0;
  double longitude = 0;
  bool operator==(const Place&) const = default;
};

struct TopPrefs {
  std::string city;
  std::vector<std::string> ics;
  std::optional<std::string> units;  // "metric", "imperial", or whatever was there
  std::optional<Place> place;
  bool operator==(const TopPrefs&) const = default;
};

// A larger file is not read (it is damaged).
inline constexpr std::size_t kMaxTopBytes = 1u << 20;

// The data folder's top.json.
std::string top_json_path();

// The record at `path`, one read: a missing file gives the defaults; a file that cannot be read
// answers the system's description (the file stays); damage (not the object above, a repeated
// key, text after it) moves the file aside, leaves the notice store_damaged/top and answers
// "top.json was damaged and moved aside: " and the reader's description. Leading byte-order
// marks are skipped.
std::expected<TopPrefs, std::string> load_top_store(std::string_view path);

// load_top_store of top_json_path(), the defaults on any error.
TopPrefs load_top_or_default();

// Saves the record to top_json_path() atomically: two-space indentation, keys city, ics,
// units (null when none), place (left out when none), floats in their shortest form.
std::expected<void, std::string> save_top_prefs(const TopPrefs& prefs);
// The bytes save_top_prefs writes.
std::string top_prefs_text(const TopPrefs& prefs);

// Held by every writer from its load to its save.
std::mutex& top_store_lock();

}  // namespace velmoth::day
