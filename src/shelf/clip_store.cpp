/*
 * Keeps the clipboard history in a folder of sealed files and adds new captures to it. Writes pass
 * through clip_entry_write, which seals the bytes before saving; reads unseal them again.
 * add_clip_entry ties the parts together under the history lock: it loads the index, writes the
 * picture files, merges and trims the list, saves the index and only then deletes files no longer
 * needed. That order keeps the saved index from naming files that a failed step removed.
 */
#include "shelf/clip_store.hpp"

#include <algorithm>
#include <limits>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/png.hpp"
#include "core/data_folder.hpp"
#include "core/store.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "services/saved_keys.hpp"
#include "shelf/shelf_record.hpp"

namespace velmoth::shelf {
namespace {

// Pinned entries may hold far more than the limits; an index past this is not ours.
constexpr std::size_t kIndexReadLimit = std::size_t{1} << 30;
// A picture file holds at most an 8 MiB PNG, sealed.
constexpr std::size_t kEntryReadLimit = 64u << 20;

std::string entry_path(std::string_view dir, std::string_view id, bool thumbnail) {
  return platform::join_path(dir, std::string(id) + (thumbnail ? ".t.bin" : ".bin"));
}

void log_save_failure() { log_line("clipboard history: could not save"); }

}  // namespace

std::string clipboard_dir() { return data_file("clipboard"); }
std::string clipboard_bad_dir() { return data_file("clipboard.bad"); }

// Not recursive, and add_clip_entry takes it itself, so it must not be called with the lock held.
// load_clip_index and save_clip_index do not take it; their callers must hold it across the whole
// load-change-save.
std::mutex& clip_history_lock() {
  static std::mutex m;
  return m;
}
std::atomic<std::uint64_t>& clip_id_counter() {
  static std::atomic<std::uint64_t> n{0};
  return n;
}

bool is_valid_clip_id(std::string_view id) { return is_valid_shelf_id(id); }

std::vector<ClipEntry> load_clip_index(std::string_view dir) {
  auto sealed = platform::read_file(platform::join_path(dir, "index.bin"), kIndexReadLimit);
  if (!sealed) return {};
  std::optional<std::vector<ClipEntry>> entries;
  // Stays empty both when unprotecting fails and when the text does not parse, so the two cases
  // share the damage path below.
  if (auto plain = dpapi_protect(*sealed, Protect::Open)) entries = parse_clip_index(*plain);
  if (entries) return std::move(*entries);
  const std::string folder(dir);
  // The older copy is removed first to free the name for the move. Both results are ignored: the
  // caller gets an empty list either way.
  const std::string bad = folder + ".bad";
  (void)remove_dir_tree(bad);
  (void)platform::move_file(folder, bad);
  log_line("clipboard history: damaged, started fresh");
  return {};
}

std::optional<std::string> save_clip_index(std::string_view dir, const std::vector<ClipEntry>& entries) {
  return clip_entry_write(dir, "index.bin", clip_index_text(entries));
}

std::optional<std::string> clip_entry_read(std::string_view dir, std::string_view id, bool thumbnail) {
  if (!is_valid_clip_id(id)) return std::nullopt;
  auto sealed = platform::read_file(entry_path(dir, id, thumbnail), kEntryReadLimit);
  if (!sealed) return std::nullopt;
  auto plain = dpapi_protect(*sealed, Protect::Open);
  if (!plain) return std::nullopt;
  return std::move(*plain);
}

std::optional<std::string> clip_entry_write(std::string_view dir, std::string_view name,
                                            std::string_view bytes) {
  auto sealed = dpapi_protect(bytes, Protect::Seal);
  // A returned string means failure and an empty optional success, so callers read `if
  // (clip_entry_write(...))` as "if it failed". The fallback text keeps the message from being
  // blank.
  if (!sealed) return sealed.error().empty() ? std::string("could not protect") : sealed.error();
  if (auto saved = save_json(platform::join_path(dir, name), *sealed); !saved) return saved.error().message;
  return std::nullopt;
}

void clip_entries_delete(std::string_view dir, const std::vector<std::string>& ids) {
  // Both names are tried whatever the entry's kind, so callers can pass ids of texts, which have
  // no files.
  for (const auto& id : ids) {
    if (!is_valid_clip_id(id)) continue;
    (void)platform::delete_file(entry_path(dir, id, false));
    (void)platform::delete_file(entry_path(dir, id, true));
  }
}

void add_clip_entry(std::string_view dir, const ClipCapture& capture,
                    const std::function<bool()>& history_on) {
  std::lock_guard lock(clip_history_lock());
  // Asked under the lock, so a capture that was waiting while the history was switched off is not
  // stored.
  if (history_on && !history_on()) return;
  if (!platform::create_directories(dir)) return log_save_failure();
  // Loaded before any picture file is written, because a damaged index moves the whole folder away
  // and would take the new files with it.
  auto entries = load_clip_index(dir);
  // The damaged-index move may have taken the folder away.
  if (!platform::create_directories(dir)) return log_save_failure();

  const std::vector<std::string> own{capture.id};
  if (capture.kind == EntryKind::image) {
    if (clip_entry_write(dir, capture.id + ".bin", capture.png)) {
      clip_entries_delete(dir, own);
      return log_save_failure();
    }
    // The thumbnail is optional: a picture that does not decode or encode is kept without one, and
    // only a failed write abandons the capture.
    if (auto picture = decode_rgb_png(capture.png)) {
      const RgbPicture thumb = clip_thumbnail(*picture);
      const PngBytes encoded = encode_png_rgb(thumb.rgb, thumb.w, thumb.h);
      if (!encoded.empty() &&
          clip_entry_write(dir, capture.id + ".t.bin",
                           std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()))) {
        clip_entries_delete(dir, own);
        return log_save_failure();
      }
    }
  }

