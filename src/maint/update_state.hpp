// The updater's process-wide state, under one lock: what the last check found, the progress of
// a download and the verified update waiting for the exit. Also the updater's notices and the
// record of an installer started at exit (update-attempt).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/breakable_mutex.hpp"
#include "base/json.hpp"
#include "core/notices.hpp"
#include "maint/update_attempt.hpp"

namespace velmoth {

// What the updater facility answers when the feed offers an update.
struct FeedRelease {
  std::string version;          // the offered version
  std::string current_version;  // the running version as the facility sees it
  std::optional<std::string> notes;
  std::string download_url;  // used by the facility only
  std::string signature;     // the facility's own signature of the download
  Json raw;                  // the feed's whole object ("min_build", "release_sig")
};

// A verified update: the release and the whole installer, kept in memory until exit.
struct PendingUpdate {
  FeedRelease release;
  std::string installer;
};

struct UpdateState {
  // "" (nothing checked yet), "checking", "current", "needs-newer", "downloading", "ready" or
  // "error".
  std::string status;
  std::string new_version;  // the version of the last answer that named one
  std::string notes;        // of the update being downloaded or ready
  std::string error;        // the reason of the last failure; cleared when a check starts
  std::string needs_newer_logged;
  std::uint64_t last_check = 0;  // Unix seconds the feed last answered
  std::uint64_t downloaded = 0;  // bytes
  std::optional<std::uint64_t> total;
  std::optional<PendingUpdate> pending;  // once set, kept until the process ends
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
// Held only for short reads and writes (never across a network wait, an emit or a file
// operation), except by the exit's installer step.
LockedUpdateState lock_update_state();

// Tests only: the state as at process start (nothing pending, no failures, no install asked).
void reset_update_state();

// Set by update_restart: the exit starts the pending installer.
std::atomic<bool>& install_on_exit();
// Consecutive "update_check" failures (the first two are not shown).
std::atomic<std::uint32_t>& update_failures();

// The update-state payload (takes the lock): {"enabled": true, "version", "status", "lastCheck",
// "newVersion", "notes", "error", "downloaded", "total", "reason"}; "reason" is the notice of
// `error` ({"code","cause","line","fix"}) while the status is "error", else null.
Json update_state_json(std::string_view running_version);

// "update-attempt" in the data folder: line 1 the version an installer was started for, line
// 2 "shown" once the failure notice for it has been shown.
std::string update_attempt_path();
// Deletes update-attempt (failures ignored); a state left by a failed install ("install
// failed") goes back to nothing checked, without a version.
void forget_install_attempt();

// Removes every notice whose code begins with `prefix` (byte comparison), keeping the order of
// the rest.
void clear_status_flags(StatusList& status, std::string_view prefix);
// Clears the notices whose code begins with "update"; then, for an error text, raises its
// notice, except the first two "update_check" failures in a row. No text resets the count.
void raise_update_notice(StatusList& status, std::optional<std::string_view> error_text);

}  // namespace velmoth
