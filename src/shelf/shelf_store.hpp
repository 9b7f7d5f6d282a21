// The shelf on disk: the shelf folder (`shelf` in VelMoth of the local application data), one
// folder per item named by its id (`<id>.part` while it is written) holding the held file,
// `.meta.json` and perhaps `.thumb.png`; the process-wide lock and counters every writer
// shares; listing, the bytes held, and creating an item.
//
// Threads: any. `shelf_lock()` serialises rewrites of records and deletions of item folders;
// creating an item and listing do not take it (the renames make both appear whole).
//
// The store also keeps the shelf in memory (the index), so that listing it costs no file work:
// the index of a folder is read from disk once (shelf_index_load, or the first shelf_indexed
// of that folder), then every writer here updates it after its change on disk. Changes made to
// the folder by anything but these writers are not seen until the next load.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "shelf/shelf_record.hpp"

namespace velmoth::shelf {

// %LOCALAPPDATA%\VelMoth\shelf, or the system's temporary folder's VelMoth\shelf when
// LOCALAPPDATA is not set. Creates nothing.
std::string shelf_dir();

// The item folder of `id` in `dir`, and the names inside every item folder.
std::string item_folder(std::string_view dir, std::string_view id);
inline constexpr std::string_view kMetaName = ".meta.json";
inline constexpr std::string_view kMetaTmpName = ".meta.tmp";
inline constexpr std::string_view kThumbName = ".thumb.png";

// The store's only lock, and the three counters, created with the process.
std::mutex& shelf_lock();
std::atomic<std::uint64_t>& shelf_files_in_flight();
std::atomic<std::uint64_t>& shelf_bytes_in_flight();
std::atomic<std::uint64_t>& shelf_item_counter();

// Writes the record as `.meta.json` in `folder` through `.meta.tmp`, which is flushed to disk
// before it is renamed over the record, so a power cut leaves the old record or the new one,
// never an empty file. The error of the failing step otherwise. When `folder` is the item
// folder of the record's id in the indexed folder, the index takes the new record.
platform::FileResult<void> shelf_write_meta(std::string_view folder, const Item& item);

// The record of `folder`; none when `.meta.json` is missing, cannot be read, or is not a record.
std::optional<Item> shelf_read_meta(std::string_view folder);

// Every item of the shelf folder `dir`, newest first (by `added`, then by id, larger first):
// folders (not links, not files) whose record reads and whose name equals its id exactly.
// Never fails: an unlistable folder is an empty shelf, an unreadable entry is skipped.
std::vector<Item> shelf_scan(std::string_view dir);

// What the index holds of one item: its record and whether its thumbnail was there or made.
struct IndexedItem {
  Item item;
  bool thumb = false;
  bool operator==(const IndexedItem&) const = default;
};

// Every item of `dir` as shelf_scan lists it (same order), from the index; loads the index
// first when it holds another folder or none. Answers in time linear in the items, no file work.
std::vector<IndexedItem> shelf_indexed(std::string_view dir);

// Reads the index of `dir` from disk (every record, every thumbnail's presence), replacing
// what it held. Writers that change the folder meanwhile wait for it and are applied after.
void shelf_index_load(std::string_view dir);

// Writers' updates of the index (each a no-op when the index holds another folder): the item
// folder `id` of `dir` was deleted; the item folder `folder` got its thumbnail.
void shelf_index_forget(std::string_view dir, std::string_view id);
void shelf_index_thumb(std::string_view folder);

// The sizes of every listed item (hidden ones included) plus the bytes still being copied in,
// from the index.
std::uint64_t shelf_bytes(std::string_view dir);

// The held file of item `id` in `dir`: none when the id is not valid, its record cannot be
// read, or the record's name is not a bare file name (so no record can lead outside its
// folder). Does not check that the file exists.
std::optional<std::string> shelf_item_path(std::string_view dir, std::string_view id);

// Creates an item in `dir`: the id from the clock and the item counter, the folder `<id>.part`,
// `write` puts the file in it under the safe name (answering the bytes written), the record
// with `from`, then the rename to the id. On a failure after the folder was made the `.part`
// folder is removed; the error says which step failed. The index takes the new item.
struct CreatedItem {
  Item item;
  std::string folder;  // the item folder
  std::string file;    // the held file
};
using FileWriter = std::function<platform::FileResult<std::uint64_t>(const std::string& target)>;
std::expected<CreatedItem, std::string> shelf_create_item(std::string_view dir, std::string_view source_name,
                                                          const FileWriter& write,
                                                          std::optional<std::string> from = std::nullopt);

// Removes the item folder of a valid id (everything in it) under shelf_lock, and from the
// index; errors ignored.
void shelf_delete_folder(std::string_view dir, std::string_view id);

// Whether a folder entry is a real directory (not a link, not a file).
bool is_plain_folder(const platform::FolderEntry& entry);

}  // namespace velmoth::shelf
