#include "app/program_state.hpp"

#include <utility>

#include "apps/window_state.hpp"
#include "bar/bars.hpp"
#include "bar/hotkeys.hpp"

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

std::shared_ptr<Hotkeys> program_hotkeys() {
  static const std::shared_ptr<Hotkeys> keys = std::make_shared<Hotkeys>(program_bars(), return_window());
  return keys;
}

}  // namespace velmoth
