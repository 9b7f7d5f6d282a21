// Windows' Do Not Disturb held for the vask's quiet mode, and always given back: the hold state,
// the marker file `dnd-held.json` that outlives the process while the hold lasts (or while
// giving it back failed), the primitives that read and set Windows' notification mode, the
// release, the recovery at the next start and the restore at exit. Every change of Windows'
// mode runs as a job on `velmoth-com-mta`, one at a time; the hold's lock is held for a whole
// hold, release or recovery.
//
// The marker records the build it was written on (the current build). When the marker cannot be
// written, the hold is released at once and answered "not-followed": a hold the next start
// could not find would never be given back after a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace velmoth {

// Windows' mode: 0 off, 1 priority, 2 alarms.
inline constexpr std::uint32_t kDndOff = 0;
inline constexpr std::uint32_t kDndPriority = 1;
inline constexpr std::uint32_t kDndAlarms = 2;

struct DndHold {
  bool held = false;
  std::uint32_t mode = kDndOff;
};

struct DndOutcome {
  std::string code;
  std::string note;
  friend bool operator==(const DndOutcome&, const DndOutcome&) = default;
};

// The hold and its lock.
std::mutex& dnd_state_lock();
DndHold& dnd_hold();  // only under dnd_state_lock

// The Windows builds on which the program changes Do Not Disturb (26300 alone; never 0).
bool verified_dnd_build(std::uint32_t build);

std::string dnd_marker_path();
// The marker's bound: a larger file is unreadable (and removed).
inline constexpr std::size_t kMaxDndMarkerBytes = 64 * 1024;
// {"profile":"priority","at":<now>,"build":<build>}, saved atomically; false when not written.
bool write_dnd_marker(const std::string& path, std::uint32_t build);
void delete_dnd_marker(const std::string& path);

// The mode, or the failure's text (builds below 22621 cannot read it).
std::expected<std::uint32_t, std::string> read_dnd_mode();
// Profile 0 Unrestricted, 1 PriorityOnly, 2 AlarmsOnly.
std::expected<void, std::string> set_quiet_profile(int index);
// "off", "priority", "alarms", or "unknown" when the mode cannot be read.
std::string dnd_state_word();

// Gives the hold back (caller holds dnd_state_lock); the hold is not held afterwards.
DndOutcome release_dnd(DndHold& hold, const std::string& marker);
// The recovery at start, with the quiet mode's `focus` flag; none when there is no marker.
std::optional<DndOutcome> dnd_task(bool focus);
// `dnd_quiet`'s job: {state, note, windows}.
Json hold_dnd(bool on);

// The body of `velmoth-dnd-recover`: reads `focus` from config.json, runs the recovery on the
// MTA worker and logs its outcome.
void run_dnd_recovery();
// The exit step: when the hold is held, the release on the MTA worker, waited for within
// `bound_ms`.
void restore_dnd_at_exit(std::uint32_t bound_ms);

}  // namespace velmoth
