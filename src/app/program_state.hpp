// The process-wide state of the program's life: written once at start or by one owner, read by
// the start-up, the bar set-up, the hand-over, the guard and the exit sequence. Every member is
// safe from any thread: flags are atomics, the guard record is read and written under its lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmoth {

struct Bars;
class Hotkeys;
class HitLoop;
struct ModeRules;

// The guard process this run started: its number, and what identifies that very process
// (its creation time and full image path as read right after it reported), so that a number
// reused by another process is never taken for it.
struct GuardProcess {
  std::uint32_t pid = 0;
  std::optional<std::int64_t> created_ms;  // none when it could not be read
  std::string image_path;                  // Windows form; empty when it could not be read
};

class GuardRecord {
 public:
  void set(GuardProcess guard);
  void clear();
  // The recorded guard, leaving it recorded.
  std::optional<GuardProcess> get() const;
  // The recorded guard, clearing the record.
  std::optional<GuardProcess> take();

 private:
  mutable std::mutex mutex_;
  std::optional<GuardProcess> guard_;
};

struct ProgramState {
  // The data folder showed no earlier use at start (set once by the start-up checks).
  std::atomic<bool> first_run{false};
  // The bar set-up has begun (set first thing, once per process).
  std::atomic<bool> bars_started{false};
  // A replacement process was started by a restart; no installer runs at exit.
  std::atomic<bool> restarting{false};
  // The attempt to start the guard has finished, successfully or not.
  std::atomic<bool> guard_start_done{false};
  GuardRecord guard;
};

// The one state of this process.
ProgramState& program_state();

// The program's bar state, one per process, made at first use. The bar set-up attaches the
// application to it (app/bar_setup.hpp); the placement and taskbar commands, the exit sequence
// and the bar threads share it.
std::shared_ptr<Bars> program_bars();

// The program's global hot keys (their thread starts with the bar set-up; the commands serve
// their state before that).
std::shared_ptr<Hotkeys> program_hotkeys();

// The program's pointer loop over the bar windows, with its neighbours filled (its thread
// starts with the bar set-up; `set_hit` serves before that).
std::shared_ptr<HitLoop> program_hit_loop();

// The mode-rules switch that `set_mode_rules` sets and the window-events thread reads.
std::shared_ptr<ModeRules> program_mode_rules();

}  // namespace velmoth
