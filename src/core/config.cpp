#include "core/config.hpp"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/data_folder.hpp"
#include "core/log.hpp"
#include "core/notices.hpp"
#include "core/store.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace velmoth {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr int kReadAttempts = 3;
constexpr auto kReadWait = std::chrono::milliseconds(200);

std::string pretty(const Json& v) { return dump_json(v, 2); }

std::string good_path_of(std::string_view path) {
  return platform::join_path(platform::parent_path(path), "config.good.json");
}

void store_notice(std::string_view path, Notice notice) {
  write_notice_file(platform::parent_path(path), notice);
}

// The good copy, when it holds a JSON object.
std::optional<Json> read_good_copy(std::string_view path) {
  auto text = platform::read_text_file(good_path_of(path), kMaxStoreBytes);
  if (!text) return std::nullopt;
  auto obj = parse_json_object(*text);
  if (!obj) return std::nullopt;
  return std::move(*obj);
}

// The file as it is now, when it is a usable object (checked under the lock before a repair:
// another thread may have mended it since our caller read it).
std::optional<Json> current_object(std::string_view path) {
  auto text = platform::read_text_file(path, kMaxStoreBytes);
  if (!text) return std::nullopt;
  auto obj = parse_json_object(*text);
  if (!obj) return std::nullopt;
  return std::move(*obj);
}

// A copy moved aside earlier ("config.json.<ms>.bad") lies beside the missing file.
bool moved_aside_copy_exists(std::string_view path) {
  const std::string name = platform::file_name(path);
  auto entries = platform::list_folder(platform::parent_path(path));
  if (!entries) return false;
  for (const auto& e : *entries)
    if (e.name.starts_with(name) && e.name.ends_with(".bad")) return true;
  return false;
}

// config.json is missing while a moved-aside copy lies beside it: a repair that moved the
// damaged file stopped before writing the good copy back. Finish it from the good copy.
std::optional<Json> rebuild_missing_config(std::string_view path) {
  if (platform::parent_path(path).empty() || !moved_aside_copy_exists(path)) return std::nullopt;
  auto lock = lock_config();
  if (platform::path_exists(path)) return current_object(path);
  auto good = read_good_copy(path);
  if (!good) return std::nullopt;
  if (save_json(path, pretty(*good))) log_line("config: missing, rebuilt from the last good layout");
  return good;
}

}  // namespace

std::unique_lock<std::recursive_mutex> lock_config() {
  static std::recursive_mutex m;
  return std::unique_lock(m);
}

std::expected<Json, std::string> parse_json_object(std::string_view text) {
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  auto v = parse_json(text, kConfigLimits);
  if (!v) return std::unexpected(v.error());
  if (!v->is_object()) return std::unexpected(std::string("the configuration is not a JSON object"));
  return std::move(*v);
}

void merge_config(Json& base, const Json& patch) {
  if (!base.is_object()) base = Json::object();
  if (!patch.is_object()) return;
  // The members as a list with a position per key, so that each patch key costs a constant
  // time however many keys the base holds.
  std::vector<std::pair<std::string, Json>> members;
  members.reserve(base.size() + patch.size());
  std::unordered_map<std::string, std::size_t> at;
  for (auto& [key, value] : *base.get_ptr<Json::object_t*>()) {
    at.emplace(key, members.size());
    members.emplace_back(key, std::move(value));
  }
  for (const auto& [key, value] : patch.items()) {
    auto found = at.find(key);
    if (!value.is_null()) {
      if (found != at.end())
        members[found->second].second = value;
      else {
        at.emplace(key, members.size());
        members.emplace_back(key, value);
      }
      continue;
    }
    if (found == at.end()) continue;
    // Swap-remove: the last key moves into the removed key's place.
    const std::size_t hole = found->second;
    at.erase(found);
    if (hole + 1 != members.size()) {
      members[hole] = std::move(members.back());
      at[members[hole].first] = hole;
    }
    members.pop_back();
  }
  base = json_object_of(std::move(members));
}

