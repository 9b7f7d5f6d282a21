// The brightness pop-up's native half: velmoth-bright follows the WMI brightness events of a
// built-in screen, sends `brightness` for the levels worth showing, and keeps Windows' flyout in
// step with the volume pop-up. Its state (brightness_state) tells the volume pop-up whether
// there is brightness to show at all.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace velmoth {

struct BrightnessHooks {
  std::function<void(int level)> emit;  // `brightness` to every window
  std::function<bool()> bright_osd;     // the preference brightOsd
  // When an event came; empty: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> now;
};

// Whether a level is shown: a change of 5 or more, or a smaller one within a second of an
// earlier event (a held key), never a small first one.
bool brightness_worth_showing(int level, int last,
                              std::optional<std::chrono::steady_clock::duration> since_last);

// The watch on the calling thread; returns when it ends (state 1 or 3).
void brightness_watch_main(const BrightnessHooks& hooks);
std::expected<void, std::string> start_brightness_watch(BrightnessHooks hooks);

}  // namespace velmoth
