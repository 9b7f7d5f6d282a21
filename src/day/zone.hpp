// Civil dates and time zones of the calendar. Instants are signed seconds since
// 1970-01-01T00:00:00Z; dates run from year -9999 to 9999 (the range every conversion keeps
// to). Zones come from ICU's copy of the time-zone database.
#pragma once

#include <unicode/uversion.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

U_NAMESPACE_BEGIN
class BasicTimeZone;
U_NAMESPACE_END

namespace velmoth::day {

struct Date {
  int year = 1970;
  int month = 1;
  int day = 1;
  auto operator<=>(const Date&) const = default;
};

inline constexpr int kMinYear = -9999;
inline constexpr int kMaxYear = 9999;

bool is_valid_date(const Date& date);
int days_in_month(int year, int month);
// Days since 1970-01-01 (the date need not be valid; months and days are taken as they are).
std::int64_t days_from_civil(int year, int month, int day);
inline std::int64_t days_from_civil(const Date& d) { return days_from_civil(d.year, d.month, d.day); }
Date civil_from_days(std::int64_t days);
// Monday 1 to Sunday 7.
int weekday_of_days(std::int64_t days);
// Days since the epoch of the first and last dates in range.
std::int64_t min_days();
std::int64_t max_days();

// A zone: a database zone (named), UTC (named "UTC"), or the caller's local zone, which has no
// name (its times are read as local time wherever a name is asked for).
class Zone {
 public:
  // The database zone of this exact name, or none.
  static std::optional<Zone> from_database(std::string_view name);
  static Zone utc();
  // A zone without a name that behaves as the given one (or as UTC without one).
  static Zone unnamed(const std::optional<Zone>& like);

  const std::optional<std::string>& name() const { return name_; }
  // The same name (or none) and the same offsets at every instant.
  bool same_as(const Zone& other) const;
  // Offset from UTC in seconds at an instant.
  std::int32_t offset_at(std::int64_t instant) const;
  // The instant a wall-clock time shows, for a date in range: a time in a gap moves forward by
  // the length of the gap; a time shown twice is the first of the two. None out of range.
  std::optional<std::int64_t> instant_of(const Date& date, std::int32_t seconds_of_day) const;
  // The date an instant shows here (clamped to the date range).
  Date date_at(std::int64_t instant) const;
  std::int32_t seconds_of_day_at(std::int64_t instant) const;
  // The instants [first, last) around `instant` between the zone's changes of offset, over
  // which the offset is that at `instant` (the whole line for a zone without changes).
  std::pair<std::int64_t, std::int64_t> steady_span(std::int64_t instant) const;

 private:
  friend class ZoneWalk;
  std::optional<std::string> name_;
  std::shared_ptr<const icu::BasicTimeZone> tz_;
};

// Zone::instant_of and date_at for many times of one zone, asking the database only near a
// change of offset: an instant inside a steady span the walk has learnt has that span's offset,
// and a wall time whose instant lies two days or more inside one has exactly that instant. It
// keeps the last few spans, so walking back and forth over a change costs nothing more. The
// zone must outlive the walk (or the walk's next follow).
class ZoneWalk {
 public:
  explicit ZoneWalk(const Zone& zone) : zone_(&zone) {}
  // Walks `zone` from now on; what was learnt is kept when it has the same data.
  void follow(const Zone& zone);
  std::optional<std::int64_t> instant_of(const Date& date, std::int32_t seconds_of_day);
  Date date_at(std::int64_t instant);

 private:
  struct Span {
    std::int64_t first = 0;
    std::int64_t last = 0;  // empty until learnt
    std::int32_t offset = 0;
  };
  const Span& learn(std::int64_t instant);
  const Zone* zone_;
  Span spans_[4];
  std::size_t next_ = 0;  // the span the next lesson replaces
};

// An instant with the zone it was read in and the civil date and time it shows there.
struct ZonedDateTime {
  std::int64_t instant = 0;
  Zone zone = Zone::utc();
  Date date;
  std::int32_t seconds_of_day = 0;
};

// The system zone: the process's TZ, else the host's; a UTC-like zone without a name when
// neither names a zone the database knows.
Zone system_zone();

// Local midnight of a date in a zone, or none out of range.
std::optional<std::int64_t> midnight(const Zone& zone, const Date& date);

}  // namespace velmoth::day
