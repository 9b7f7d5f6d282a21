#include "maint/update_state.hpp"

#include "core/data_folder.hpp"

namespace velmoth {
namespace {

struct Shared {
  BreakableMutex mutex;
  UpdateState state;
};

Shared& shared() {
  static Shared s;
  return s;
}

}  // namespace

LockedUpdateState lock_update_state() { return LockedUpdateState(shared().mutex, shared().state); }

std::string update_attempt_path() { return data_file("update-attempt"); }

void clear_status_flags(StatusList& status, std::string_view prefix) {
  for (const auto& entry : status.snapshot())
    if (entry.notice.code.starts_with(prefix)) status.clear(entry.notice.code);
}

void raise_update_notice(StatusList& status, std::string_view error_text) {
  clear_status_flags(status, "update");
  status.set(update_notice(error_text));
}

}  // namespace velmoth
