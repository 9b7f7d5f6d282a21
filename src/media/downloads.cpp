/*
 * Watches the Downloads folder for new names, waits until each file has stopped growing and can be
 * opened alone, and sends `download-done` for it. The watcher thread puts names into pending_; a
 * checker thread, alive only while there are files to check, tests them and hands the finished
 * ones to announce_download. That sends at once or, soon after another message, leaves the record
 * to a folding thread that sends one message for several. Atomic flags keep each kind of thread
 * single, and stop() ends and joins them all and resets the state, so that watch() can start
 * afresh.
 */
#include "media/downloads.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "apps/window_commands.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"
#include "base/text.hpp"
#include "core/core_services.hpp"
#include "core/events.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"

namespace velmoth {
namespace {

constexpr std::size_t kChangeBuffer = 65'536;
constexpr std::uint64_t kRetryWatchMs = 60'000;
constexpr std::uint64_t kCheckEveryMs = 1'500;
constexpr std::uint64_t kLockedRetryMs = 10'000;
constexpr std::uint64_t kGiveUpMs = 600'000;
constexpr std::uint64_t kAnnouncedForMs = 600'000;
constexpr std::uint64_t kFoldWithinMs = 10'000;
constexpr std::uint64_t kSmallestDownload = 0x100000;

// Puts the number together from little-endian bytes, so `at` needs no alignment. The caller makes
// sure that four bytes are there.
std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::optional<std::string> downloads_folder() {
  auto folder = platform::known_folder_path(platform::KnownFolder::Downloads);
  if (!folder || folder->empty()) return std::nullopt;
  return *folder;
}

}  // namespace

Json download_done_json(const DownloadDone& d) {
  Json j = Json::object();
  j["name"] = d.name;
  j["path"] = d.path;
  j["size"] = d.size;
  j["runnable"] = d.runnable;
  j["count"] = d.count;
  return j;
}

// The ending is compared in lower case, so "Film.mp4.CRDOWNLOAD" is partial too.
bool is_partial_download_name(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kSuffixes = {
      ".crdownload", ".part", ".partial", ".download", ".tmp", ".opdownload", ".aria2"};
  const std::string lower = ascii_lower(name);
  return std::any_of(kSuffixes.begin(), kSuffixes.end(),
                     [&](std::string_view s) { return lower.ends_with(s); });
}

// Each record is a 12-byte head (offset to the next record, action, name length in bytes) followed
// by the name in UTF-16. A buffer shorter than one head gives no records.
std::vector<ChangeRecord> parse_change_records(std::span<const std::uint8_t> bytes) {
  std::vector<ChangeRecord> records;
  if (bytes.size() < 12) return records;
  std::size_t at = 0;
  for (;;) {
    const std::uint32_t next = get32(bytes, at);
    const std::uint32_t action = get32(bytes, at + 4);
    const std::size_t length = get32(bytes, at + 8);
    const std::size_t start = at + 12;
    // The length is first limited to the buffer's size, so that adding it to start cannot
    // overflow, and the end is then limited to the buffer itself. A name that claims too much is
    // cut there.
    const std::size_t end = std::min(bytes.size(), start + std::min<std::size_t>(length, bytes.size()));
    std::u16string name;
    for (std::size_t i = start; i + 1 < end; i += 2)
      name.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    records.push_back({action, from_utf16_lossy(name)});
    // Offset 0 marks the last record. An offset whose head would not fit in the buffer ends the
    // list too, as get32 does no check of its own.
    if (next == 0 || at + next + 12 > bytes.size() || at + next < at) break;
    at += next;
  }
  return records;
}

// A browser that writes "a.zip.crdownload" and renames it gives an added partial name, which is
// skipped, then an old and a new name, of which "a.zip" is taken. Renaming "a.txt" to "b.txt"
// gives nothing, because the old name was not partial.
std::vector<std::string> downloaded_names(const std::vector<ChangeRecord>& records) {
  std::vector<std::string> names;
  bool old_was_partial = false;
  for (const auto& r : records) {
    switch (r.action) {
      case platform::kFILE_ACTION_ADDED:
        if (!is_partial_download_name(r.name)) names.push_back(r.name);
        break;
      case platform::kFILE_ACTION_RENAMED_OLD_NAME: old_was_partial = is_partial_download_name(r.name); break;
      case platform::kFILE_ACTION_RENAMED_NEW_NAME:
        if (old_was_partial && !is_partial_download_name(r.name)) names.push_back(r.name);
        break;
      default: break;
    }
  }
  return names;
}

// ---- the watcher ----

struct Downloads::Candidate {
  std::string name;
  // Empty until the first check, and again when the name is reported anew, so the next size read
  // only sets the mark.
  std::optional<std::uint64_t> last_size;
  // Checks in a row that found the size unchanged.
  int repeats = 0;
  std::uint64_t first_seen = 0;
  // Set after the first failed exclusive open. It stays set, so the next failed open drops the
  // file.
  std::optional<std::uint64_t> retry_after;
};

Downloads::Downloads(ServiceClock& clock) : clock_(clock) {}

Downloads::~Downloads() { stop(); }

// Starts a thread and keeps it with a flag that its body sets at the end. Each start also joins
// the threads whose flag is set, so the list does not grow as checkers and folders come and go.
// The caller's own thread is not among them, since its flag is still false while its body runs.
bool Downloads::start_thread(const char* name, std::function<void()> body) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto started = spawn_thread(name, [body = std::move(body), done] {
    body();
    done->store(true);
  });
  if (!started) {
    log_line(fmt::format("downloads: thread failed: {}", started.error()));
    return false;
  }
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(threads_mutex_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->second->load()) {
        ended.push_back(std::move(it->first));
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
    threads_.emplace_back(std::move(*started), std::move(done));
  }
  // Joined outside the lock; these bodies have already returned, so the wait is short.
  for (auto& t : ended) t.join();
  return true;
}

