// The layers under parse_ics (day/ics.hpp): content lines and their values, dates and zones,
// the zone definitions of a text and its VEVENT components. Nothing here fails as a whole: what
// cannot be read is skipped at the smallest level (a line, a parameter, a value). Exposed for
// the tests; the program calls parse_ics.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "day/zone.hpp"

namespace velmoth::day {

// --- Content lines and values -------------------------------------------------------------

// One unfolded line: the name ASCII-upper-cased, the parameters in line order (keys
// ASCII-upper-cased, values without their surrounding double quotes), the value unchanged.
struct ContentLine {
  std::string name;
  std::vector<std::pair<std::string, std::string>> params;
  std::string value;
};

// An ATTENDEE or ORGANIZER: its CN unescaped, its address after "mailto:" (empty without one),
// and whether it is a room or a resource or declined.
struct Person {
  std::string name;
  std::string address;
  bool skip = false;
  bool operator==(const Person&) const = default;
};

// The lines of a text: split at line feeds (one carriage return before each dropped), a piece
// beginning with a blank or a tab continues the line before it.
std::vector<std::string> unfold_lines(std::string_view text);

// None when the line has no colon outside double quotes.
std::optional<ContentLine> parse_content_line(std::string_view line);

// The value of the first parameter with exactly this key.
std::optional<std::string_view> param_value(const ContentLine& line, std::string_view key);

// "\," "\;" "\\" give the character, "\n" and "\N" one blank; any other backslash stays.
std::string unescape_text(std::string_view text);

// A signed decimal number of the type's width: an optional sign and digits, nothing else.
template <class Int>
std::optional<Int> parse_number(std::string_view text);

// "+hhmm" or "-hhmm[ss]" in seconds.
std::optional<std::int32_t> parse_utc_offset(std::string_view text);

// "P[nW][nD][T[nH][nM][nS]]" in seconds, up to 36,500 days; no sign, upper-case letters only.
std::optional<std::int64_t> parse_duration(std::string_view text);

Person parse_person(const ContentLine& line);

// --- Dates and zones ------------------------------------------------------------------------

// A date of the text, or an instant with the zone and civil time it was read in.
using IcsDate = std::variant<std::monostate, Date, ZonedDateTime>;

// The zones one reading needs, each looked up once.
class ZoneBook {
 public:
  explicit ZoneBook(Zone local) : local_(std::move(local)) {}
  const Zone& local() const { return local_; }
  // A database zone by its exact name (the library's own lookup).
  std::optional<Zone> database(std::string_view name);
  // An identifier of a text: a database name, a Windows zone name (any ASCII case), or a
  // vendor prefix before a database name ("/vendor/2024/America/New_York").
  std::optional<Zone> resolve_tzid(std::string_view text);

 private:
  Zone local_;
  std::map<std::string, std::optional<Zone>, std::less<>> cache_;
};

// The fixed Windows zone names and their database names, in the order they are tried.
struct WindowsZone {
  std::string_view windows;
  std::string_view iana;
};
extern const std::vector<WindowsZone> kWindowsZones;

// "YYYYMMDD" gives a date; "YYYYMMDDTHHMM[SS][...][Z]" an instant in UTC (a last "Z"), in the
// zone `tzid` resolves to, else in the local zone. A wall time in a gap moves forward by the
// gap; a repeated one is the first.
IcsDate parse_ics_date(std::string_view value, std::optional<std::string_view> tzid, ZoneBook& zones);

// As parse_ics_date with the line's TZID, or, with VALUE=DATE, the first eight characters as a
// date.
IcsDate parse_date_property(const ContentLine& line, ZoneBook& zones);

// The VTIMEZONE identifiers the database does not know, each mapped to the first zone of the
// Windows table whose winter and summer offsets of 2026 match the definition's.
using ZoneAliases = std::map<std::string, std::string, std::less<>>;
ZoneAliases read_timezones(const std::vector<std::string>& lines, ZoneBook& zones);

// --- Events -----------------------------------------------------------------------------------

struct ExDate {
  std::variant<std::int64_t, Date> at;  // an instant, or a whole day
};

// One VEVENT as read.
struct IcsEvent {
  std::optional<ZonedDateTime> start;
  std::optional<std::int64_t> end_instant;
  std::optional<std::int64_t> duration;
  std::optional<std::int64_t> recurrence_id;
  std::string uid;
  std::string title;
  std::string location;
  std::string description;
  std::vector<ExDate> exdates;
  std::vector<std::int64_t> rdates;
  std::string conference;
  std::vector<Person> attendees;  // at most kMaxAttendees
  std::optional<std::string> url;
  std::optional<std::string> rrule;
  std::optional<Person> organizer;
  std::optional<Date> end_date;
  bool all_day = false;
  bool cancelled = false;
  bool ms_all_day = false;
};

inline constexpr std::size_t kMaxAttendees = 500;

// The first X-WR-CALNAME holding an "@", trimmed: the calendar's own address.
std::optional<std::string> find_own_address(const std::vector<std::string>& lines);

// The VEVENT components in text order; components nested inside one are skipped.
std::vector<IcsEvent> read_events(const std::vector<std::string>& lines, const ZoneAliases& aliases,
                                  ZoneBook& zones);

}  // namespace velmoth::day
