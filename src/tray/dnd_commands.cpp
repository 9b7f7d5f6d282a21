#include "tray/dnd_commands.hpp"

#include <memory>
#include <mutex>

#include "base/log.hpp"
#include "core/com_workers.hpp"
#include "core/core_services.hpp"
#include "core/runtime.hpp"
#include "core/windows_build.hpp"
#include "platform/notification_mode.hpp"
#include "platform/shell.hpp"
#include "tray/dnd.hpp"

namespace velmoth {
namespace {

constexpr std::uint32_t kModeEventsBuild = 22621;

struct Subscription {
  std::mutex mutex;
  bool present = false;
  bool not_available_logged = false;
};
Subscription& subscription() {
  static Subscription s;
  return s;
}

// Answers the call on the run time (where the command's task runs) with the job's value, or with
// `fallback` when the job never ran.
class JobReply {
 public:
  JobReply(ReplyHandle reply, Json fallback)
      : reply_(std::make_shared<ReplyHandle>(std::move(reply))), fallback_(std::move(fallback)) {}
  JobReply(const JobReply&) = delete;
  JobReply& operator=(const JobReply&) = delete;
  ~JobReply() {
    if (reply_) answer(fallback_);
  }
  void answer(Json v) {
    spawn_task([reply = std::move(reply_), v = std::move(v)] { reply->answer_json(v); });
  }

 private:
  std::shared_ptr<ReplyHandle> reply_;
  Json fallback_;
};

template <class Work>
Outcome on_mta(Call& call, Json fallback, Work work) {
  auto reply = std::make_unique<JobReply>(call.take_reply(), std::move(fallback));
  (void)com_mta_worker().submit(
      [reply = std::move(reply), work = std::move(work)]() mutable { reply->answer(work()); });
  return Answer(Json(nullptr));  // answered by the job (or its fallback)
}

std::string watch_dnd_mode(CoreServices& services) {
  Subscription& s = subscription();
  std::lock_guard lock(s.mutex);
  if (!s.present && windows_build() >= kModeEventsBuild) {
    auto added = platform::add_notification_mode_changed(
        [events = &services.events] { events->emit_all("dnd-state", Json(dnd_state_word())); });
    if (added) {
      s.present = true;
    } else if (!s.not_available_logged) {
      s.not_available_logged = true;
      log_line("dnd: NotificationModeChanged is not available here, the moon reads on its minute tick");
    }
  }
  return dnd_state_word();
}

}  // namespace

void install_dnd_commands(CommandHandlers& h) {
  h.dnd_open = [](Call&, DndOpenArgs&) -> Outcome {
    (void)platform::shell_open("ms-settings:notifications");
    return Answer(Json(nullptr));
  };
  h.dnd_quiet = [](Call& call, DndQuietArgs& a) -> Outcome {
    const Json fallback = {{"state", "unreadable"}, {"note", ""}, {"windows", "unknown"}};
    return on_mta(call, fallback, [on = a.on] { return hold_dnd(on); });
  };
  h.dnd_state = [](Call& call, DndStateArgs&) -> Outcome {
    return on_mta(call, Json("unknown"),
                  [&services = call.services()] { return Json(watch_dnd_mode(services)); });
  };
}

void reset_dnd_subscription() {
  Subscription& s = subscription();
  std::lock_guard lock(s.mutex);
  s.present = false;
  s.not_available_logged = false;
}

}  // namespace velmoth
