/*
 * Converts between instants, civil dates and wall-clock times, with ICU supplying the offsets. The
 * date arithmetic is plain integer work on day counts, and a Zone adds or removes the offset
 * around it. Copies of a Zone share one constant ICU object, and a Zone without one acts as UTC.
 * ZoneWalk sits on top and remembers steady spans, turning to the Zone only when no remembered
 * span settles the question.
 */
#include "day/zone.hpp"

#include <unicode/basictz.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <tuple>

namespace velmoth::day {

namespace {

// Rounds towards minus infinity where C++ division rounds towards zero, so instants before 1970
// fall on the right day: -1 / 86400 gives 0 with remainder -1, and the correction makes it -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Instants this far either way are beyond the date range, and still far from overflowing.
constexpr std::int64_t kFarSpan = 400LL * 366 * 86400 * 30;

// The date an instant (within kFarSpan) shows at this offset, clamped to the date range.
Date date_with_offset(std::int64_t instant, std::int32_t offset) {
  const std::int64_t days = floor_div(instant + offset, 86400);
  return civil_from_days(std::clamp(days, min_days(), max_days()));
}

bool is_unknown(const icu::TimeZone& tz) {
  icu::UnicodeString id;
  tz.getID(id);
  return id == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID);
}

// Takes ownership of `tz` whatever the outcome, deleting it when it is refused. ICU answers an
// unrecognised name with its unknown zone instead of null, hence the check by id; the cast is
// needed because the transition and local-time lookups belong to BasicTimeZone.
std::shared_ptr<const icu::BasicTimeZone> adopt(icu::TimeZone* tz) {
  if (tz == nullptr) return nullptr;
  auto* basic = dynamic_cast<icu::BasicTimeZone*>(tz);
  if (basic == nullptr || is_unknown(*tz)) {
    delete tz;
    return nullptr;
  }
  return std::shared_ptr<const icu::BasicTimeZone>(basic);
}

}  // namespace

static bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

bool is_valid_date(const Date& date) {
  return date.year >= kMinYear && date.year <= kMaxYear && date.month >= 1 && date.month <= 12 &&
         date.day >= 1 && date.day <= days_in_month(date.year, date.month);
}

// The proleptic Gregorian day count of a civil date (days since 1970-01-01).
std::int64_t days_from_civil(int year, int month, int day) {
  // Years start in March here, so a leap day ends its year, and January and February count with
  // the year before. For 1970-01-01: y 1969, era 4, yoe 369, mp 10, doy 306, doe 135080, and
  // 584388 + 135080 - 719468 = 0.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Date civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out of doe so that dividing by 365 gives the year of the era. Day 0 has
  // doe 135080: (135080 - 92 + 3 - 0) / 365 = 369, which leaves doy 306 and leads back to January
  // 1.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return Date{static_cast<int>(year), month, day};
}

// Day 0 was a Thursday: (0 + 7 + 3) % 7 + 1 = 4. The + 7 keeps the sum positive before 1970, where
// the remainder can be negative.
int weekday_of_days(std::int64_t days) { return static_cast<int>(((days % 7) + 7 + 3) % 7) + 1; }

std::int64_t min_days() { return days_from_civil(kMinYear, 1, 1); }
std::int64_t max_days() { return days_from_civil(kMaxYear, 12, 31); }

std::optional<Zone> Zone::from_database(std::string_view name) {
  if (name.empty()) return std::nullopt;
  auto tz = adopt(icu::TimeZone::createTimeZone(
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())))));
  if (!tz) return std::nullopt;
  Zone zone;
  zone.name_ = std::string(name);
  zone.tz_ = std::move(tz);
  return zone;
}

