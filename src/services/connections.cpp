/*
 * Keeps the record of which services are on and carries out each switch across up to three files:
 * the saved keys, connections.json and ai.json. set_connection writes them in that order and, when
 * a later write fails, tries to put the earlier ones back, so the order of its steps matters.
 * save_service_key stores the key first and then goes through set_connection with the lock already
 * taken. The readers, service_on and load_service_key, turn every failure into "off" or "no key"
 * instead of reporting it.
 */
#include "services/connections.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "base/json.hpp"
#include "core/data_folder.hpp"
#include "core/store.hpp"
#include "platform/files.hpp"
#include "services/ai_settings.hpp"
#include "services/saved_keys.hpp"

namespace velmoth {

namespace {

constexpr std::size_t kMaxConsentsBytes = 1u << 20;
// Switching one of these off never opens the key store, so a store that cannot be read does not
// stop them from being switched off.
constexpr std::array<std::string_view, 5> kLocalSignIns = {"claude", "codex", "github", "copilot", "gemini"};

bool is_local_sign_in(std::string_view id) {
  for (const auto known : kLocalSignIns)
    if (known == id) return true;
  return false;
}

// An object without "on" is valid and means that nothing is switched on. An "on" that is no
// object, or a single time that is no string, makes the whole file count as damaged; no partial
// list is returned.
std::optional<Consents> parse_consents(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto value = parse_json_strict(text);
  if (!value || !value->is_object()) return std::nullopt;
  Consents out;
  const auto on = value->find("on");
  if (on == value->end()) return out;
  if (!on->is_object()) return std::nullopt;
  for (const auto& [id, time] : on->items()) {
    if (!time.is_string()) return std::nullopt;
    out.on[id] = time.get<std::string>();
  }
  return out;
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string connections_json_path() { return data_file("connections.json"); }

std::expected<std::optional<Consents>, std::string> read_consents(std::string_view path) {
  auto read = platform::read_file(path, kMaxConsentsBytes);
  if (!read) {
    if (read.error().kind == platform::FileErrorKind::NotFound) return std::nullopt;
    // A file over the size limit falls through on purpose: it is treated like damaged text and
    // moved aside. Other read errors end the call with the file left in place, since its content
    // may still be good.
    if (read.error().kind != platform::FileErrorKind::TooLarge) return std::unexpected(read.error().message);
  }
  auto consents = read ? parse_consents(*read) : std::nullopt;
  if (!consents) {
    (void)move_aside(path);
    return std::nullopt;
  }
  return consents;
}

std::expected<void, std::string> save_consents(std::string_view path, const Consents& consents) {
  Json on = Json::object();
  for (const auto& [id, time] : consents.on) on[id] = time;
  Json file = Json::object();
  file["on"] = std::move(on);
  if (auto saved = save_json(path, dump_json(file, 2)); !saved) return std::unexpected(saved.error().message);
  return {};
}

// Both divisions round down, not toward zero, so times before 1970 keep a positive remainder. For
// -1 ns, secs is -1, frac 999'999'999, days -1 and rest 86399, which gives
// 1969-12-31T23:59:59.999999999Z.
std::string consent_time_text(std::int64_t unix_ns) {
  const std::int64_t secs = unix_ns >= 0 ? unix_ns / 1'000'000'000 : (unix_ns - 999'999'999) / 1'000'000'000;
  const std::int64_t frac = unix_ns - secs * 1'000'000'000;
  const std::int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  const std::int64_t rest = secs - days * 86400;
  // Civil date of a day count (H. Hinnant's algorithm).
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March (mp 0), which puts the leap day at the end of the counted year;
  // January and February are mp 10 and 11 and belong to the next civil year. Day 0 gives doy 306,
  // mp 10, d 1, m 1 and y 1970.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char text[160];  // room for any six 64-bit fields, so the format is never cut
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  std::string out = text;
  // 500'000'000 is written as ".500000000" and trimmed to ".5". A fraction of zero must skip this
  // block, or the trimming would leave a bare dot.
  if (frac != 0) {
    char digits[32];
    std::snprintf(digits, sizeof digits, ".%09lld", static_cast<long long>(frac));
    std::string f = digits;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out + "Z";
}

std::expected<void, std::string> set_connection(std::string_view connections_path,
                                                std::string_view secrets_path, std::string_view id, bool on) {
  auto read = read_consents(connections_path);
  if (!read) return std::unexpected(read.error());
  // Kept apart from the empty default below: none means there was no usable file, so undoing the
  // change deletes the new file instead of writing an empty one.
  const std::optional<Consents> before = *read;
  Consents consents = read->value_or(Consents{});
  std::optional<SavedKeys> keys_before;  // the keys as they were, when this call removed one
  if (on) {
    // Switching on a service that is already on replaces its time with the present one.
    consents.on[std::string(id)] = consent_time_text(now_ns());
  } else {
    consents.on.erase(std::string(id));
    if (!is_local_sign_in(id)) {
      auto keys = load_saved_keys(secrets_path);
      if (!keys) return std::unexpected(keys.error());
      SavedKeys kept = *keys;
      // The key store is rewritten only when a key was really removed, and only then is there
      // anything to put back.
      if (keys->erase(std::string(id)) > 0) {
        if (auto saved = save_saved_keys(secrets_path, *keys); !saved) return std::unexpected(saved.error());
        keys_before = std::move(kept);
      }
    }
  }
  if (auto saved = save_consents(connections_path, consents); !saved) {
    if (keys_before) (void)save_saved_keys(secrets_path, *keys_before);  // the key goes back
    return saved;
  }
  // Only these two have a switch in ai.json. The pointer from ai_switch_for is used without a test
  // here, so an id added to this condition must have a switch there too.
  if (id == "claude" || id == "codex") {
    AiSettings settings = load_ai_settings();
    *ai_switch_for(settings, id) = on;
    if (auto saved = save_ai_settings(settings); !saved) {
      // The two switch files stay in step: connections.json goes back as it was.
      if (before)
        (void)save_consents(connections_path, *before);
      else
        (void)platform::delete_file(connections_path);
      return saved;
    }
    // Reached only after both files are saved, for codex as well as for claude.
    claude_usage_wake().refresh();
  }
  return {};
}

bool service_on(std::string_view id) {
  AiSettings settings = load_ai_settings();
  if (const bool* s = ai_switch_for(settings, id)) return *s;
  auto read = read_consents(connections_json_path());
  return read && *read && (*read)->on.contains(std::string(id));
}

std::optional<std::string> load_service_key(std::string_view id) {
  // The switch is asked before the store is opened, so a key that is still saved for a
  // switched-off service is not handed out.
  if (!service_on(id)) return std::nullopt;
  auto keys = load_saved_keys(secrets_bin_path());
  if (!keys) return std::nullopt;
  const auto found = keys->find(std::string(id));
  if (found == keys->end()) return std::nullopt;
  return found->second;
}

std::expected<void, std::string> save_service_key(std::string_view id, std::string_view key) {
  // Held to the end of the call, because set_connection below relies on its caller's lock and the
  // key and the switch must change together.
  std::lock_guard lock(connections_lock());
  auto keys = load_saved_keys(secrets_bin_path());
  if (!keys) return std::unexpected(keys.error());
  (*keys)[std::string(id)] = std::string(key);
  if (auto saved = save_saved_keys(secrets_bin_path(), *keys); !saved) return saved;
  return set_connection(connections_json_path(), secrets_bin_path(), id, true);
}

}  // namespace velmoth