std::optional<Json> restore_good_config(std::string_view path) {
  const std::string folder = platform::parent_path(path);
  if (folder.empty()) return std::nullopt;
  auto lock = lock_config();
  if (auto mended = current_object(path)) return mended;
  const bool was_folder = platform::is_folder(path);
  (void)move_aside(path);
  std::optional<Json> good = read_good_copy(path);
  std::string_view outcome;
  if (good) {
    (void)save_json(path, pretty(*good));
    store_notice(path, make_notice("config_damaged", NoticeCause::bug,
                                   was_folder ? kConfigFolderRestoredLine : kConfigRestoredLine,
                                   NoticeFix{NoticeFixKind::folder, {}}));
    outcome = "restored the last good layout";
  } else {
    store_notice(path, make_notice("config_damaged", NoticeCause::bug,
                                   was_folder ? kConfigFolderFreshLine : kConfigFreshLine,
                                   NoticeFix{NoticeFixKind::folder, {}}));
    outcome = "started fresh";
  }
  log_line(fmt::format("config: {}, copy kept, {}", was_folder ? "a folder in the file's place" : "damaged",
                       outcome));
  return good;
}

ConfigRead read_config() {
  const std::string path = config_path();
  std::string last_failure;
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    auto text = platform::read_text_file(path, kMaxStoreBytes);
    if (text) {
      auto obj = parse_json_object(*text);
      if (obj) return std::optional<Json>(std::move(*obj));
      return restore_good_config(path);
    }
    if (text.error().kind == platform::FileErrorKind::NotFound) return rebuild_missing_config(path);
    // Bytes that are not UTF-8, a file too large, or no file at all in its place (a folder, a
    // pipe, a device, a link) are damage, not a lock: waiting will not mend them.
    if (platform::is_damage(text.error().kind)) return restore_good_config(path);
    last_failure = text.error().message;
    std::this_thread::sleep_for(kReadWait);
  }
  store_notice(path, make_notice("config_locked", NoticeCause::windows, kConfigLockedLine,
                                 NoticeFix{NoticeFixKind::folder, {}}));
  return std::unexpected(last_failure);
}

std::expected<Json, std::string> read_prefs_config(std::string_view path) {
  auto text = platform::read_text_file(path, kMaxStoreBytes);
  if (text) {
    if (auto obj = parse_json_object(*text)) return std::move(*obj);
    if (auto restored = restore_good_config(path)) return std::move(*restored);
    return std::unexpected(std::string(kConfigDamagedText));
  }
  if (text.error().kind == platform::FileErrorKind::NotFound) {
    if (auto rebuilt = rebuild_missing_config(path)) return std::move(*rebuilt);
    if (moved_aside_copy_exists(path)) return std::unexpected(std::string(kConfigMovedAsideText));
    return Json::object();
  }
  if (platform::is_damage(text.error().kind)) {
    // Not UTF-8, too large, or not a file: damaged like any other unreadable content.
    if (auto restored = restore_good_config(path)) return std::move(*restored);
    return std::unexpected(std::string(kConfigDamagedText));
  }
  return std::unexpected(text.error().message);
}

std::expected<void, std::string> save_config_value(const Json& object) {
  const std::string path = config_path();
  const std::string bytes = pretty(object);
  // A file past the bounds would read as damaged at the next start: refused now instead.
  if (auto readable = parse_json(bytes, kConfigLimits); !readable)
    return std::unexpected("the configuration would not be readable: " + readable.error());
  auto lock = lock_config();
  if (auto saved = save_json(path, bytes); !saved) return std::unexpected(saved.error().message);
  // The bytes just written are the copy; a failure here is silent and the next save retries.
  (void)save_json(good_path_of(path), bytes);
  return {};
}

