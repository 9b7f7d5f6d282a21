// Finished downloads: the Downloads folder watcher (velmoth-downloads, started once by
// `watch_downloads`), the completion checker (velmoth-dlwait) that waits until a new file is
// complete and no longer written, and the announcement `download-done` to the main vask window.
// A path is announced at most once in 10 minutes; announcements within 10 s of the last message
// are folded by velmoth-dlfold into one message that counts them. Browser reports of finished
// downloads (download_progress.hpp) are announced through the same path.
//
// Threads: every member may be called from any thread; the announced list, the fold queue and
// the pending names each sit behind their own mutex, and events are sent outside them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "core/commands_gen.hpp"
#include "media/sysstat_clock.hpp"
#include "platform/dir_changes.hpp"

namespace velmoth {

class EventOutlet;

struct DownloadDone {
  std::string name;
  std::string path;
  std::uint64_t size = 0;
  bool runnable = false;
  std::uint64_t count = 1;
  bool operator==(const DownloadDone&) const = default;
};
// {name, path, size, runnable, count}, in that order.
Json download_done_json(const DownloadDone& d);

// A browser's partial file: ".crdownload", ".part", ".partial", ".download", ".tmp",
// ".opdownload", ".aria2" (ASCII case ignored).
bool is_partial_download_name(std::string_view name);

// One folder change record (FILE_NOTIFY_INFORMATION) with its name decoded.
struct ChangeRecord {
  std::uint32_t action = 0;
  std::string name;
  bool operator==(const ChangeRecord&) const = default;
};
// The records of one read: nothing under 12 bytes; the walk follows NextEntryOffset while it is
// not 0 and the next header lies inside `bytes`; a name running past the end is cut there, and
// invalid UTF-16 becomes replacement characters.
std::vector<ChangeRecord> parse_change_records(std::span<const std::uint8_t> bytes);
// The names that may be new downloads: files added under a final name, and partial files renamed
// to a final name.
std::vector<std::string> downloaded_names(const std::vector<ChangeRecord>& records);

class Downloads {
 public:
  explicit Downloads(ServiceClock& clock = steady_service_clock());
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // `watch_downloads`: starts velmoth-downloads the first time; later calls change nothing.
  // `events` is where `download-done` goes.
  void watch(EventOutlet& events);

  // False (recording nothing) when the lower-cased path was announced in the last 600 s at
  // `now_ms`; otherwise records it and answers true.
  bool recently_announced(std::string_view path, std::uint64_t now_ms);
  // Sends the message now, or queues it for the folding thread when a message went out less than
  // 10 s ago or others wait.
  void announce_download(DownloadDone done, EventOutlet& events);
  ServiceClock& clock() { return clock_; }
  // Waits until the watcher has opened a Downloads folder for changes `times` times in all
  // (reopened after a failure or a move); false after `timeout`.
  bool await_opened(std::uint64_t times, std::chrono::milliseconds timeout);
  // Whether a completion checker runs.
  bool checking() const { return checker_running_.load(); }

  // Ends every thread of this watcher and forgets its state. For tests; the program's lives for
  // the process.
  void stop();

 private:
  struct Candidate;
  void watcher_main();
  void checker_main(std::string folder);
  void fold_main();
  void start_checker(const std::string& folder);
  // Waits `ms` on the clock unless stopped; false when stopped.
  bool pause(std::uint64_t ms);
  void send(const DownloadDone& done);

  ServiceClock& clock_;
  std::atomic<EventOutlet*> events_{nullptr};

  std::mutex stop_mutex_;  // with stop_cv_: the waits that stop() cuts short
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  platform::DirHandle watched_ = 0;  // under stop_mutex_, for cancelling the read
  std::uint64_t opened_ = 0;         // under stop_mutex_

  std::atomic<bool> watcher_started_{false};
  std::mutex announced_mutex_;
  std::vector<std::pair<std::string, std::uint64_t>> announced_;

  std::mutex pending_mutex_;
  std::vector<std::string> pending_;
  std::atomic<bool> checker_running_{false};

  std::mutex fold_mutex_;
  std::condition_variable fold_cv_;
  std::vector<DownloadDone> fold_queue_;
  std::optional<std::uint64_t> last_message_ms_;
  std::atomic<bool> fold_running_{false};

  // The threads this watcher started, each with a flag it sets on its way out; ended ones are
  // joined when the next starts.
  std::mutex threads_mutex_;
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads_;
  bool start_thread(const char* name, std::function<void()> body);
};

// The program's watcher.
Downloads& program_downloads();

// `watch_downloads`, served by `downloads`.
void install_downloads_commands(CommandHandlers& h, Downloads& downloads);

}  // namespace velmoth
