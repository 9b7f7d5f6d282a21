/*
 * Reads and writes the settings record top.json. load_top_store() reads the bytes, strips
 * byte-order marks and hands the text to read_top(), which checks types and fills a TopPrefs; for
 * damaged text it asks for the file to be moved aside. save_top_prefs() sends the text built by
 * top_prefs_text() to the store. Nothing here takes top_store_lock(), so a writer must hold it
 * around load, change and save.
 */
#include "day/top_store.hpp"

#include "base/json.hpp"
#include "core/data_folder.hpp"
#include "core/notices.hpp"
#include "core/store.hpp"
#include "day/weather_readers.hpp"
#include "platform/files.hpp"

namespace velmoth::day {

namespace {

// A missing key keeps its default, while a wrong type rejects the whole file. Other keys are
// ignored, and so are gone after the next save.
std::expected<TopPrefs, std::string> read_top(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& root = *parsed;
  if (!root.is_object()) return std::unexpected(std::string("the file is not a JSON object"));
  TopPrefs prefs;
  if (const auto city = root.find("city"); city != root.end()) {
    if (!city->is_string()) return std::unexpected(std::string("\"city\" is not a string"));
    prefs.city = city->get<std::string>();
  }
  if (const auto ics = root.find("ics"); ics != root.end()) {
    if (!ics->is_array()) return std::unexpected(std::string("\"ics\" is not an array"));
    for (const auto& link : *ics) {
      if (!link.is_string())
        return std::unexpected(std::string("\"ics\" holds a value that is not a string"));
      prefs.ics.push_back(link.get<std::string>());
    }
  }
  // null means no units, matching what top_prefs_text() writes; a null city, by contrast, is an
  // error.
  if (const auto units = root.find("units"); units != root.end() && !units->is_null()) {
    if (!units->is_string()) return std::unexpected(std::string("\"units\" is not a string"));
    prefs.units = units->get<std::string>();
  }
  if (const auto place = root.find("place"); place != root.end()) {
    auto read = read_place(*place);
    if (!read) return std::unexpected(std::move(read.error()));
    prefs.place = std::move(*read);
  }
  return prefs;
}

// Goes through the JSON writer so that quotes and backslashes in the text come out escaped.
std::string quoted(const std::string& text) { return dump_json(Json(text)); }

}  // namespace

std::string top_json_path() { return data_file("top.json"); }

std::mutex& top_store_lock() {
  static std::mutex lock;
  return lock;
}

std::expected<TopPrefs, std::string> load_top_store(std::string_view path) {
  auto read = platform::read_text_file(path, kMaxTopBytes);
  if (!read) {
    if (read.error().kind == platform::FileErrorKind::NotFound) return TopPrefs{};
    return std::unexpected(read.error().message);
  }
  std::string_view text = *read;
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto prefs = read_top(text);
  if (prefs) return prefs;
  (void)move_aside(path);
  persist_notice("store_damaged", "top");
  return std::unexpected("top.json was damaged and moved aside: " + prefs.error());
}

// The error is lost here, so a writer that starts from this result would save the defaults over a
// file that merely could not be read.
TopPrefs load_top_or_default() { return load_top_store(top_json_path()).value_or(TopPrefs{}); }

std::string top_prefs_text(const TopPrefs& prefs) {
  std::string out = "{\n  \"city\": " + quoted(prefs.city) + ",\n  \"ics\": ";
  if (prefs.ics.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (std::size_t i = 0; i < prefs.ics.size(); ++i)
      out += "    " + quoted(prefs.ics[i]) + (i + 1 < prefs.ics.size() ? ",\n" : "\n");
    out += "  ]";
  }
  out += ",\n  \"units\": " + (prefs.units ? quoted(*prefs.units) : std::string("null"));
  // The comma stands before the key, so leaving place out still gives valid JSON.
  if (prefs.place) {
    out += ",\n  \"place\": {\n    \"name\": " + quoted(prefs.place->name) +
           ",\n    \"country\": " + quoted(prefs.place->country) +
           ",\n    \"latitude\": " + format_double(prefs.place->latitude) +
           ",\n    \"longitude\": " + format_double(prefs.place->longitude) + "\n  }";
  }
  out += "\n}";
  return out;
}

std::expected<void, std::string> save_top_prefs(const TopPrefs& prefs) {
  const auto saved = save_json(top_json_path(), top_prefs_text(prefs));
  if (!saved) return std::unexpected(saved.error().message);
  return {};
}

}  // namespace velmoth::day
