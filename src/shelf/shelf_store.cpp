#include "shelf/shelf_store.hpp"

#include <algorithm>

#include "base/clock.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"

namespace velmoth::shelf {
namespace {

// A record is small; the reader refuses anything larger than this.
constexpr std::size_t kMetaReadLimit = 64 * 1024;

std::string temp_folder() {
  for (const char* name : {"TMP", "TEMP"})
    if (auto v = platform::get_env(name); v && !v->empty()) return *v;
  if (auto profile = platform::get_env("USERPROFILE"); profile && !profile->empty())
    return platform::join_path(*profile, "AppData\\Local\\Temp");
  return "C:\\Windows\\Temp";
}

}  // namespace

std::string shelf_dir() {
  auto local = platform::get_env("LOCALAPPDATA");
  const std::string base = local && !local->empty() ? *local : temp_folder();
  return platform::join_path(platform::join_path(base, "VelMoth"), "shelf");
}

std::string item_folder(std::string_view dir, std::string_view id) { return platform::join_path(dir, id); }

std::mutex& shelf_lock() {
  static std::mutex m;
  return m;
}
std::atomic<std::uint64_t>& shelf_files_in_flight() {
  static std::atomic<std::uint64_t> n{0};
  return n;
}
std::atomic<std::uint64_t>& shelf_bytes_in_flight() {
  static std::atomic<std::uint64_t> n{0};
  return n;
}
std::atomic<std::uint64_t>& shelf_item_counter() {
  static std::atomic<std::uint64_t> n{0};
  return n;
}

platform::FileResult<void> shelf_write_meta(std::string_view folder, const Item& item) {
  const std::string tmp = platform::join_path(folder, kMetaTmpName);
  // write_file flushes the bytes to disk before it closes the file.
  if (auto written = platform::write_file(tmp, shelf_meta_text(item)); !written) return written;
  return platform::move_file_replace(tmp, platform::join_path(folder, kMetaName));
}

std::optional<Item> shelf_read_meta(std::string_view folder) {
  auto text = platform::read_file(platform::join_path(folder, kMetaName), kMetaReadLimit);
  if (!text) return std::nullopt;
  return shelf_parse_meta(*text);
}

bool is_plain_folder(const platform::FolderEntry& entry) { return entry.is_folder && !entry.is_link; }

std::vector<Item> shelf_scan(std::string_view dir) {
  std::vector<Item> items;
  auto entries = platform::list_folder(dir);
  if (!entries) return items;
  for (const auto& entry : *entries) {
    if (!is_plain_folder(entry)) continue;
    auto item = shelf_read_meta(item_folder(dir, entry.name));
    if (!item || item->id != entry.name) continue;
    items.push_back(std::move(*item));
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.added != b.added) return a.added > b.added;
    return a.id > b.id;
  });
  return items;
}

std::uint64_t shelf_bytes(std::string_view dir) {
  std::uint64_t total = 0;
  const auto add = [&total](std::uint64_t n) { total = n > UINT64_MAX - total ? UINT64_MAX : total + n; };
  for (const auto& item : shelf_scan(dir)) add(item.size);
  add(shelf_bytes_in_flight().load());
  return total;
}

std::optional<std::string> shelf_item_path(std::string_view dir, std::string_view id) {
  if (!is_valid_shelf_id(id)) return std::nullopt;
  const std::string folder = item_folder(dir, id);
  auto item = shelf_read_meta(folder);
  if (!item || !is_bare_file_name(item->name)) return std::nullopt;
  return platform::join_path(folder, item->name);
}

std::expected<CreatedItem, std::string> shelf_create_item(std::string_view dir, std::string_view source_name,
                                                          const FileWriter& write,
                                                          std::optional<std::string> from) {
  Item item;
  item.added = static_cast<std::int64_t>(now_ms());
  item.id = make_shelf_id(static_cast<std::uint64_t>(item.added), shelf_item_counter().fetch_add(1));
  item.name = shelf_safe_name(source_name);
  item.from = std::move(from);
  const std::string part = item_folder(dir, item.id + ".part");
  if (auto made = platform::create_directories(part); !made) return std::unexpected(made.error().message);
  auto fail = [&part](const std::string& why) -> std::expected<CreatedItem, std::string> {
    (void)platform::remove_tree(part);
    return std::unexpected(why);
  };
  auto size = write(platform::join_path(part, item.name));
  if (!size) return fail(size.error().message);
  item.size = *size;
  if (auto meta = shelf_write_meta(part, item); !meta) return fail(meta.error().message);
  const std::string folder = item_folder(dir, item.id);
  if (auto moved = platform::move_file(part, folder); !moved) return fail(moved.error().message);
  CreatedItem made{item, folder, platform::join_path(folder, item.name)};
  return made;
}

void shelf_delete_folder(std::string_view dir, std::string_view id) {
  if (!is_valid_shelf_id(id)) return;
  std::lock_guard lock(shelf_lock());
  (void)platform::remove_tree(item_folder(dir, id));
}

}  // namespace velmoth::shelf
