// Calendar events from ICS texts: the record the pages receive, and the reading of one text into
// the occurrences that overlap a window of time.
//
// parse_ics never fails: what cannot be read is skipped (a line, a value, a rule, an event), a
// broken rule leaves the event's single start, and an event without a start or cancelled yields
// nothing. Its cost is bounded by the text and the window, not by the age of a rule: a rule is
// walked from the period before the one holding `from`, at most 20,000 periods, and stops at the
// first candidate at or after `to`. It touches no shared state and runs on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "day/ics_reader.hpp"
#include "day/zone.hpp"

namespace velmoth::day {

// Whether the records carry their people (a month view shows none, and saves deriving them).
enum class People { Named, Left };

// One occurrence as the pages receive it.
struct CalEvent {
  std::int64_t start = 0;
  std::int64_t end = 0;  // equal to start for an event without length
  std::string title;
  std::optional<std::string> url;   // only a value beginning with "http"
  std::optional<std::string> join;  // a link on a known meeting host
  bool all_day = false;             // start and end are local midnights
  std::string place;                // one line, at most 80 characters; empty when it is a link
  std::vector<std::string> people;  // at most 3 display names
  std::uint32_t others = 0;         // people counted beyond those named
  std::string cal;                  // "i" and the link's index for ICS links
  std::optional<std::string> colour;
  bool operator==(const CalEvent&) const = default;
};

// {"start","end","title","url","join","all_day","place","people","others","cal","colour"} in
// that order; absent values are null.
Json cal_event_json(const CalEvent& event);
// A JSON array of the events, compact.
std::string cal_events_json_text(const std::vector<CalEvent>& events);

// The record of one occurrence: title, url, place, meeting link, people and others. People
// whose address is `own_address` (ASCII case-insensitive), rooms, resources and decliners are
// left out; the rest are counted once each by address (else name).
CalEvent build_cal_event(const IcsEvent& event, std::int64_t start, std::int64_t end, bool all_day,
                         const std::optional<std::string>& own_address, People people = People::Named);

// Sorts by start, stably (events of equal start keep their order); each record moves once.
void sort_by_start(std::vector<CalEvent>& events);

// Copies of the events, in order, whose end (at least start + 1 second) is after t.
std::vector<CalEvent> events_ending_after(const std::vector<CalEvent>& events, std::int64_t t);

// The occurrences of the text's events that overlap [from, to), sorted by start (stably).
// Floating times, dates and all-day events are read in `local`.
std::vector<CalEvent> parse_ics(std::string_view text, std::int64_t from, std::int64_t to, const Zone& local,
                                People people = People::Named);

// The events of each link's kept text in link order, each event's `cal` set to "i" and the
// link's position (a link without a text keeps its number). Not sorted: sort_by_start of the
// result gives what sorting each link's parse_ics and then the whole list would.
std::vector<CalEvent> cal_events_in_range(const std::vector<std::string>& links,
                                          const std::map<std::string, std::string>& bodies, std::int64_t from,
                                          std::int64_t to, const Zone& local, People people = People::Named);

// --- Recurrence rules (exposed for the tests) ---------------------------------------------------

enum class Freq { Daily, Weekly, Monthly, Yearly };

struct ByDay {
  bool has_ordinal = false;
  std::int8_t ordinal = 0;
  int weekday = 1;  // Monday 1 .. Sunday 7
};

struct RecurRule {
  Freq freq = Freq::Daily;
  std::int64_t interval = 1;
  std::optional<std::uint64_t> count;
  std::optional<std::int64_t> until;
  int wkst = 1;
  std::vector<ByDay> byday;
  std::vector<std::int8_t> bymonthday;
  std::vector<std::int8_t> bymonth;
  std::vector<std::int16_t> bysetpos;
};

// The rule of an RRULE text for an event starting at `start`; none when FREQ is missing or
// unreadable, or UNTIL cannot be read.
std::optional<RecurRule> parse_rrule(std::string_view text, const ZonedDateTime& start, ZoneBook& zones);

}  // namespace velmoth::day
