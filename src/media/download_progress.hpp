// The browser extension's download reports: each report ("start", "progress", "end", "poll")
// becomes the event `download-progress` for the main vask window, a download that ended well
// and is large enough is announced as finished (downloads.hpp), and the reporting browser host
// gets back the pause, resume and cancel operations the user chose in the vask since its last
// report (`download_control` queues them). Nothing is stored.
//
// Threads: dl_event runs on the signal channel's connection threads, download_control on the
// main thread; the queue of operations is behind one mutex, and events are sent outside it.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "core/commands_gen.hpp"
#include "media/download_progress_reader.hpp"
#include "media/downloads.hpp"

namespace velmoth {

class EventOutlet;

inline constexpr std::size_t kMaxDlOps = 64;

// The payload of `download-progress` for a report.
Json download_progress_json(const DlEvent& report);

struct DlOp {
  std::uint64_t id = 0;
  std::uint32_t src = 0;
  std::string op;  // "pause", "resume" or "cancel"
  bool operator==(const DlOp&) const = default;
};

class DownloadProgress {
 public:
  explicit DownloadProgress(Downloads& downloads) : downloads_(downloads) {}

  // `dl_event`: sends the report to the vask (when the application is there: `app` not null),
  // announces a finished download, and answers the queued operations of the report's source as
  // [{id, op}], taking them out of the queue.
  Json dl_event(EventOutlet* app, const DlEvent& report);
  // `download_control`: queues `op` for the download, replacing an earlier choice for it; the
  // queue keeps at most 64. An unknown op is refused with "unknown op".
  std::expected<void, std::string> download_control(std::uint32_t src, std::uint64_t id, std::string_view op);

  std::vector<DlOp> pending();

 private:
  Downloads& downloads_;
  std::mutex mutex_;
  std::vector<DlOp> pending_dl_ops_;
};

// The program's queue, announcing through program_downloads().
DownloadProgress& program_download_progress();

// `download_control`, served by `progress`.
void install_download_progress_commands(CommandHandlers& h, DownloadProgress& progress);

}  // namespace velmoth
