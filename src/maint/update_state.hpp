// The updater's process-wide state and its notices, as far as the start of the program uses
// them: the failed-install check records an installer that did not take here, and raises the
// updater's notice. Checking, downloading and installing come with the updater itself.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "base/breakable_mutex.hpp"
#include "core/notices.hpp"

namespace velmoth {

struct UpdateState {
  std::string status;       // "" (nothing checked yet) or "error"; the updater adds the others
  std::string new_version;  // the version of the last update named
  std::string error;        // the reason of the last failure
};

// The state under its lock. A lock broken by a panic is used as it is.
class LockedUpdateState {
 public:
  LockedUpdateState(BreakableMutex& mutex, UpdateState& state) : guard_(mutex), state_(state) {}
  UpdateState& operator*() const { return state_; }
  UpdateState* operator->() const { return &state_; }

 private:
  BreakableMutex::Guard guard_;
  UpdateState& state_;
};
LockedUpdateState lock_update_state();

// "update-attempt" in the data folder: line 1 the version an installer was started for, line
// 2 "shown" once the failure notice for it has been shown.
std::string update_attempt_path();

// Removes every notice whose code begins with `prefix` (byte comparison), keeping the order of
// the rest.
void clear_status_flags(StatusList& status, std::string_view prefix);
// Clears the notices whose code begins with "update" and raises the updater's notice for
// `error_text`.
void raise_update_notice(StatusList& status, std::string_view error_text);

}  // namespace velmoth
