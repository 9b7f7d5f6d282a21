/*
 * Runs each read or change of Windows' mode as a job on the MTA worker, so a command's handler
 * does not wait for COM. The handler moves the reply out of the call and returns a null
 * placeholder; the job's value then goes through JobReply to a task on the run time, which sends
 * the real answer. Reading the state also adds the change subscription, whose flags later calls
 * share under one lock.
 */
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

// Answers the call on the run time (where the command's task runs) with the job's value, or,
// when the job never answered, with the error: its failure or "COM thread unavailable".
class JobReply {
 public:
  explicit JobReply(ReplyHandle reply) : reply_(std::make_shared<ReplyHandle>(std::move(reply))) {}
  JobReply(const JobReply&) = delete;
  JobReply& operator=(const JobReply&) = delete;
  // Covers a job that was dropped or whose work threw: the reply is still held then. After
  // answer() has moved it out, reply_ is null and this does nothing, so the call gets one answer.
  ~JobReply() {
    if (reply_) answer(CommandError{com_unanswered_error()});
  }
  void answer(Reply r) {
    spawn_task([reply = std::move(reply_), r = std::move(r)] { reply->answer(r); });
  }

 private:
  std::shared_ptr<ReplyHandle> reply_;
};

template <class Work>
Outcome on_mta(Call& call, Work work) {
  auto reply = std::make_unique<JobReply>(call.take_reply());
  (void)com_mta_worker().submit(
      [reply = std::move(reply), work = std::move(work)]() mutable { reply->answer(Json(work())); });
  return Answer(Json(nullptr));  // answered by the job (or its error)
}

std::string watch_dnd_mode(CoreServices& services) {
  Subscription& s = subscription();
  std::lock_guard lock(s.mutex);
  // The lock spans the check and the registration, so two calls cannot both add a handler. A
  // failed attempt leaves `present` false: the next call tries again, but the log line comes once.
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
    return on_mta(call, [on = a.on] { return hold_dnd(on); });
  };
  h.dnd_state = [](Call& call, DndStateArgs&) -> Outcome {
    return on_mta(call, [&services = call.services()] { return Json(watch_dnd_mode(services)); });
  };
}

void reset_dnd_subscription() {
  Subscription& s = subscription();
  std::lock_guard lock(s.mutex);
  s.present = false;
  s.not_available_logged = false;
}

}  // namespace velmoth