void Downloads::watch(EventOutlet& events) {
  // Stored before the check, so a second call changes the outlet without starting a second
  // watcher. The outlet must outlive the threads that send through it.
  events_.store(&events);
  if (watcher_started_.exchange(true)) return;
  if (!start_thread("velmoth-downloads", [this] { watcher_main(); })) watcher_started_.store(false);
}

// Waits until the folder has been opened at least `times` times since the start or the last
// stop(); false when the timeout comes first.
bool Downloads::await_opened(std::uint64_t times, std::chrono::milliseconds timeout) {
  std::unique_lock lock(stop_mutex_);
  return stop_cv_.wait_for(lock, timeout, [&] { return opened_ >= times; });
}

// True when the time has passed, false when a stop came; callers end their thread on false.
bool Downloads::pause(std::uint64_t ms) {
  std::unique_lock lock(stop_mutex_);
  return !clock_.wait_for(lock, stop_cv_, ms, [&] { return stopping_; });
}

// The outer loop finds and opens the folder, and the inner one reads its changes until the watch
// fails or the folder moves. After a failure the outer loop waits 60 s before it tries again.
void Downloads::watcher_main() {
  for (;;) {
    {
      std::lock_guard lock(stop_mutex_);
      if (stopping_) return;
    }
    const auto folder = downloads_folder();
    if (!folder) {
      log_line("downloads: no Downloads folder; again in 60 s");
      if (!pause(kRetryWatchMs)) return;
      continue;
    }
    const auto handle = platform::open_folder_for_changes(*folder);
    if (!handle) {
      log_line(fmt::format("downloads: {}; again in 60 s",
                           fmt::format("cannot watch {}: {}", *folder, handle.error().text)));
      if (!pause(kRetryWatchMs)) return;
      continue;
    }
    {
      std::lock_guard lock(stop_mutex_);
      // A stop that came while the folder was being opened found watched_ at 0 and had nothing to
      // cancel, so it must be noticed here, under the lock that also publishes the handle.
      if (stopping_) {
        platform::close_folder(*handle);
        return;
      }
      watched_ = *handle;
      ++opened_;
      stop_cv_.notify_all();
    }
    bool wait_first = false;
    for (;;) {
      const auto bytes = platform::read_directory_changes(*handle, kChangeBuffer, false,
                                                          platform::kFILE_NOTIFY_CHANGE_FILE_NAME);
      if (!bytes) {
        {
          std::lock_guard lock(stop_mutex_);
          // Cleared under the lock before the handle is closed, so stop() cannot cancel on a
          // closed one. stopping_ then tells a cancelled read from a failed watch.
          watched_ = 0;
          if (stopping_) {
            platform::close_folder(*handle);
            return;
          }
        }
        platform::close_folder(*handle);
        log_line(fmt::format("downloads: {}; again in 60 s",
                             fmt::format("the watch ended: {}", bytes.error().text)));
        wait_first = true;
        break;
      }
      const auto names = downloaded_names(parse_change_records(*bytes));
      // The folder moved: reopen the new one at once.
      const auto now_folder = downloads_folder();
      // wait_first stays false, so the outer loop goes on without a pause; if the folder cannot be
      // found at all, it waits there instead.
      if (!now_folder || !platform::same_path(*now_folder, *folder)) {
        std::lock_guard lock(stop_mutex_);
        watched_ = 0;
        platform::close_folder(*handle);
        break;
      }
      if (names.empty()) continue;
      {
        // The names go in before start_checker looks at the flag. checker_main clears the flag
        // before it looks at the names, so one of the two sees the other's step and no name is
        // left lying.
        std::lock_guard lock(pending_mutex_);
        for (const auto& n : names)
          if (std::find(pending_.begin(), pending_.end(), n) == pending_.end()) pending_.push_back(n);
      }
      start_checker(*folder);
    }
    if (wait_first && !pause(kRetryWatchMs)) return;
  }
}

