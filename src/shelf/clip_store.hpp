// The clipboard history on disk: the folder `clipboard` beside config.json holding `index.bin`
// (the entries, newest first, as compact JSON) and two files per picture entry, `<id>.bin` (its
// 8-bit RGB PNG) and `<id>.t.bin` (a thumbnail of at most 72 px a side). Every file is the data
// protection's sealed form of its content, with nothing around it, so only the same account on
// the same machine reads it back.
//
// Threads: any. clip_history_lock() orders every load-change-save of `index.bin`; reading one
// entry file needs no lock. Nothing here holds the lock while the system clipboard is open.
//
// Damage: an index that does not unprotect or does not read by the rules below moves the whole
// folder to `clipboard.bad` (replacing an older one) with the log line "clipboard history:
// damaged, started fresh", and the history starts empty. No notice is raised.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shelf/clip_formats.hpp"
#include "shelf/clip_index.hpp"

namespace velmoth::shelf {

// Limits of the history after every addition (pinned entries are never removed for them).
inline constexpr std::size_t kClipMaxEntries = 100;
inline constexpr std::uint64_t kClipMaxBytes = 20'971'520;

// The folder `clipboard` beside config.json (computed; nothing is created), and `clipboard.bad`.
std::string clipboard_dir();
std::string clipboard_bad_dir();

// The process-wide lock of the index, and the counter of captures since the start.
std::mutex& clip_history_lock();
std::atomic<std::uint64_t>& clip_id_counter();

// 1 to 39 characters, each '-', a digit or a hex letter of either case. An id that fails forms
// no file name anywhere.
bool is_valid_clip_id(std::string_view id);

// The entries of `dir`'s index. A missing or unreadable index is an empty list, silently; a
// damaged one is moved aside (above) and gives an empty list. Never fails.
std::vector<ClipEntry> load_clip_index(std::string_view dir);
// Seals and saves the index through `index.bin.tmp`; the error's text on failure, when the old
// index is left as it was.
std::optional<std::string> save_clip_index(std::string_view dir, const std::vector<ClipEntry>& entries);

// The unsealed `<id>.bin` (or `<id>.t.bin` with `thumbnail`); none for an invalid id, a missing
// or unreadable file, or one that does not unprotect.
std::optional<std::string> clip_entry_read(std::string_view dir, std::string_view id, bool thumbnail);
// Seals `bytes` and saves them as `name` in `dir`; the error's text on failure.
std::optional<std::string> clip_entry_write(std::string_view dir, std::string_view name,
                                            std::string_view bytes);
// Deletes `<id>.bin` and `<id>.t.bin` of each valid id; failures are ignored.
void clip_entries_delete(std::string_view dir, const std::vector<std::string>& ids);

// One capture handed to the store: its time and id were taken when the clipboard was read.
struct ClipCapture {
  EntryKind kind = EntryKind::text;
  std::int64_t added = 0;
  std::string id;
  std::string text;  // text captures
  std::string png;   // picture captures: 8-bit RGB PNG
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
};

// Stores a capture in `dir` under clip_history_lock: nothing when `history_on` answers false
// there. A repeat (same kind, hash and size) moves the earlier entry to the front with the new
// time and keeps its files; then unpinned entries from the end go while the list is over the
// limits. The index is saved before any file of a dropped entry is deleted; when the save (or
// writing the folder or a picture file) fails, the capture's own files are removed, the old
// index and its files stay, and "clipboard history: could not save" is logged.
void add_clip_entry(std::string_view dir, const ClipCapture& capture,
                    const std::function<bool()>& history_on);

}  // namespace velmoth::shelf
