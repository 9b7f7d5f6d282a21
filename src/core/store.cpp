#include "core/store.hpp"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "base/clock.hpp"
#include "core/data_folder.hpp"
#include "core/log.hpp"
#include "platform/paths.hpp"

namespace velmoth {
namespace {

using platform::FileErrorKind;

constexpr int kReadRetries = 8;
constexpr auto kRetryPause = std::chrono::milliseconds(50);
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Damaged files whose move to ".bad" failed at read time; the next save of each moves it.
std::mutex g_damaged_mutex;
std::vector<std::string> g_damaged;

bool is_listed(std::string_view path) {
  std::lock_guard lock(g_damaged_mutex);
  for (const auto& p : g_damaged)
    if (platform::same_path(p, path)) return true;
  return false;
}

void list_damaged(std::string_view path) {
  std::lock_guard lock(g_damaged_mutex);
  for (const auto& p : g_damaged)
    if (platform::same_path(p, path)) return;
  g_damaged.emplace_back(path);
}

std::string bad_name(std::string_view path) { return std::string(path) + ".bad"; }
std::string tmp_name(std::string_view path) { return std::string(path) + ".tmp"; }

}  // namespace

JsonCheck json_check(std::function<bool(const Json&)> accept, std::size_t max_bytes) {
  return [accept = std::move(accept), max_bytes](std::string_view text) -> std::optional<Json> {
    if (text.size() > max_bytes) return std::nullopt;
    auto value = parse_json_strict(text);
    if (!value || (accept && !accept(*value))) return std::nullopt;
    return std::move(*value);
  };
}

namespace {

Json load_store(std::string_view name, const JsonCheck& check, Json fallback,
                const std::function<void()>& on_damaged, bool keep_older_copy) {
  const std::string path = data_file(name);
  (void)platform::delete_file(tmp_name(path));  // left by an interrupted save

  std::optional<std::string> text;
  for (int attempt = 0;; ++attempt) {
    auto read = platform::read_text_file(path, kMaxStoreBytes);
    if (read) {
      text = std::move(*read);
      break;
    }
    if (read.error().kind == FileErrorKind::NotFound) return fallback;  // a new store
    // Not UTF-8, too large, or no file at all (a folder, a pipe, a link): waiting mends none.
    if (platform::is_damage(read.error().kind) || attempt == kReadRetries) break;
    std::this_thread::sleep_for(kRetryPause);  // held open by a writer or scanner: try again
  }

  if (text) {
    std::string_view rest = *text;
    while (rest.starts_with(kBom)) rest.remove_prefix(kBom.size());
    if (!rest.empty()) {
      static const JsonCheck any_json = json_check(nullptr);
      if (auto value = (check ? check : any_json)(rest); value) return std::move(*value);
    }
  }

  // Damaged: keep a copy, never delete it.
  std::string outcome = "copy kept as .bad";
  if (keep_older_copy && platform::path_exists(bad_name(path))) {
    if (auto aside = move_aside(path)) {
      outcome = "copy kept as " + platform::file_name(*aside);
    } else {
      list_damaged(path);
      outcome = "left in place: the next save moves it to .bad first";
    }
  } else if (!platform::move_file_replace(path, bad_name(path))) {
    list_damaged(path);
    outcome = "left in place: the next save moves it to .bad first";
  }
  log_line(fmt::format("{}: damaged or unreadable, {}, started fresh", platform::file_name(path), outcome));
  if (on_damaged) on_damaged();
  return fallback;
}

}  // namespace

Json load_json(std::string_view name, const JsonCheck& check, Json fallback,
               const std::function<void()>& on_damaged) {
  return load_store(name, check, std::move(fallback), on_damaged, false);
}

Json load_json_keeping_copies(std::string_view name, const JsonCheck& check, Json fallback,
                              const std::function<void()>& on_damaged) {
  return load_store(name, check, std::move(fallback), on_damaged, true);
}

std::expected<void, platform::FileError> save_json(std::string_view path, std::string_view bytes) {
  std::string parent = platform::parent_path(path);
  if (auto made = platform::create_directories(parent.empty() ? "." : parent); !made) return made;

  const bool listed = is_listed(path);
  bool moved = false;
  if (listed) {
    auto r = platform::move_file_replace(path, bad_name(path));
    if (r) {
      moved = true;
    } else if (r.error().kind != FileErrorKind::NotFound) {
      return r;  // still held: nothing written, the file stays listed
    }
  }

  // A stale temporary file, or a link planted at its name, is removed (the link itself, never
  // what it leads to) and the new one made where nothing is: the bytes never leave the folder.
  const std::string tmp = tmp_name(path);
  (void)platform::delete_file(tmp);
  auto result = platform::write_new_file(tmp, bytes);  // a failed write leaves the .tmp for load_json
  if (result) {
    result = platform::move_file_replace(tmp, path);
    if (!result) (void)platform::delete_file(tmp);
  }
  if (result) {
    if (listed) forget_damaged(path);
    return {};
  }
  if (moved)
    (void)platform::move_file_replace(bad_name(path), path);  // the damaged file returns, still listed
  return result;
}

std::optional<std::string> move_aside(std::string_view path) { return move_aside_at(path, now_ms()); }

std::optional<std::string> move_aside_at(std::string_view path, std::uint64_t ms) {
  const std::string name = platform::file_name(path);
  if (name.empty()) return std::nullopt;
  const std::string folder = platform::parent_path(path);
  for (int i = 0; i < 100; ++i) {
    const std::string candidate = platform::join_path(
        folder, i == 0 ? fmt::format("{}.{}.bad", name, ms) : fmt::format("{}.{}-{}.bad", name, ms, i));
    if (platform::path_exists(candidate)) continue;
    if (platform::move_file(path, candidate)) return candidate;  // never over a copy made meanwhile
  }
  return std::nullopt;
}

void forget_damaged(std::string_view path) {
  std::lock_guard lock(g_damaged_mutex);
  std::erase_if(g_damaged, [&](const std::string& p) { return platform::same_path(p, path); });
}

std::vector<std::string> damaged_files() {
  std::lock_guard lock(g_damaged_mutex);
  return g_damaged;
}

std::expected<void, platform::FileError> remove_dir_tree(std::string_view path) {
  return platform::remove_tree(path);
}

}  // namespace velmoth