void Downloads::start_checker(const std::string& folder) {
  // A running checker takes the new names from pending_ on its next round.
  if (checker_running_.exchange(true)) return;
  if (!start_thread("velmoth-dlwait", [this, folder] { checker_main(folder); }))
    checker_running_.store(false);
}

void Downloads::checker_main(std::string folder) {
  std::vector<Candidate> candidates;
  for (;;) {
    // 1. Take the pending names.
    std::vector<std::string> taken;
    {
      std::lock_guard lock(pending_mutex_);
      taken.swap(pending_);
    }
    for (auto& name : taken) {
      auto it = std::find_if(candidates.begin(), candidates.end(),
                             [&](const Candidate& c) { return c.name == name; });
      if (it != candidates.end()) {
        // A name seen again starts its size count afresh, but first_seen stays, so the 10-minute
        // limit runs from the first sight.
        it->last_size.reset();
        it->repeats = 0;
      } else {
        candidates.push_back({std::move(name), std::nullopt, 0, clock_.now_ms(), std::nullopt});
      }
    }
    // 2 and 5. Nothing to check: end, unless names came meanwhile.
    if (candidates.empty()) {
      checker_running_.store(false);
      bool more = false;
      {
        std::lock_guard lock(pending_mutex_);
        more = !pending_.empty();
      }
      // If the watcher has set the flag meanwhile, it has started another checker and this one
      // ends.
      if (more && !checker_running_.exchange(true)) continue;
      return;
    }
    // 3.
    if (!pause(kCheckEveryMs)) {
      checker_running_.store(false);
      return;
    }
    // 4. Check each.
    const std::uint64_t now = clock_.now_ms();
    std::erase_if(candidates, [&](Candidate& c) {
      if (c.retry_after && now < *c.retry_after) return false;
      const std::string path = platform::join_path(folder, c.name);
      const auto info = platform::file_info(path);
      if (!info || info->is_folder) return true;
      const std::uint64_t size = info->size;
      if (c.last_size && *c.last_size == size) {
        // Two unchanged checks after the first reading are needed: with a steady size the checks
        // at 1.5 s, 3 s and 4.5 s give the mark, repeats 1 and repeats 2, so the file is announced
        // after about 4.5 s.
        if (++c.repeats < 2) return false;
        if (size < kSmallestDownload) return true;
        // Opening without sharing fails while another program still holds the file open.
        if (platform::probe_open_unshared(path)) {
          if (recently_announced(path, now)) {
            if (auto* events = events_.load())
              announce_download({c.name, path, size, is_runnable_name(path), 1}, *events);
          }
          return true;
        }
        // The first failure gives the file 10 more seconds, the second drops it.
        if (c.retry_after) return true;
        c.retry_after = now + kLockedRetryMs;
        return false;
      }
      c.repeats = 0;
      c.last_size = size;
      // A size that still changes 10 minutes after the first sight drops the file.
      return now - c.first_seen >= kGiveUpMs;
    });
  }
}

// Despite its name this returns true for a path that was not announced in the last 10 minutes, and
// records it in the same step. The lookup and the record share one lock because the checker and
// the browser's reports call it from different threads. Case is ignored for ASCII letters.
bool Downloads::recently_announced(std::string_view path, std::uint64_t now_ms) {
  const std::string key = ascii_lower(path);
  std::lock_guard lock(announced_mutex_);
  std::erase_if(announced_, [&](const auto& e) { return now_ms - e.second >= kAnnouncedForMs; });
  if (std::any_of(announced_.begin(), announced_.end(), [&](const auto& e) { return e.first == key; }))
    return false;
  announced_.emplace_back(key, now_ms);
  return true;
}

