// Calendar events from ICS texts: the record the pages receive, the reading of one text, and
// its occurrences over a window of time.
//
// Reading never fails: what cannot be read is skipped (a line, a value, a rule, an event), a
// broken rule leaves the event's single start, and an event without a start or cancelled yields
// nothing. A text is read once (IcsReading) and expanded over any number of windows; the cost
// of an expansion is bounded by the text and the window, not by the age of a rule: a rule is
// walked from the period before the one holding `from`, at most 20,000 periods, and stops at
// the first candidate at or after `to`. A reading is immutable and touches no shared state:
// any thread may expand it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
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
// The same for an occurrence of `record`: its own start, end and calendar mark, and with
// People::Left, no names and no others.
Json cal_event_json(const CalEvent& record, std::int64_t start, std::int64_t end, std::string_view cal,
                    People people);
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

// One occurrence of an event: its start and end, the record every occurrence of the event
// shares (its own start and end are not this occurrence's), and its calendar mark. Valid while
// the reading (or the list) holding the record and the mark's text live.
struct Occurrence {
  std::int64_t start = 0;
  std::int64_t end = 0;
  const CalEvent* record = nullptr;
  std::string_view cal;
};

// Sorts by start, stably.
void sort_by_start(std::vector<Occurrence>& occurrences);

// A text read once in a local zone (floating times, dates and all-day events are read in it):
// its events with their rules, exclusions and overrides, and each event's record built with or
// without its people.
class IcsReading {
 public:
  IcsReading(std::string_view text, const Zone& local, People people = People::Named);
  ~IcsReading();
  IcsReading(const IcsReading&) = delete;
  IcsReading& operator=(const IcsReading&) = delete;

  const Zone& local() const { return local_; }
  // Appends the occurrences that overlap [from, to) in the order they are produced (event by
  // event in text order, each event's ascending), marked `cal`. Reuses its own buffers only
  // through `out`: concurrent calls on one reading are safe.
  void occurrences(std::int64_t from, std::int64_t to, std::string_view cal,
                   std::vector<Occurrence>& out) const;

 private:
  struct Event;
  Zone local_;
  std::vector<Event> events_;
};

// The occurrences of the text's events that overlap [from, to), sorted by start (stably).
// Floating times, dates and all-day events are read in `local`.
std::vector<CalEvent> parse_ics(std::string_view text, std::int64_t from, std::int64_t to, const Zone& local,
                                People people = People::Named);

// A text kept for a link, shared with the readings made of it: the same object is the same text.
using KeptText = std::shared_ptr<const std::string>;

// A link's reading and its calendar mark ("i" and the link's position).
struct LinkReading {
  std::string cal;
  std::shared_ptr<const IcsReading> reading;
};

// The readings of the links' kept texts, each made once and reused while its link keeps the
// same text object and the local zone stays the same (a new text, even of equal bytes in a new
// object, or another zone, is read again). Not locked: the owner guards it.
class IcsReadings {
 public:
  // Each link that has a kept text, in link order, with its reading (people included) and mark;
  // readings of links that no longer have that text are dropped.
  std::vector<LinkReading> for_links(const std::vector<std::string>& links,
                                     const std::map<std::string, KeptText>& texts, const Zone& local);
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    KeptText text;
    std::shared_ptr<const IcsReading> reading;
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

// The occurrences of every link's reading in link order (not sorted: sort_by_start of the
// result gives what sorting each link's occurrences and then the whole list would).
std::vector<Occurrence> occurrences_in_range(const std::vector<LinkReading>& links, std::int64_t from,
                                             std::int64_t to);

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
