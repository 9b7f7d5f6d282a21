/*
 * Passes each browser report on as an event and answers it with the operations waiting for that
 * browser host. Operations come in through the command handler and wait in a queue under a mutex
 * until the next report of the same source, whatever its kind, takes them out. A successful end
 * with a path also goes to the folder watcher's announcer, after a look at the paths announced
 * lately.
 */
#include "media/download_progress.hpp"

#include <algorithm>

#include "apps/window_commands.hpp"
#include "core/core_services.hpp"
#include "core/events.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace velmoth {
namespace {

// 1 MiB (1,048,576 bytes); a file of exactly this size is still announced.
constexpr std::uint64_t kSmallestDownload = 0x100000;

const char* kind_text(DlEvent::Kind k) {
  switch (k) {
    case DlEvent::Kind::start: return "start";
    case DlEvent::Kind::progress: return "progress";
    case DlEvent::Kind::end: return "end";
    case DlEvent::Kind::poll: return "poll";
  }
  return "poll";
}

// A download the browser finished, announced like one seen in the Downloads folder, wherever the
// user saved it: the folder watcher sees only the Downloads folder, so a file saved elsewhere is
// known from the browser's report alone. (Where the report comes from gives no cause for a check:
// only the user's own processes reach the signal channel, and they can put a file into the
// Downloads folder just as well.)
void announce_finished(Downloads& downloads, EventOutlet& app, const std::string& path) {
  const auto info = platform::file_info(path);
  if (!info || info->is_folder || info->size < kSmallestDownload) return;
  // True here means the path was not announced in the last 10 minutes, and the call records it as
  // announced. It comes after the size check so that a missing or small file leaves no record.
  if (!downloads.recently_announced(path, downloads.clock().now_ms())) return;
  downloads.announce_download({platform::file_name(path), path, info->size, is_runnable_name(path), 1}, app);
}

}  // namespace

Json download_progress_json(const DlEvent& report) {
  Json j = Json::object();
  j["src"] = report.src;
  j["ev"] = kind_text(report.kind);
  switch (report.kind) {
    case DlEvent::Kind::start:
      j["id"] = report.id;
      j["name"] = report.name;
      break;
    case DlEvent::Kind::progress: {
      Json items = Json::array();
      for (const auto& i : report.items) {
        Json item = Json::object();
        item["id"] = i.id;
        item["got"] = i.got;
        item["total"] = i.total;
        item["paused"] = i.paused;
        items.push_back(std::move(item));
      }
      j["items"] = std::move(items);
      break;
    }
    case DlEvent::Kind::end:
      j["id"] = report.id;
      j["failed"] = report.failed;
      break;
    case DlEvent::Kind::poll: break;
  }
  return j;
}

Json DownloadProgress::dl_event(EventOutlet* app, const DlEvent& report) {
  // Without an application only the event and the announcement fall away; the queued operations
  // are still taken and answered.
  if (app) {
    app->emit_to("top", "download-progress", download_progress_json(report));
    if (report.kind == DlEvent::Kind::end && report.path) announce_finished(downloads_, *app, *report.path);
  }
  std::vector<DlOp> taken;
  {
    std::lock_guard lock(mutex_);
    // Other sources' operations move to the front and this source's to the back, both in their old
    // order: sources 7, 9, 7 become 9, 7, 7 for a report from 7, and the last two are taken.
    auto split = std::stable_partition(pending_dl_ops_.begin(), pending_dl_ops_.end(),
                                       [&](const DlOp& op) { return op.src != report.src; });
    taken.assign(split, pending_dl_ops_.end());
    pending_dl_ops_.erase(split, pending_dl_ops_.end());
  }
  Json cmds = Json::array();
  for (const auto& op : taken) {
    Json o = Json::object();
    o["id"] = op.id;
    o["op"] = op.op;
    cmds.push_back(std::move(o));
  }
  return cmds;
}

std::expected<void, std::string> DownloadProgress::download_control(std::uint32_t src, std::uint64_t id,
                                                                    std::string_view op) {
  // Checked before the queue is touched, so a refused op leaves an earlier choice in place.
  if (op != "pause" && op != "resume" && op != "cancel") return std::unexpected("unknown op");
  std::lock_guard lock(mutex_);
  std::erase_if(pending_dl_ops_, [&](const DlOp& o) { return o.src == src && o.id == id; });
  // Makes room for the push: with 63 waiting nothing is cut, with 64 the last one goes, and the
  // push brings the queue to 64 in both cases.
  if (pending_dl_ops_.size() > kMaxDlOps - 2) pending_dl_ops_.resize(kMaxDlOps - 1);
  pending_dl_ops_.push_back({id, src, std::string(op)});
  return {};
}

std::vector<DlOp> DownloadProgress::pending() {
  std::lock_guard lock(mutex_);
  return pending_dl_ops_;
}

DownloadProgress& program_download_progress() {
  // Never deleted, so connection threads can still use it while the program exits.
  static DownloadProgress* p = new DownloadProgress(program_downloads());
  return *p;
}

void install_download_progress_commands(CommandHandlers& h, DownloadProgress& progress) {
  h.download_control = [&progress](Call&, DownloadControlArgs& a) -> Outcome {
    if (auto queued = progress.download_control(a.src, a.id, a.op); !queued)
      return std::unexpected(queued.error());
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
