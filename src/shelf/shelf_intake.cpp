/*
 * Takes outside paths onto the shelf in two stages: admission under one lock, which decides what
 * fits and books it in the in-flight counters, then copying on a separate thread, which turns each
 * admitted file into an item and takes its booking back. Drops and the signal callback both end in
 * shelf_hold_paths, while the dialog only returns the chosen paths. Whatever shelf_admit books
 * must be given back file by file, by the copy loop or, when no thread starts, by shelf_hold_paths
 * itself. The copy thread keeps a reference to the services, which must outlive it.
 */
#include "shelf/shelf_intake.hpp"

#include <fmt/format.h>

#include <atomic>
#include <mutex>

#include "base/log.hpp"
#include "base/panic.hpp"
#include "base/text.hpp"
#include "core/core_services.hpp"
#include "platform/com.hpp"
#include "platform/file_dialog.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "shelf/shelf_state.hpp"
#include "shelf/shelf_store.hpp"

namespace velmoth::shelf {
namespace {

constexpr std::string_view kFoldersNote = "Folders are not held, only files.";

// Held from reading the total to raising the counters, so a second admission starts from a total
// that can include what the first one booked.
std::mutex& admission_lock() {
  static std::mutex m;
  return m;
}

// The replaceable thread start with its lock; an empty function stands for the built-in start.
struct Starter {
  std::mutex mutex;
  CopyThreadStarter start;
};

Starter& starter() {
  static Starter s;
  return s;
}

// Counts threads, not files: a call of shelf_hold_paths adds one even when nothing was admitted.
std::atomic<std::uint64_t>& copies_running() {
  static std::atomic<std::uint64_t> n{0};
  return n;
}

std::atomic<platform::Hwnd>& top_window_cell() {
  static std::atomic<platform::Hwnd> h{0};
  return h;
}

std::expected<void, std::string> start_copy_thread(std::function<void()> body) {
  CopyThreadStarter custom;
  {
    // Copied under the lock and called outside it, so a starter may take its time or set another
    // starter.
    std::lock_guard lock(starter().mutex);
    custom = starter().start;
  }
  if (custom) return custom(std::move(body));
  // The copy thread has no name of its own: it is one of many short ones.
  auto thread = spawn_thread("unnamed", std::move(body));
  if (!thread) return std::unexpected(thread.error());
  thread->detach();
  return {};
}

// The failure of one file: the notice, its line to the vask, the log line.
void tell_copy_failed(CoreServices& app, std::string_view why) {
  app.status.raise("shelf_drop", "1");
  if (auto notice = notice_catalogue("shelf_drop", "1"))
    app.events.emit_to("top", "shelf-note", notice->line);
  log_line(fmt::format("shelf: a copy failed ({})", why));
}

// Undoes one file's share of the booking. The size must be the admitted one, not the copied one,
// or the byte counter would not return to its earlier value.
void release(std::uint64_t bytes) {
  shelf_bytes_in_flight().fetch_sub(bytes);
  shelf_files_in_flight().fetch_sub(1);
}

// Runs on the copy thread. A failed file is reported and the loop goes on, so three files with one
// failure send the completion event with 2.
void shelf_copy_in(CoreServices& app, const std::vector<std::pair<std::string, std::uint64_t>>& files,
                   const std::string& dir, const std::optional<std::string>& event) {
  std::uint64_t held = 0;
  for (const auto& [path, size] : files) {
    const std::string source_name = to_valid_utf8(platform::file_name(path));
    auto made = shelf_create_item(dir, source_name,
                                  [&path](const std::string& target) -> platform::FileResult<std::uint64_t> {
                                    if (auto copied = platform::copy_file(path, target, true); !copied)
                                      return std::unexpected(copied.error());
                                    // The size handed back is that of the finished copy, since the
                                    // source may have changed after admission measured it.
                                    auto info = platform::file_info(target);
                                    if (!info) return std::unexpected(info.error());
                                    return info->size;
                                  });
    if (!made) {
      tell_copy_failed(app, made.error());
    } else {
      app.status.clear("shelf_drop");
      shelf_thumbnail(made->folder, made->file);
      ++held;
    }
    // Given back after success and failure alike, and before the list is sent, so that list no
    // longer counts this file as busy.
    release(size);
    shelf_changed(app);
  }
  if (event && held > 0) app.events.emit_to("top", *event, held);
}

}  // namespace

std::optional<std::string> admission_note(std::uint64_t refused, bool not_files) {
  std::optional<std::string> note;
  if (refused > 0)
    note = fmt::format("The shelf holds 2 GB at most: {} file{} not held. Remove some first.", refused,
                       refused == 1 ? " was" : "s were");
  if (not_files) note = note ? *note + " " + std::string(kFoldersNote) : std::string(kFoldersNote);
  return note;
}

Admission shelf_admit(std::string_view dir, const std::vector<std::string>& paths) {
  std::lock_guard lock(admission_lock());
  std::vector<std::pair<std::string, std::uint64_t>> candidates;
  for (const auto& path : paths) {
    // file_info follows links: a link to a file is a file, a link to a folder a folder.
    auto info = platform::file_info(path);
    if (info && !info->is_folder) candidates.emplace_back(path, info->size);
  }
  std::uint64_t total = shelf_bytes(dir);
  Admission out;
  std::uint64_t bytes = 0;
  for (auto& [path, size] : candidates) {
    // Saturates instead of wrapping, so a huge size cannot come out as a small total and pass the
    // cap.
    const std::uint64_t after = size > UINT64_MAX - total ? UINT64_MAX : total + size;
    // The cap itself is allowed: with 2,147,483,000 bytes held, a file of 648 goes in and one of
    // 649 is refused. A refusal leaves the total alone, so a smaller file later in the list may
    // still fit.
    if (after > SHELF_CAP) continue;
    total = after;
    bytes += size;
    out.files.emplace_back(std::move(path), size);
  }
  // From here the caller owes one release for each admitted file.
  shelf_files_in_flight().fetch_add(out.files.size());
  shelf_bytes_in_flight().fetch_add(bytes);
  // Moving paths out leaves the candidate count unchanged. Five paths with one folder and three
  // admitted files give 1 refused (4 - 3) and the folders text (4 < 5).
  out.note = admission_note(candidates.size() - out.files.size(), candidates.size() < paths.size());
  return out;
}

void shelf_hold_paths(CoreServices& app, std::vector<std::string> paths, std::optional<std::string> event) {
  const std::string dir = shelf_dir();
  Admission admitted = shelf_admit(dir, paths);
  if (admitted.note) app.events.emit_to("top", "shelf-note", *admitted.note);
  shelf_changed(app);
  // Shared, because the failure path below still needs the sizes after the body has been moved
  // into the starter.
  auto files =
      std::make_shared<std::vector<std::pair<std::string, std::uint64_t>>>(std::move(admitted.files));
  // Raised before the start, since a quick thread could otherwise lower the count first. A starter
  // that reports failure must not have run the body, as both paths lower the count.
  copies_running().fetch_add(1);
  auto started = start_copy_thread([&app, files, dir, event] {
    shelf_copy_in(app, *files, dir, event);
    copies_running().fetch_sub(1);
  });
  if (started) return;
  copies_running().fetch_sub(1);
  // Nothing admitted will be copied: give the counters back and say so.
  for (const auto& [path, size] : *files) release(size);
  if (!files->empty()) {
    app.status.raise("shelf_drop", "1");
    if (auto notice = notice_catalogue("shelf_drop", "1"))
      app.events.emit_to("top", "shelf-note", notice->line);
  }
  log_line(fmt::format("shelf: copy thread failed ({})", started.error()));
  shelf_changed(app);
}

std::uint64_t shelf_copies_running() { return copies_running().load(); }

void set_copy_thread_starter(CopyThreadStarter starter_fn) {
  std::lock_guard lock(starter().mutex);
  starter().start = std::move(starter_fn);
}

void shelf_drop_paths(CoreServices& app, const std::vector<std::string>& paths) {
  std::vector<std::string> kept;
  const std::size_t n = std::min(paths.size(), kMaxDropPaths);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p = paths[i];
    // Absolute as Windows means it: a drive or UNC prefix and a root ("C:\x", "\\server\share").
    const bool drive = p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
                       p[1] == ':' && (p[2] == '\\' || p[2] == '/');
    const bool unc = p.size() > 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/');
    // Relative paths are left out, among them "C:x", which Windows reads from the current folder
    // of drive C.
    if (drive || unc) kept.push_back(p);
  }
  log_line(fmt::format("shelf: drop of {} path(s) on the pelto", kept.size()));
  if (!kept.empty()) shelf_hold_paths(app, std::move(kept), "shelf-dropped");
}

