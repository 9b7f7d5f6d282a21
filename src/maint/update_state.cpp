/*
 * Holds the updater's shared state and derives from it the payload for listeners and the notices
 * for the status list. The state sits behind one mutex, reached through lock_update_state; the
 * exit flag and the failure count are separate atomics that are used without it.
 */
#include "maint/update_state.hpp"

#include "core/data_folder.hpp"
#include "platform/files.hpp"

namespace velmoth {
namespace {

struct Shared {
  BreakableMutex mutex;
  UpdateState state;
};

// A local static is built on first use, and the language makes that first use thread-safe.
Shared& shared() {
  static Shared s;
  return s;
}

}  // namespace

LockedUpdateState lock_update_state() { return LockedUpdateState(shared().mutex, shared().state); }

void reset_update_state() {
  *lock_update_state() = UpdateState{};
  update_failures().store(0);
  install_on_exit().store(false);
}

std::atomic<bool>& install_on_exit() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<std::uint32_t>& update_failures() {
  static std::atomic<std::uint32_t> count{0};
  return count;
}

Json update_state_json(std::string_view running_version) {
  // Copied field by field so that `pending`, with its whole installer, is left out; the JSON is
  // then built after the lock is released.
  UpdateState copy;
  {
    auto state = lock_update_state();
    copy.status = state->status;
    copy.new_version = state->new_version;
    copy.notes = state->notes;
    copy.error = state->error;
    copy.last_check = state->last_check;
    copy.downloaded = state->downloaded;
    copy.total = state->total;
  }
  Json out = Json::object();
  out["enabled"] = true;
  out["version"] = std::string(running_version);
  out["status"] = copy.status;
  out["lastCheck"] = copy.last_check;
  out["newVersion"] = copy.new_version;
  out["notes"] = copy.notes;
  out["error"] = copy.error;
  out["downloaded"] = copy.downloaded;
  out["total"] = copy.total ? Json(*copy.total) : Json(nullptr);
  out["reason"] = copy.status == "error" ? notice_json(update_notice(copy.error)) : Json(nullptr);
  return out;
}

std::string update_attempt_path() { return data_file("update-attempt"); }

void forget_install_attempt() {
  (void)platform::delete_file(update_attempt_path());
  auto state = lock_update_state();
  // Any other error belongs to a check and stays.
  if (state->error != "install failed") return;
  state->error.clear();
  state->status.clear();
  state->new_version.clear();
}

void clear_status_flags(StatusList& status, std::string_view prefix) {
  for (const auto& entry : status.snapshot())
    if (entry.notice.code.starts_with(prefix)) status.clear(entry.notice.code);
}

void raise_update_notice(StatusList& status, std::optional<std::string_view> error_text) {
  clear_status_flags(status, "update");
  if (!error_text) {
    update_failures().store(0);
    return;
  }
  Notice notice = update_notice(*error_text);
  // fetch_add answers the count before the increase: the first two failures see 0 and 1 and
  // return, the third sees 2 and is shown. Other codes leave the count alone.
  if (notice.code == "update_check" && update_failures().fetch_add(1) < 2) return;
  status.set(std::move(notice));
}

}  // namespace velmoth