Zone Zone::utc() {
  static const std::shared_ptr<const icu::BasicTimeZone> kUtc =
      adopt(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
  Zone zone;
  zone.name_ = "UTC";
  zone.tz_ = kUtc;
  return zone;
}

Zone Zone::unnamed(const std::optional<Zone>& like) {
  Zone zone = like ? *like : utc();
  zone.name_.reset();
  return zone;
}

bool Zone::same_as(const Zone& other) const {
  if (name_ != other.name_) return false;
  if (tz_ == other.tz_) return true;
  return tz_ && other.tz_ && tz_->hasSameRules(*other.tz_);
}

std::int32_t Zone::offset_at(std::int64_t instant) const {
  if (!tz_) return 0;
  std::int32_t raw = 0;
  std::int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  tz_->getOffset(static_cast<UDate>(instant) * 1000.0, false, raw, dst, status);
  if (U_FAILURE(status)) return 0;
  return (raw + dst) / 1000;
}

std::optional<std::int64_t> Zone::instant_of(const Date& date, std::int32_t seconds_of_day) const {
  if (!is_valid_date(date)) return std::nullopt;
  // The wall time counted as if it were UTC; taking the offset away gives the instant. With -5 h
  // before a one-hour gap, a skipped 02:30 becomes 07:30 UTC, which shows as 03:30.
  const std::int64_t local = days_from_civil(date) * 86400 + seconds_of_day;
  if (!tz_) return local;
  std::int32_t raw = 0;
  std::int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // The offset before a change: a skipped wall time lands after the gap by the gap's length, a
  // repeated one on its first showing.
  tz_->getOffsetFromLocal(static_cast<UDate>(local) * 1000.0, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw,
                          dst, status);
  if (U_FAILURE(status)) return std::nullopt;
  return local - (raw + dst) / 1000;
}

Date Zone::date_at(std::int64_t instant) const {
  instant = std::clamp(instant, -kFarSpan, kFarSpan);
  return date_with_offset(instant, offset_at(instant));
}

std::int32_t Zone::seconds_of_day_at(std::int64_t instant) const {
  const std::int64_t local = instant + offset_at(instant);
  return static_cast<std::int32_t>(local - floor_div(local, 86400) * 86400);
}

std::pair<std::int64_t, std::int64_t> Zone::steady_span(std::int64_t instant) const {
  // One second wider than the range date_at clamps to, so a side without a change covers it whole;
  // the upper end needs this because `last` is excluded.
  std::pair<std::int64_t, std::int64_t> span{-kFarSpan - 1, kFarSpan + 1};
  if (!tz_) return span;
  const UDate at = static_cast<UDate>(instant) * 1000.0;
  icu::TimeZoneTransition change;
  // ICU builds a zone's transition rules at the first of these calls, and that first call is
  // not safe from two threads at once on one zone (copies of a zone share it): two pages asking
  // for the calendar together crashed the program. They are asked only near a change of offset.
  static std::mutex transitions;
  const std::lock_guard lock(transitions);
  // Inclusive, while the search for the next change is exclusive: an instant exactly on a change
  // belongs to the span that starts there.
  if (tz_->getPreviousTransition(at, true, change))
    span.first = static_cast<std::int64_t>(std::floor(change.getTime() / 1000.0));
  if (tz_->getNextTransition(at, false, change))
    span.second = static_cast<std::int64_t>(std::floor(change.getTime() / 1000.0));
  return span;
}

void ZoneWalk::follow(const Zone& zone) {
  // Compares the address of the data, not its rules. Emptied spans have first equal to last and
  // match nothing. zone_ moves on even when the spans stay, since the earlier Zone may go away.
  if (zone.tz_ != zone_->tz_)
    for (auto& span : spans_) span = Span{};
  zone_ = &zone;
}

const ZoneWalk::Span& ZoneWalk::learn(std::int64_t instant) {
  Span& span = spans_[next_];
  next_ = (next_ + 1) % std::size(spans_);
  span.offset = zone_->offset_at(instant);
  std::tie(span.first, span.last) = zone_->steady_span(instant);
  return span;
}

std::optional<std::int64_t> ZoneWalk::instant_of(const Date& date, std::int32_t seconds_of_day) {
  // Offsets differ by less than a day and a half, so an instant this far inside a steady span
  // is the only one showing its wall time.
  constexpr std::int64_t kMargin = 2 * 86400;
  if (!is_valid_date(date)) return std::nullopt;
  const std::int64_t wall = days_from_civil(date) * 86400 + seconds_of_day;
  for (const Span& span : spans_) {
    // The span's offset is right only if the resulting instant lies inside that span; the margin
    // keeps skipped and repeated times out, and those go to the zone below.
    const std::int64_t guess = wall - span.offset;
    if (guess - kMargin >= span.first && guess + kMargin < span.last) return guess;
  }
  const auto instant = zone_->instant_of(date, seconds_of_day);
  if (instant) learn(*instant);
  return instant;
}

Date ZoneWalk::date_at(std::int64_t instant) {
  instant = std::clamp(instant, -kFarSpan, kFarSpan);
  for (const Span& span : spans_)
    if (instant >= span.first && instant < span.last) return date_with_offset(instant, span.offset);
  return date_with_offset(instant, learn(instant).offset);
}

Zone system_zone() {
  std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
  if (host && !is_unknown(*host)) {
    icu::UnicodeString id;
    host->getID(id);
    std::string name;
    id.toUTF8String(name);
    if (auto zone = Zone::from_database(name)) return Zone::unnamed(zone);
  }
  return Zone::unnamed(std::nullopt);
}

// Where a change skips midnight, this is the moment instant_of moves it to, such as 01:00 for an
// hour's gap.
std::optional<std::int64_t> midnight(const Zone& zone, const Date& date) { return zone.instant_of(date, 0); }

}  // namespace velmoth::day
