// Screen time: while the screenTime preference is on, the seconds each app spends in front, its
// stretches of use (spans) and the user's breaks, per local day, kept in one file per day
// (day/screen_time_day.hpp) and summed up for the vask's card (screen_today).
//
// The window-events thread drives it: charge() on every foreground change, tick() on every
// timer tick (normally 5 s apart). Time is charged to the app in front from the last accounted
// moment on, in whole seconds of the local day; a gap over 60 s (sleep, a stalled thread, a
// clock jump) and a clock going back charge nothing. The lock app ("lockapp.exe") and a window
// whose image path cannot be read count as no app. Input idle for 120 s or more records a break
// from the last input; over 300 s the user is away: the time since the last input is taken
// back and nothing is charged until input returns. While a full-screen window is in front, up to
// 30 minutes without input count as none. The day is written every 12th tick when it changed,
// at midnight (the old day finished at 86400, files older than 30 days pruned) and at exit
// (save); a failed write is reported through `saved` and tried again at the next save.
//
// All state is behind one lock; it is set up at the first use (pruning and loading today's
// file) and dropped when the preference goes off (save_and_drop). The display name and the
// image path of a window are read without the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "core/commands_gen.hpp"
#include "day/screen_time_day.hpp"
#include "day/zone.hpp"
#include "platform/win_types.hpp"

namespace velmoth::day {

// A local date and time, to the millisecond.
struct LocalMoment {
  Date date;
  std::int64_t ms = 0;  // since local midnight
  std::uint32_t second() const { return static_cast<std::uint32_t>(ms / 1000); }
};

// The local moment now in the system zone.
LocalMoment zoned_now();

// What screen time asks of the rest of the program (each may be empty where a test needs none).
struct ScreenTimeSources {
  std::function<bool()> enabled;                                       // the screenTime preference
  std::function<LocalMoment()> now;                                    // default: zoned_now
  std::function<platform::Hwnd()> foreground;                          // the window in front
  std::function<std::optional<std::uint64_t>()> idle_ms;               // since the last input
  std::function<std::string(platform::Hwnd)> image_path;               // "" when unknown
  std::function<std::string(const std::string& path)> display_name;    // of an executable
  std::function<bool()> full_screen;                                   // the bars' full-screen flag
  std::function<std::uint64_t()> wake_ms;                              // last resume, ms since 1970
  std::function<void(const std::optional<std::string>& error)> saved;  // after each write attempt
};

struct DaySummary {
  std::string date;
  std::uint32_t total = 0;  // wraps
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
};

// The summaries of the days `first` to `last` days before `today`, in that order.
std::vector<DaySummary> past_day_summaries(const Date& today, int first, int last);
// {"date","total","sofar"}: sofar sums each span's part before second `at` of the day.
Json past_day_json(const DaySummary& summary, std::uint32_t at);
// Deletes the day files more than 30 days before `today`; other names stay.
void prune_screentime_days(const Date& today);

class ScreenTime {
 public:
  explicit ScreenTime(ScreenTimeSources sources = {});
  ~ScreenTime();
  ScreenTime(const ScreenTime&) = delete;
  ScreenTime& operator=(const ScreenTime&) = delete;
  // Replaces the sources (at set-up, before any thread uses this).
  void set_sources(ScreenTimeSources sources);

  // The window in front changed (0: none).
  void charge(platform::Hwnd window);
  // One timer tick with the full-screen flag.
  void tick(bool full_screen);
  // The vask card's figures: {"date","now","idle","first","breaks","days","fullscreen","wake",
  // "total","apps","spans"}; "off" (and nothing set up) while the preference is off.
  std::expected<Json, std::string> today();
  // Charges up to now and writes the current day; nothing when nothing was set up.
  void save();
  // save, then forgets everything (the preference went off).
  void save_and_drop();

  // For tests: whether the state is set up, and a copy of the current day.
  bool active();
  std::optional<ScreenDay> current_day();
  // The full-screen flag as the last tick saw it.
  bool fullscreen_seen() const { return fullscreen_seen_.load(); }

 private:
  struct State;
  bool enabled() const;
  LocalMoment now() const;
  State& state_locked();  // sets up when absent
  std::vector<ScreenDay> advance(State& s, const LocalMoment& moment);
  void charge_to(State& s, std::uint32_t second, bool allowed);
  void rollover(State& s, std::vector<ScreenDay> finished);
  void write(ScreenDay& day);

  ScreenTimeSources sources_;
  std::mutex mutex_;
  std::unique_ptr<State> state_;
  std::atomic<bool> fullscreen_seen_{false};
};

// The program's one screen-time record.
ScreenTime& program_screen_time();

void install_screen_time_commands(CommandHandlers& h);

}  // namespace velmoth::day
