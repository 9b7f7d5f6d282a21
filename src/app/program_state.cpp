/*
 * Holds the process-wide objects as function-local statics: each is made on first use, and the
 * language lets one thread make it while others wait. Making the hit loop or the hot keys also
 * makes the bars if needed, since both are built on the same Bars. The guard record gives out
 * copies under its lock, so no caller sees a half-written one.
 */
#include "app/program_state.hpp"

#include <utility>

#include "apps/window_state.hpp"
#include "bar/bars.hpp"
#include "bar/hits.hpp"
#include "bar/hotkeys.hpp"
#include "bar/mode_rules.hpp"
#include "media/feed_wake.hpp"
#include "media/idle.hpp"
#include "media/sysstat.hpp"
#include "services/ai_settings.hpp"
#include "shelf/shelf_commands.hpp"
#include "tray/parked_threads.hpp"
#include "tray/shell_hook.hpp"

namespace velmoth {

void GuardRecord::set(GuardProcess guard) {
  std::lock_guard lock(mutex_);
  guard_ = std::move(guard);
}

void GuardRecord::clear() {
  std::lock_guard lock(mutex_);
  guard_.reset();
}

std::optional<GuardProcess> GuardRecord::get() const {
  std::lock_guard lock(mutex_);
  return guard_;
}

std::optional<GuardProcess> GuardRecord::take() {
  std::lock_guard lock(mutex_);
  // Reading and clearing share one lock, so when two callers take at once only one gets the guard.
  return std::exchange(guard_, std::nullopt);
}

ProgramState& program_state() {
  static ProgramState state;
  return state;
}

std::shared_ptr<Bars> program_bars() {
  static const std::shared_ptr<Bars> bars = std::make_shared<Bars>();
  return bars;
}

std::shared_ptr<HitLoop> program_hit_loop() {
  static const std::shared_ptr<HitLoop> loop = [] {
    auto made = std::make_shared<HitLoop>(program_bars());
    made->neighbours.idle_ms = [] { return idle_ms(); };
    made->neighbours.session_away = [] { return session_locked().load(); };
    made->neighbours.display_off = [] { return display_off().load(); };
    made->neighbours.shelf_dragging = [] { return shelf::shelf_drag_active().load(); };
    // This assignment replaces the whole list and the lines below append to it, so an entry added
    // above it would be lost.
    made->neighbours.on_user_back = {[] { wake_feed(kWakeUserBack); }};
    made->neighbours.on_user_back.push_back([] { program_sysstat().kick(); });
    made->neighbours.on_user_back.push_back(wake_parked_threads);
    made->neighbours.on_user_back.push_back([] { claude_usage_wake().unpark(); });
    return made;
  }();
  return loop;
}

std::shared_ptr<ModeRules> program_mode_rules() {
  static const std::shared_ptr<ModeRules> rules = std::make_shared<ModeRules>();
  return rules;
}

std::shared_ptr<Hotkeys> program_hotkeys() {
  static const std::shared_ptr<Hotkeys> keys = std::make_shared<Hotkeys>(program_bars(), return_window());
  return keys;
}

}  // namespace velmoth