  std::vector<std::string> dropped;
  auto same = std::find_if(entries.begin(), entries.end(), [&](const ClipEntry& e) {
    return e.kind == capture.kind && e.hash == capture.hash && e.size == capture.size;
  });
  if (same != entries.end()) {
    // The earlier entry keeps its id, pin and files and gets only the new time. The files just
    // written under the capture's id are therefore surplus and join the dropped ones.
    ClipEntry kept = std::move(*same);
    entries.erase(same);
    kept.added = capture.added;
    entries.insert(entries.begin(), std::move(kept));
    dropped.push_back(capture.id);
  } else {
    ClipEntry e{capture.id,
                capture.kind,
                capture.added,
                false,
                capture.size,
                capture.hash,
                capture.kind == EntryKind::text ? capture.text : std::string(),
                capture.w,
                capture.h};
    entries.insert(entries.begin(), std::move(e));
  }

  auto total = [&] {
    std::uint64_t sum = 0;
    for (const auto& e : entries) sum += e.size;
    return sum;
  };
  // Pinned entries count towards both limits but are never chosen. With 100 pinned entries, a new
  // capture is the only unpinned one and is dropped itself; if all are pinned, the list stays over
  // the limit.
  while (entries.size() > kClipMaxEntries || (!entries.empty() && total() > kClipMaxBytes)) {
    auto last = std::find_if(entries.rbegin(), entries.rend(), [](const ClipEntry& e) { return !e.pinned; });
    if (last == entries.rend()) break;
    dropped.push_back(last->id);
    // A reverse iterator's base() points one element further on, so stepping once more first
    // yields the forward iterator to `last` itself.
    entries.erase(std::next(last).base());
  }

  // On failure the files of dropped entries must stay, since the old index on disk still names
  // them; only the capture's own files are removed.
  if (save_clip_index(dir, entries)) {
    clip_entries_delete(dir, own);
    return log_save_failure();
  }
  clip_entries_delete(dir, dropped);
}

}  // namespace velmoth::shelf
