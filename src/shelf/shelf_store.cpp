/*
 * Keeps the shelf folder and its mirror in memory in step. Writers change the disk first and the
 * index second: a record is renamed into place before index_put, and a folder is removed before
 * shelf_index_forget. Listing and totals go through shelf_indexed, which reads the disk only when
 * the index holds another folder, while shelf_item_path reads the item's record from disk. The
 * index has a mutex of its own, and no code here takes shelf_lock while holding it.
 */
#include "shelf/shelf_store.hpp"

#include <algorithm>
#include <unordered_map>

#include "base/clock.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"

namespace velmoth::shelf {
namespace {

// A record is small; the reader refuses anything larger than this.
constexpr std::size_t kMetaReadLimit = 64 * 1024;

// A variable that is set but empty counts as missing, so the answer is never an empty path.
std::string temp_folder() {
  for (const char* name : {"TMP", "TEMP"})
    if (auto v = platform::get_env(name); v && !v->empty()) return *v;
  if (auto profile = platform::get_env("USERPROFILE"); profile && !profile->empty())
    return platform::join_path(*profile, "AppData\\Local\\Temp");
  return "C:\\Windows\\Temp";
}

// The shelf in memory: the folder it was read from (none before the first load) and its items
// by id. Taken after shelf_lock by the writers that hold both.
struct Index {
  // Guards `dir` and `items` together; a load keeps it through all its file reads.
  std::mutex mutex;
  std::optional<std::string> dir;
  std::unordered_map<std::string, IndexedItem> items;
};

Index& shelf_index() {
  static Index index;
  return index;
}

// Asks the disk, so it is called only when an entry is first made; afterwards the entry's flag
// answers.
bool has_thumb(std::string_view folder) {
  return platform::path_exists(platform::join_path(folder, kThumbName));
}

// The caller holds index.mutex. A folder that cannot be listed still becomes the indexed one, with
// no items.
void load_locked(Index& index, std::string_view dir) {
  index.items.clear();
  for (auto& item : shelf_scan(dir)) {
    const bool thumb = has_thumb(item_folder(dir, item.id));
    // The id is copied out because the next statement moves `item`, and the key must not be read
    // from a moved-from record.
    std::string id = item.id;
    index.items.insert_or_assign(std::move(id), IndexedItem{std::move(item), thumb});
  }
  index.dir = std::string(dir);
}

// The indexed item folder `folder` names, if it is one: its id.
std::optional<std::string> indexed_id(const Index& index, std::string_view folder) {
  if (!index.dir) return std::nullopt;
  std::string id = platform::file_name(folder);
  // Rebuilds the path from the index's own folder and compares the text, so an item of another
  // shelf folder is turned away. A path ending in `<id>.part` passes here with `<id>.part` as its
  // id.
  if (item_folder(*index.dir, id) != folder) return std::nullopt;
  return id;
}

// The index takes `item` as the record of the item folder `folder` (kept thumbnail flag).
void index_put(std::string_view folder, const Item& item) {
  Index& index = shelf_index();
  std::lock_guard lock(index.mutex);
  const auto id = indexed_id(index, folder);
  // While an item is being created its folder is `abc.part` but its record says `abc`; the ids
  // differ, so the index does not show the item before the rename.
  if (!id || *id != item.id) return;
  // Rewriting a record does not touch the thumbnail, so a known entry keeps its flag and only a
  // new one looks on disk.
  auto it = index.items.find(*id);
  if (it != index.items.end())
    it->second.item = item;
  else
    index.items.emplace(*id, IndexedItem{item, has_thumb(folder)});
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
  // The index is updated only after the rename succeeded, so it never holds a record that the disk
  // did not take.
  auto moved = platform::move_file_replace(tmp, platform::join_path(folder, kMetaName));
  if (moved) index_put(folder, item);
  return moved;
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
    // A half-made `abc.part` may already hold a complete record with the id `abc`; comparing the
    // names keeps it out of the list.
    if (!item || item->id != entry.name) continue;
    items.push_back(std::move(*item));
  }
  // The id breaks ties between items added in the same millisecond, so the order does not depend
  // on how the folder was listed.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.added != b.added) return a.added > b.added;
    return a.id > b.id;
  });
  return items;
}

std::vector<IndexedItem> shelf_indexed(std::string_view dir) {
  std::vector<IndexedItem> items;
  {
    Index& index = shelf_index();
    std::lock_guard lock(index.mutex);
    // An index that was never loaded has no `dir`, which compares unequal to every string, so the
    // first call loads it.
    if (index.dir != dir) load_locked(index, dir);
    items.reserve(index.items.size());
    for (const auto& [id, entry] : index.items) items.push_back(entry);
  }
  // Sorts the copies after the lock is released. The map has no order of its own, and this
  // comparison must stay the same as the one in shelf_scan.
  std::sort(items.begin(), items.end(), [](const IndexedItem& a, const IndexedItem& b) {
    if (a.item.added != b.item.added) return a.item.added > b.item.added;
    return a.item.id > b.item.id;
  });
  return items;
}

// Rereads the disk even when `dir` is already the indexed folder, unlike shelf_indexed.
void shelf_index_load(std::string_view dir) {
  Index& index = shelf_index();
  std::lock_guard lock(index.mutex);
  load_locked(index, dir);
}

void shelf_index_forget(std::string_view dir, std::string_view id) {
  Index& index = shelf_index();
  std::lock_guard lock(index.mutex);
  if (index.dir == dir) index.items.erase(std::string(id));
}

// An item the index does not know yet is ignored; its flag is read from disk when index_put adds
// it.
void shelf_index_thumb(std::string_view folder) {
  Index& index = shelf_index();
  std::lock_guard lock(index.mutex);
  if (const auto id = indexed_id(index, folder))
    if (auto it = index.items.find(*id); it != index.items.end()) it->second.thumb = true;
}

std::uint64_t shelf_bytes(std::string_view dir) {
  std::uint64_t total = 0;
  // Adds without wrapping: with the total 10 below UINT64_MAX, adding 20 gives UINT64_MAX and not
  // 9, so a huge size in a record cannot make the shelf look nearly empty.
  const auto add = [&total](std::uint64_t n) { total = n > UINT64_MAX - total ? UINT64_MAX : total + n; };
  for (const auto& entry : shelf_indexed(dir)) add(entry.item.size);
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
  // The counter gives two items created in the same millisecond different numbers to build their
  // ids from.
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
  // The record goes in before the folder is renamed, so file and record appear under the final
  // name together.
  if (auto meta = shelf_write_meta(part, item); !meta) return fail(meta.error().message);
  const std::string folder = item_folder(dir, item.id);
  if (auto moved = platform::move_file(part, folder); !moved) return fail(moved.error().message);
  {
    // Under the store's lock, so that a deletion of the new item cannot fall in between.
    std::lock_guard lock(shelf_lock());
    // The folder is already visible after the move, so a deletion may have come before this lock.
    // Without the check the index would list an item that is gone.
    if (platform::path_exists(folder)) index_put(folder, item);
  }
  CreatedItem made{item, folder, platform::join_path(folder, item.name)};
  return made;
}

void shelf_delete_folder(std::string_view dir, std::string_view id) {
  if (!is_valid_shelf_id(id)) return;
  // Held over both steps, so that shelf_create_item cannot put the id back between the removal and
  // the index update.
  std::lock_guard lock(shelf_lock());
  (void)platform::remove_tree(item_folder(dir, id));
  shelf_index_forget(dir, id);
}

}  // namespace velmoth::shelf
