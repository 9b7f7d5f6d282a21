// The program's own volume pop-up in place of Windows' flyout: the thread velmoth-osd turns the
// default output's volume notifications into `volume` events (at most one every 30 ms, the
// newest value winning) and after each change decides whether Windows' flyout is hidden (made
// transparent and moved far off screen) or given back. While it is hidden its former extended
// style is in `osd-before.txt` of the data folder, so that the guard or `--restore-taskbar` can
// give it back after a crash; a flyout that cannot be recorded there is never hidden.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "base/json.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

inline constexpr std::string_view kOsdBeforeName = "osd-before.txt";

// The brightness watch's state (1 none, 2 running, 3 stopped; 0 before it decided).
inline constexpr std::uint8_t kBrightUndecided = 0, kBrightNone = 1, kBrightRunning = 2, kBrightStopped = 3;
std::atomic<std::uint8_t>& brightness_state();
// The last `osd_vask_open`.
std::atomic<bool>& vask_open_flag();
// Set by the device notification when the default output changed; taken by velmoth-osd.
std::atomic<bool>& osd_endpoint_stale();

// A message for velmoth-osd: a volume change (0..1), decide again (negative), or resolve the
// endpoint again (not a number). Dropped while the thread does not run.
void send_osd(float volume, bool muted);

// What the decision reads.
struct OsdSwitches {
  std::function<bool()> volume_osd;  // the preference volumeOsd
  std::function<bool()> bright_osd;  // the preference brightOsd
  std::function<bool()> full_screen;
  std::function<bool()> vask_on;
};

// Hides Windows' flyout when the switches allow it (answers the retry count: 0, or 12 when the
// flyout could not be hidden yet), else gives it back (0).
int apply_volume_flyout(const OsdSwitches& switches);
// Finds (or reuses) Windows' flyout, records it in osd-before.txt and hides it; false when
// there is none or it could not be recorded.
bool hide_volume_flyout();
// Gives back the flyout this process hid (at most once per hide) and deletes osd-before.txt.
void restore_volume_flyout();
// Gives back a flyout an earlier run left hidden, from osd-before.txt, when its handle still
// names Explorer's flyout window; deletes the file in every case.
void restore_flyout_from_file();

// The `volume` payload {volume, muted}.
Json volume_json(float volume, bool muted);

// Starts velmoth-osd; `emit` sends `volume` to every window.
std::expected<void, std::string> start_osd_thread(OsdSwitches switches,
                                                  std::function<void(const Json&)> emit);

}  // namespace velmoth
