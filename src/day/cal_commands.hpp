// The calendar commands: cal_links, set_cal_links, cal_retry, cal_state and cal_month. They
// read the saved links from top.json and the feed's state (day/cal_feed.hpp); holding the
// calendar lock (then the Google lock) they take the readings of the kept texts (reading a text
// that changed since the last call) and copy the Google events of the window, then expand and
// answer without the locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "core/commands_gen.hpp"
#include "day/cal_feed.hpp"
#include "day/zone.hpp"

namespace velmoth::day {

// The status shared by cal_state and cal_month, from the saved links, the calendar state and
// the Google state (callers hold both locks).
struct CalStatus {
  bool configured = false;
  bool loaded = false;
  std::optional<std::string> error;
  bool stale = false;
  bool google_auth = false;
  std::vector<std::optional<std::string>> link_errors;
};

// Copies of the Google events that overlap [from, to) (an event lasts at least one second), in
// stored order; the caller holds the Google lock.
std::vector<CalEvent> gcal_events_in_range(const GcalState& gcal, std::int64_t from, std::int64_t to);

// cal_state's answer at `now` with days counted in `zone`: {"configured","loaded","error",
// "stale","google_auth","link_errors","today","next","day","tomorrow"}.
Json cal_state_answer(std::int64_t now, const Zone& zone);

// cal_month's answer for [from, min(to, from + 62 days)): {"week_start","events","loaded",
// "error","google_auth","configured"}; people are left out of the events.
Json cal_month_answer(std::int64_t from, std::int64_t to, const Zone& zone, int week_start);

// set_cal_links: the checked links saved (under the top.json writers' lock), then a wake; the
// refusal, the load's or the save's error text otherwise.
std::optional<std::string> set_cal_links(const std::vector<std::string>& links);

// The user's first day of the week as cal_month answers it: 0 Sunday ... 6 Saturday; 1 when the
// locale cannot say.
int week_start_of_locale();

void install_cal_commands(CommandHandlers& h);

}  // namespace velmoth::day