// The first download is sent at once, and those within 10 s of a message are gathered. With files
// at 0 s, 4 s and 7 s, the first goes out alone, and the other two go at 10 s as one message with
// the second file's name and count 2.
void Downloads::announce_download(DownloadDone done, EventOutlet& events) {
  events_.store(&events);
  const std::uint64_t now = clock_.now_ms();
  bool fold = false;
  {
    std::lock_guard lock(fold_mutex_);
    // While records are waiting a new one joins them even after the 10 s, so it cannot overtake
    // them.
    fold = !fold_queue_.empty() || (last_message_ms_ && now - *last_message_ms_ < kFoldWithinMs);
    if (fold)
      fold_queue_.push_back(std::move(done));
    else
      last_message_ms_ = now;
  }
  if (!fold) {
    done.count = 1;
    send(done);
    return;
  }
  // If the thread cannot be started the records stay queued, and the next announcement tries
  // again.
  if (!fold_running_.exchange(true))
    if (!start_thread("velmoth-dlfold", [this] { fold_main(); })) fold_running_.store(false);
}

void Downloads::fold_main() {
  for (;;) {
    std::vector<DownloadDone> taken;
    {
      std::unique_lock lock(fold_mutex_);
      if (fold_queue_.empty()) {
        // Cleared with the lock held: a record pushed after this finds the flag false and starts a
        // new thread.
        fold_running_.store(false);
        // A record that came while the flag was still set started no thread: take it.
        if (fold_queue_.empty() || fold_running_.exchange(true)) return;
      }
      // 1. Until 10 s after the last message.
      if (last_message_ms_) {
        const std::uint64_t due = *last_message_ms_ + kFoldWithinMs;
        const std::uint64_t now = clock_.now_ms();
        if (now < due) {
          // The lock is released during the wait so that further downloads can join the same
          // message.
          lock.unlock();
          if (!pause(due - now)) {
            fold_running_.store(false);
            return;
          }
          lock.lock();
        }
      }
      taken.swap(fold_queue_);
      // The 10 s now run from this message, so a steady stream gives at most one message per 10 s.
      last_message_ms_ = clock_.now_ms();
    }
    if (taken.empty()) continue;
    DownloadDone first = taken.front();
    first.count = taken.size();
    send(first);
  }
}

void Downloads::send(const DownloadDone& done) {
  if (auto* events = events_.load()) events->emit_to("top", "download-done", download_done_json(done));
}

// Ends all threads and returns the object to its starting state. It joins them, so it must not be
// called from one of them.
void Downloads::stop() {
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
    if (watched_ != 0) platform::cancel_folder_io(watched_);
    stop_cv_.notify_all();
  }
  // A thread being joined may start another (the checker the folding thread): until none is left.
  for (;;) {
    std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
    {
      // Taken out of the list first, because a thread being joined may need threads_mutex_ to
      // start another.
      std::lock_guard lock(threads_mutex_);
      threads.swap(threads_);
    }
    if (threads.empty()) break;
    for (auto& [t, done] : threads)
      if (t.joinable()) t.join();
  }
  std::lock_guard lock(stop_mutex_);
  // Reset only after the last join; a thread still running would otherwise miss the stop and go
  // on.
  stopping_ = false;
  opened_ = 0;
  watcher_started_.store(false);
  checker_running_.store(false);
  fold_running_.store(false);
  {
    std::lock_guard a(announced_mutex_);
    announced_.clear();
  }
  {
    std::lock_guard p(pending_mutex_);
    pending_.clear();
  }
  std::lock_guard f(fold_mutex_);
  fold_queue_.clear();
  last_message_ms_.reset();
}

Downloads& program_downloads() {
  // Never deleted, so the destructor does not run and nothing is joined at program exit.
  static Downloads* d = new Downloads();
  return *d;
}

void install_downloads_commands(CommandHandlers& h, Downloads& downloads) {
  // The handler keeps a reference, so `downloads` must outlive the handler table.
  h.watch_downloads = [&downloads](Call& call, WatchDownloadsArgs&) -> Outcome {
    downloads.watch(call.services().events);
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