namespace {

// Adds the compact text length of `v` to `total`, stopping once it passes `limit`.
void add_text_length(const Json& v, std::size_t limit, std::size_t& total) {
  if (total > limit) return;
  switch (v.type()) {
    case Json::value_t::string: total += v.get_ref<const std::string&>().size() + 2; break;
    case Json::value_t::array:
      total += 1 + v.size();
      for (const auto& item : v) {
        add_text_length(item, limit, total);
        if (total > limit) return;
      }
      break;
    case Json::value_t::object:
      total += 1 + v.size();
      for (const auto& [key, item] : v.items()) {
        total += key.size() + 3;
        add_text_length(item, limit, total);
        if (total > limit) return;
      }
      break;
    case Json::value_t::boolean: total += 4; break;
    default: total += 1; break;
  }
}

}  // namespace

std::optional<std::string> patch_too_large(const Json& patch) {
  if (!patch.is_object()) return std::nullopt;
  const std::size_t limit = kConfigLimits.max_bytes;
  std::size_t total = 2;
  for (const auto& [key, value] : patch.items()) {
    if (value.is_null()) continue;
    total += key.size() + 4;
    add_text_length(value, limit, total);
    if (total > limit)
      return "the configuration would not be readable: a text longer than " + std::to_string(limit) +
             " bytes";
  }
  return std::nullopt;
}

std::array<std::string, 3> config_field(const Json& config) {
  std::array<std::string, 3> keys{"Ctrl+Alt+B", "Ctrl+Alt+N", "Ctrl+Alt+Space"};
  constexpr std::array<const char*, 3> rows{"bar", "top", "search"};
  if (!config.is_object()) return keys;
  auto hk = config.find("hotkeys");
  if (hk == config.end() || !hk->is_object()) return keys;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto it = hk->find(rows[i]);
    if (it != hk->end() && it->is_string()) keys[i] = it->get<std::string>();
  }
  return keys;
}

std::expected<Json, std::string> load_config_command() {
  auto r = read_config();
  if (!r) return std::unexpected(std::move(r.error()));
  if (!*r) return Json(nullptr);
  return std::move(**r);
}

std::expected<Json, std::string> save_config_command(const EventOutlet& events, const std::string& label,
                                                     const Json& cfg, const std::optional<Json>& full) {
  if (auto refused = patch_too_large(cfg)) return std::unexpected(std::move(*refused));
  // Read, merge and write as one step, so that no other writer's change falls between.
  auto lock = lock_config();
  const std::string path = config_path();
  auto fallback = [&] { return full ? *full : Json::object(); };
  Json base;
  auto text = platform::read_text_file(path, kMaxStoreBytes);
  if (text) {
    if (auto obj = parse_json_object(*text))
      base = std::move(*obj);
    else if (auto restored = restore_good_config(path))
      base = std::move(*restored);
    else
      base = fallback();
  } else if (text.error().kind == platform::FileErrorKind::NotFound) {
    // The page's whole state wins over an older good copy; without it, finish a repair.
    if (full)
      base = *full;
    else if (auto rebuilt = rebuild_missing_config(path))
      base = std::move(*rebuilt);
    else
      base = Json::object();
  } else if (platform::is_damage(text.error().kind)) {
    if (auto restored = restore_good_config(path))
      base = std::move(*restored);
    else
      base = fallback();
  } else {
    return std::unexpected(text.error().message);
  }
  merge_config(base, cfg);
  if (auto saved = save_config_value(base); !saved) return std::unexpected(std::move(saved.error()));
  // The other dock windows take the new configuration: further monitors first, then "bar".
  std::vector<std::string> targets;
  const std::vector<std::string> labels = events.labels();
  for (const auto& l : labels)
    if (l.starts_with("bar-") && l != label) targets.push_back(l);
  for (const auto& l : labels)
    if (l == "bar" && l != label) targets.push_back(l);
  for (const auto& t : targets) events.emit_to(t, "config", base);
  return Json(nullptr);
}

}  // namespace velmoth