std::vector<std::string> shelf_add_dialog(platform::Hwnd owner) {
  std::vector<std::string> chosen;
  // Success, also on a thread whose apartment was already set up, must be paired with
  // co_uninitialize; a failure must not be.
  const bool com = platform::co_initialize_ex(platform::kCOINIT_APARTMENTTHREADED) >= 0;
  {
    // The inner block lets go of the dialog before co_uninitialize ends the apartment it lives in.
    auto dialog = platform::create_file_open_dialog();
    if (dialog) {
      auto& d = **dialog;
      constexpr std::uint32_t kAdded =
          platform::kFOS_FORCEFILESYSTEM | platform::kFOS_ALLOWMULTISELECT | platform::kFOS_FILEMUSTEXIST;
      // The flags are added to the dialog's own options, which setting ours alone would drop.
      auto options = d.get_options();
      (void)d.set_options(options ? (*options | kAdded) : kAdded);
      (void)d.set_title(u"Add files to the Shelf");
      (void)d.set_ok_button_label(u"Add");
      if (d.show(owner) == platform::kS_OK) {
        if (auto count = d.results_count()) {
          for (std::uint32_t i = 0; i < *count; ++i)
            if (auto name = d.results_display_name(i, platform::kSIGDN_FILESYSPATH))
              chosen.push_back(from_utf16_lossy(*name));
        }
      }
    }
  }
  if (com) platform::co_uninitialize();
  return chosen;
}

platform::Hwnd top_window_handle() { return top_window_cell().load(); }
void set_top_window_handle(platform::Hwnd handle) {
  platform::Hwnd none = 0;
  // Only the first non-zero handle sticks; later calls find the cell filled and change nothing.
  top_window_cell().compare_exchange_strong(none, handle);
}

void outside_drop_to_window(platform::WebViewHost& host, const std::string& label) {
  static std::atomic<bool> logged{false};
  const auto set = host.set_allow_external_drop(label, false);
  if (!logged.exchange(true))
    log_line(fmt::format("shelf: outside drops go to our target on {} ({})", label, set ? "ok" : "failed"));
}

// The callback refers to the services and must not be called after they are gone.
std::function<void(std::vector<std::string>)> make_shelf_sink(CoreServices& app) {
  return [&app](std::vector<std::string> paths) { shelf_hold_paths(app, std::move(paths), "shelf-saved"); };
}

}  // namespace velmoth::shelf
