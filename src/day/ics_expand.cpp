/*
 * Turns recurrence rules from calendar text into concrete start times and hands out the
 * occurrences that overlap a half-open range from `from` to `to`. The IcsReading constructor runs
 * the reader's passes once and stores per-event data; occurrences() can then be asked for many
 * ranges without reading the text again. For an event with a rule, expand_rule builds candidate
 * days period by period, turns them into instants in the start's zone and stops at the first one
 * past a limit, so candidates must come in ascending order. Occurrences point at records inside
 * the reading, which has to outlive them.
 */
#include <algorithm>
#include <span>
#include <utility>

#include "base/text.hpp"
#include "day/ics.hpp"

namespace velmoth::day {

namespace {

// Bounds the period loop in expand_rule, so a rule that can never match, such as BYMONTHDAY=31
// with BYMONTH=2, still ends.
constexpr std::int64_t kMaxPeriods = 20'000;

// Rounds toward minus infinity, where C++ division truncates toward zero: floor_div(-1, 12) is -1,
// not 0. The month arithmetic in expand_rule needs this to keep the month within 1 to 12.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The result is 0 to 6 for negative input too: mod7(-3) is 4. Weekday differences can therefore be
// passed in without ordering the operands.
std::int64_t mod7(std::int64_t v) { return ((v % 7) + 7) % 7; }

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// Gives 1 for Monday up to 7 for Sunday. The match is exact and in upper case, so callers convert
// the text first.
std::optional<int> weekday_code(std::string_view code) {
  static constexpr std::string_view kCodes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  for (int i = 0; i < 7; ++i)
    if (code == kCodes[i]) return i + 1;
  return std::nullopt;
}

// Splits an item at its first letter: "-1FR" has the letter at index 2, giving weekday 5 with
// ordinal -1, while "FR" has no ordinal. An item without a known weekday code gives nullopt and
// the caller drops it.
std::optional<ByDay> parse_byday_item(std::string_view item) {
  const std::string text = upper_ascii(trim_white_space(item));
  const auto letter = std::find_if(text.begin(), text.end(),
                                   [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
  if (letter == text.end()) return std::nullopt;
  const std::size_t at = static_cast<std::size_t>(letter - text.begin());
  const auto weekday = weekday_code(std::string_view(text).substr(at));
  if (!weekday) return std::nullopt;
  ByDay day;
  day.weekday = *weekday;
  if (at > 0) {
    const auto ordinal = parse_number<std::int8_t>(std::string_view(text).substr(0, at));
    // An ordinal of 0, or one that does not fit std::int8_t, is ignored, and the item then stands
    // for the plain weekday.
    if (ordinal && *ordinal != 0) {
      day.has_ordinal = true;
      day.ordinal = *ordinal;
    }
  }
  return day;
}

template <class Int>
std::vector<Int> number_list(std::string_view value) {
  std::vector<Int> out;
  // Items that are not numbers or do not fit Int are left out. If none remain, the list is empty
  // and the rule behaves as if the part were absent.
  for (const auto item : split_at(value, ','))
    if (const auto n = parse_number<Int>(trim_white_space(item))) out.push_back(*n);
  return out;
}

// Appends the dates of one month for a MONTHLY or YEARLY rule, ascending.
void month_dates(const RecurRule& rule, int year, int month, int start_day, std::vector<std::int64_t>& out) {
  // BYMONTH values are not range-checked when the rule is parsed, so a month such as 13 ends here
  // and adds nothing.
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12) return;
  // `out` may already hold days of earlier months of a yearly rule. Sorting, removing duplicates
  // and picking positions below touch just the part from `begin` on.
  const std::size_t begin = out.size();
  const int length = days_in_month(year, month);
  const std::int64_t first = days_from_civil(year, month, 1);
  if (!rule.bymonthday.empty()) {
    for (const std::int8_t v : rule.bymonthday) {
      if (v == 0) continue;
      // Negative days count back from the month's end. In a 30-day month -1 gives 30 + 1 - 1 = 30,
      // and -31 gives 0, which the range test drops.
      const int day = v < 0 ? length + 1 + v : v;
      if (day < 1 || day > length) continue;
      const std::int64_t d = first + day - 1;
      // When BYMONTHDAY and BYDAY are both present, the weekday is a filter on the month days: 13
      // with FR keeps the 13th only in months where it is a Friday. Ordinals play no part here.
      if (!rule.byday.empty() && std::none_of(rule.byday.begin(), rule.byday.end(), [&](const ByDay& b) {
            return b.weekday == weekday_of_days(d);
          }))
        continue;
      out.push_back(d);
    }
  } else if (!rule.byday.empty()) {
    const int first_weekday = weekday_of_days(first);
    for (const ByDay& b : rule.byday) {
      // The days of the month on this weekday: the first, then every seventh.
      const int first_match = 1 + static_cast<int>(mod7(b.weekday - first_weekday));
      // In a 31-day month that begins on a Wednesday (3), Monday (1) has first_match 1 + mod7(-2)
      // = 6 and size (31 - 6) / 7 + 1 = 4, which are the days 6, 13, 20 and 27.
      const int size = (length - first_match) / 7 + 1;
      if (!b.has_ordinal) {
        for (int day = first_match; day <= length; day += 7) out.push_back(first + day - 1);
      } else {
        const int k = b.ordinal;
        // A positive ordinal counts from the first match and a negative one from the last. With
        // first_match 6 and size 4, -1 steps 7 * 3 days to the 27th; 5 is beyond size and adds
        // nothing.
        if (k > 0 && k <= size) out.push_back(first + first_match - 1 + 7 * (k - 1));
        if (k < 0 && -k <= size) out.push_back(first + first_match - 1 + 7 * (size + k));
      }
    }
  } else if (start_day <= length) {
    // Without BYMONTHDAY and BYDAY the start's day of the month repeats. Months too short for it
    // are skipped, so a start on the 31st gives nothing in April.
    out.push_back(first + start_day - 1);
  }
  // This iterator is taken after the last push_back above, because growing the vector would
  // invalidate an earlier one.
  const auto days = out.begin() + static_cast<std::ptrdiff_t>(begin);
  std::sort(days, out.end());
  out.erase(std::unique(days, out.end()), out.end());
  if (rule.bysetpos.empty()) return;
  // The picks go after the days, then take their place.
  const std::size_t days_end = out.size();
  // Positions are counted after duplicates are gone, so a day named twice takes one position.
  const auto size = static_cast<int>(days_end - begin);
  for (const std::int16_t p : rule.bysetpos) {
    if (p >= 1 && p <= size) {
      const std::int64_t d = out[begin + static_cast<std::size_t>(p - 1)];
      out.push_back(d);
    }
    if (p <= -1 && -p <= size) {
      // Position -1 with four days reads index 4 - 1 = 3, the last day. Positions beyond either
      // end are ignored.
      const std::int64_t d = out[begin + static_cast<std::size_t>(size + p)];
      out.push_back(d);
    }
  }
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(days_end), out.end());
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(begin),
            out.begin() + static_cast<std::ptrdiff_t>(days_end));
}

// An exception with a time removes the start at exactly that instant. One with a date alone
// removes a start on that day, whatever its time; `day` is the candidate's date in the start's
// zone.
bool exdate_matches(const std::vector<ExDate>& exdates, std::int64_t instant, std::int64_t day) {
  for (const auto& ex : exdates) {
    if (const auto* at = std::get_if<std::int64_t>(&ex.at)) {
      if (*at == instant) return true;
    } else if (days_from_civil(std::get<Date>(ex.at)) == day) {
      return true;
    }
  }
  return false;
}

// The rule-produced starts of an event, ascending within each period. `weekdays_of_rule` are
// the rule's BYDAY weekdays in week order from WKST; `candidates` is a buffer; `walk` is
// turned to the start's zone.
void expand_rule(const RecurRule& rule, const std::vector<int>& weekdays_of_rule, const ZonedDateTime& start,
                 const std::vector<ExDate>& exdates, std::int64_t from, std::int64_t to,
                 std::vector<std::int64_t>& starts, std::vector<std::int64_t>& candidates, ZoneWalk& walk) {
  walk.follow(start.zone);
  const std::int64_t d0 = days_from_civil(start.date);
  const std::int32_t t0 = start.seconds_of_day;
  const int w0 = weekday_of_days(d0);
  // Days from the beginning of the start's week to the start. With WKST Sunday (7) and a start on
  // Wednesday (3) it is mod7(-4) = 3.
  const std::int64_t week_offset = mod7(w0 - rule.wkst);

  // A weekly rule without BYDAY repeats on the start's own weekday. The array is a named local
  // because the span below only refers to it.
  const int only_weekday[] = {w0};
  const std::span<const int> weekdays = rule.freq == Freq::Weekly && weekdays_of_rule.empty()
                                            ? std::span<const int>(only_weekday)
                                            : std::span<const int>(weekdays_of_rule);

  std::int64_t first_period = 0;
  // Without COUNT the loop can begin near `from` instead of at the start. With COUNT the earlier
  // starts have to be counted, so it begins at period 0.
  if (!rule.count) {
    const Date f = walk.date_at(from);
    const std::int64_t days = days_from_civil(f) - d0;
    const std::int64_t months =
        (static_cast<std::int64_t>(f.year) - start.date.year) * 12 + (f.month - start.date.month);
    std::int64_t q = 0;
    switch (rule.freq) {
      case Freq::Daily: q = days / rule.interval; break;
      case Freq::Weekly: q = (days + week_offset) / (7 * rule.interval); break;
      case Freq::Monthly: q = months / rule.interval; break;
      case Freq::Yearly: q = (months / 12) / rule.interval; break;
    }
    // Begins one period before the computed one and never below 0. A daily rule whose `from` lies
    // 10 days after the start has q = 10 and begins at 9; a `from` before the start gives 0.
    first_period = std::max<std::int64_t>(q, 1) - 1;
  }

  std::uint64_t counted = 0;
  for (std::int64_t n = first_period; n < first_period + kMaxPeriods; ++n) {
    candidates.clear();
    switch (rule.freq) {
      case Freq::Daily: {
        const std::int64_t d = d0 + n * rule.interval;
        // Later periods lie further on, so nothing after the last supported day can match and the
        // whole expansion ends.
        if (d < min_days() || d > max_days()) return;
        candidates.push_back(d);
        break;
      }
      case Freq::Weekly: {
        // The first day of the n-th week, counted from WKST. Its earliest candidates can lie
        // before the start itself; the d < d0 test below drops them.
        const std::int64_t s = d0 - week_offset + n * rule.interval * 7;
        for (const int w : weekdays) {
          const std::int64_t d = s + mod7(w - rule.wkst);
          if (d < min_days() || d > max_days()) return;
          candidates.push_back(d);
        }
        break;
      }
      case Freq::Monthly: {
        // Months are counted as one running number. November 2025 is 2025 * 12 + 10 = 24310; with
        // interval 3 and n = 1 it becomes 24313, which is year 2026 and month 2.
        const std::int64_t m =
            rule.interval * n + (static_cast<std::int64_t>(start.date.year) * 12 + start.date.month - 1);
        const std::int64_t year = floor_div(m, 12);
        const int month = static_cast<int>(m - year * 12) + 1;
        if (year >= 10'000) return;
        // The break leaves only the switch. The month gives no candidates, and the loop goes on to
        // the next period.
        if (!rule.bymonth.empty() &&
            std::find(rule.bymonth.begin(), rule.bymonth.end(), month) == rule.bymonth.end())
          break;
        month_dates(rule, static_cast<int>(year), month, start.date.day, candidates);
        break;
      }
      case Freq::Yearly: {
        const std::int64_t year = start.date.year + rule.interval * n;
        if (year >= 10'000) return;
        if (rule.bymonth.empty())
          month_dates(rule, static_cast<int>(year), start.date.month, start.date.day, candidates);
        for (const int m : rule.bymonth)  // ascending (the reading sorts them)
          month_dates(rule, static_cast<int>(year), m, start.date.day, candidates);
        break;
      }
    }
    for (const std::int64_t d : candidates) {
      // Candidates before the start are dropped before counting, so they do not use up COUNT.
      if (d < d0) continue;
      // For a daily rule BYDAY does not produce days but filters them.
      if (rule.freq == Freq::Daily && !weekdays.empty() &&
          std::find(weekdays.begin(), weekdays.end(), weekday_of_days(d)) == weekdays.end())
        continue;
      // The start's time of day is applied to the new date in its zone, so a 09:00 event stays at
      // 09:00 when the zone's offset changes. A time with no instant is skipped and not counted.
      const auto instant = walk.instant_of(civil_from_days(d), t0);
      if (!instant) continue;
      // UNTIL is inclusive: a start equal to it is kept.
      if (rule.until && *instant > *rule.until) return;
      // Counting comes before the EXDATE test, so an excluded start still uses up COUNT: COUNT=3
      // with one of the three excluded leaves two starts.
      ++counted;
      if (*instant >= to || (rule.count && counted > *rule.count)) return;
      if (exdate_matches(exdates, *instant, d)) continue;
      // Starts before `from` are kept here, since the event may still be running then;
      // occurrences() decides that from the end.
      starts.push_back(*instant);
    }
  }
}

// Checks that the first week, from which expand_rule measures weekly rules, begins inside the
// supported days. If not, the constructor drops the rule and the event happens once.
bool rule_usable(const RecurRule& rule, const ZonedDateTime& start) {
  const std::int64_t d0 = days_from_civil(start.date);
  const std::int64_t week_start = d0 - mod7(weekday_of_days(d0) - rule.wkst);
  return week_start >= min_days() && week_start <= max_days();
}

}  // namespace

// Reads the NAME=value parts in whatever order they come; a repeated name keeps its last value.
// Without a known FREQ, or with an UNTIL that cannot be read, there is no rule, and the event is
// then treated as a single one.
std::optional<RecurRule> parse_rrule(std::string_view text, const ZonedDateTime& start, ZoneBook& zones) {
  std::map<std::string, std::string_view> parts;
  for (const auto part : split_at(text, ';')) {
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    parts[upper_ascii(part.substr(0, eq))] = part.substr(eq + 1);
  }
  const auto freq = parts.find("FREQ");
  if (freq == parts.end()) return std::nullopt;
  RecurRule rule;
  const std::string f = upper_ascii(freq->second);
  if (f == "DAILY")
    rule.freq = Freq::Daily;
  else if (f == "WEEKLY")
    rule.freq = Freq::Weekly;
  else if (f == "MONTHLY")
    rule.freq = Freq::Monthly;
  else if (f == "YEARLY")
    rule.freq = Freq::Yearly;
  else
    return std::nullopt;
  if (const auto it = parts.find("INTERVAL"); it != parts.end()) {
    const auto n = parse_number<std::int64_t>(it->second);
    // Values below 1 become 1. One that cannot be read, for example because it overflows, takes
    // the upper limit. The limit also keeps the products with the period number far from overflow.
    rule.interval = n ? std::clamp<std::int64_t>(*n, 1, 1'000'000) : 1'000'000;
  }
  if (const auto it = parts.find("COUNT"); it != parts.end())
    rule.count = parse_number<std::uint64_t>(it->second);
  if (const auto it = parts.find("UNTIL"); it != parts.end()) {
    // An UNTIL without its own zone is read in the start's zone if that has a name, otherwise in
    // the local zone of `zones`.
    const auto& name = start.zone.name();
    const IcsDate until =
        parse_ics_date(it->second, name ? std::optional<std::string_view>(*name) : std::nullopt, zones);
    if (const auto* at = std::get_if<ZonedDateTime>(&until)) {
      rule.until = at->instant;
    } else if (const auto* date = std::get_if<Date>(&until)) {
      // A date alone includes that whole day: UNTIL=20260310 becomes the last second before
      // midnight of 11 March in the start's zone.
      const auto next = midnight(start.zone, civil_from_days(days_from_civil(*date) + 1));
      if (!next) return std::nullopt;
      rule.until = *next - 1;
    } else {
      return std::nullopt;
    }
  }
  if (const auto it = parts.find("WKST"); it != parts.end())
    rule.wkst = weekday_code(upper_ascii(it->second)).value_or(1);
  if (const auto it = parts.find("BYDAY"); it != parts.end())
    for (const auto item : split_at(it->second, ','))
      if (const auto day = parse_byday_item(item)) rule.byday.push_back(*day);
  if (const auto it = parts.find("BYMONTHDAY"); it != parts.end())
    rule.bymonthday = number_list<std::int8_t>(it->second);
  if (const auto it = parts.find("BYMONTH"); it != parts.end())
    rule.bymonth = number_list<std::int8_t>(it->second);
  if (const auto it = parts.find("BYSETPOS"); it != parts.end())
    rule.bysetpos = number_list<std::int16_t>(it->second);
  return rule;
}

// One event of a reading, with what its expansion needs and its record.
struct IcsReading::Event {
  ZonedDateTime start;
  std::optional<RecurRule> rule;  // a usable rule
  std::vector<int> weekdays;      // the rule's BYDAY weekdays in week order from WKST
  std::vector<ExDate> exdates;
  std::vector<std::int64_t> rdates;
  std::vector<std::int64_t> overridden;  // starts other components of its UID replace, ascending
  // Seconds from start to end for timed events; 0 when no usable end is known.
  std::int64_t length = 0;
  std::int64_t day_count = 1;
  // Set for day counts so large that occurrences() does not do calendar arithmetic with them.
  bool huge = false;
  bool all_day = false;
  // Shared by the event's occurrences, which point here. Its own start and end stay 0, since the
  // times are in the Occurrence.
  CalEvent record;
};

IcsReading::IcsReading(std::string_view text, const Zone& local, People people) : local_(local) {
  const auto lines = unfold_lines(text);
  // Zones are read before events, because read_events needs the aliases to resolve the TZIDs that
  // the database does not know.
  ZoneBook zones(local);
  const ZoneAliases aliases = read_timezones(lines, zones);
  std::vector<IcsEvent> events = read_events(lines, aliases, zones);
  const auto own = find_own_address(lines);

  // The keys are views of the uid strings in `events`, so those strings must stay in place while
  // the map is used. Cancelled events are included: a cancelled replacement thus removes its
  // instance from the series.
  std::map<std::string_view, std::vector<std::int64_t>> overrides;
  for (const auto& e : events)
    if (e.recurrence_id) overrides[e.uid].push_back(*e.recurrence_id);
  // occurrences() looks these up by binary search, which needs them sorted.
  for (auto& [uid, starts] : overrides) std::sort(starts.begin(), starts.end());

  events_.reserve(events.size());
  for (auto& event : events) {
    if (event.cancelled || !event.start) continue;
    Event& out = events_.emplace_back();
    out.start = *event.start;
    if (event.rrule) out.rule = parse_rrule(*event.rrule, out.start, zones);
    if (out.rule && !rule_usable(*out.rule, out.start)) out.rule.reset();
    if (out.rule) {
      const int wkst = out.rule->wkst;
      for (const auto& b : out.rule->byday) out.weekdays.push_back(b.weekday);
      // Sorted by distance from WKST, so the weekly candidates ascend. With WKST Sunday, SU has
      // distance 0 and MO has 1, so SU comes first.
      std::stable_sort(out.weekdays.begin(), out.weekdays.end(),
                       [&](int a, int b) { return mod7(a - wkst) < mod7(b - wkst); });
      std::sort(out.rule->bymonth.begin(), out.rule->bymonth.end());
    }
    // Only the series gets the list. A replacement that carried it would remove itself whenever it
    // keeps the original start.
    if (!event.recurrence_id)
      if (const auto found = overrides.find(event.uid); found != overrides.end())
        out.overridden = found->second;

    if (event.end_instant)
      out.length = *event.end_instant - out.start.instant;
    else if (event.duration)
      out.length = *event.duration;
    if (out.length < 1) out.length = 0;
    // The end date is exclusive: 10 to 12 March is two days. A duration is rounded up to whole
    // days, so 90,000 seconds is (90,000 + 86,399) / 86,400 = 2.
    if (event.end_date)
      out.day_count = days_from_civil(*event.end_date) - days_from_civil(out.start.date);
    else if (event.duration)
      out.day_count = (*event.duration + 86'399) / 86'400;
    out.huge = out.day_count >= 7'304'485;
    if (out.day_count < 1) out.day_count = 1;
    out.all_day = event.all_day;
    out.record = build_cal_event(event, 0, 0, event.all_day, own, people);
    // Moved only after build_cal_event has been given the event.
    out.exdates = std::move(event.exdates);
    out.rdates = std::move(event.rdates);
  }
}

// Defined here, where Event is a complete type, because destroying the vector of events needs
// that.
IcsReading::~IcsReading() = default;

void IcsReading::occurrences(std::int64_t from, std::int64_t to, std::string_view cal,
                             std::vector<Occurrence>& out) const {
  std::vector<std::int64_t> starts;
  std::vector<std::int64_t> candidates;
  ZoneWalk local_walk(local_);
  ZoneWalk walk(local_);
  for (const Event& event : events_) {
    starts.clear();
    if (event.rule)
      expand_rule(*event.rule, event.weekdays, event.start, event.exdates, from, to, starts, candidates,
                  walk);
    else
      starts.push_back(event.start.instant);
    // RDATE starts join those of the rule, or the single start. They may repeat one of them, hence
    // the sort and unique below.
    for (const std::int64_t r : event.rdates)
      if (r < to) starts.push_back(r);
    if (starts.size() > 1) {
      std::sort(starts.begin(), starts.end());
      starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    }
    for (const std::int64_t s : starts) {
      if (std::binary_search(event.overridden.begin(), event.overridden.end(), s)) continue;
      std::int64_t end = s + event.length;
      if (event.all_day) {
        std::optional<std::int64_t> local_end;
        // An all-day end is a local midnight counted in calendar days, so a day of 23 or 25 hours
        // ends correctly. If that gives no instant, days of 86,400 seconds are used.
        if (!event.huge)
          local_end = local_walk.instant_of(
              civil_from_days(days_from_civil(local_walk.date_at(s)) + event.day_count), 0);
        end = local_end ? *local_end : s + event.day_count * 86'400;
      }
      // An event without length counts as lasting one second, so one that starts exactly at `from`
      // is included, while a longer one that ends at `from` is not.
      if (s >= to || std::max(end, s + 1) <= from) continue;
      out.push_back(Occurrence{s, end, &event.record, cal});
    }
  }
}

void sort_by_start(std::vector<Occurrence>& occurrences) {
  std::stable_sort(occurrences.begin(), occurrences.end(),
                   [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
}

std::vector<CalEvent> parse_ics(std::string_view text, std::int64_t from, std::int64_t to, const Zone& local,
                                People people) {
  const IcsReading reading(text, local, people);
  std::vector<Occurrence> found;
  reading.occurrences(from, to, {}, found);
  sort_by_start(found);
  std::vector<CalEvent> out;
  out.reserve(found.size());
  for (const auto& o : found) {
    // The record is copied because the reading, which owns it, is gone when the function returns.
    CalEvent& e = out.emplace_back(*o.record);
    e.start = o.start;
    e.end = o.end;
  }
  return out;
}

void sort_by_start(std::vector<CalEvent>& events) {
  // The positions are sorted, not the records, which are large.
  std::vector<std::uint32_t> order(events.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return events[a].start < events[b].start; });
  std::vector<CalEvent> sorted;
  sorted.reserve(events.size());
  // The order names each position once, so no record is moved from twice. The comparisons above
  // read `events` and must be finished by now.
  for (const std::uint32_t i : order) sorted.push_back(std::move(events[i]));
  events = std::move(sorted);
}

std::vector<LinkReading> IcsReadings::for_links(const std::vector<std::string>& links,
                                                const std::map<std::string, KeptText>& texts,
                                                const Zone& local) {
  std::vector<LinkReading> out;
  std::map<std::string, Entry, std::less<>> kept;
  // Builds the next set of readings in `kept`, taking over old ones where possible. A link listed
  // twice shares one reading but gets two results.
  for (std::size_t i = 0; i < links.size(); ++i) {
    const auto text = texts.find(links[i]);
    if (text == texts.end() || !text->second) continue;
    auto entry = kept.find(links[i]);
    if (entry == kept.end()) {
      // Takes the old entry out of the cache. It is reused if its text and zone still match;
      // otherwise the text is read again and the old node is discarded.
      auto old = entries_.extract(links[i]);
      if (!old.empty() && old.mapped().text == text->second && old.mapped().reading->local().same_as(local))
        entry = kept.insert(std::move(old)).position;
      else
        entry = kept.emplace(links[i],
                             Entry{text->second, std::make_shared<const IcsReading>(*text->second, local)})
                    .first;
    }
    // The number is the position in `links`, counting links that have no text, so it does not
    // shift when one of them is skipped.
    out.push_back(LinkReading{"i" + std::to_string(i), entry->second.reading});
  }
  // Replacing the whole map drops readings whose links were not asked for this time.
  entries_ = std::move(kept);
  return out;
}

std::vector<Occurrence> occurrences_in_range(const std::vector<LinkReading>& links, std::int64_t from,
                                             std::int64_t to) {
  // Results are grouped by link, not sorted by time. They point into the readings, which the
  // caller must keep alive through `links`.
  std::vector<Occurrence> out;
  for (const auto& link : links) link.reading->occurrences(from, to, link.cal, out);
  return out;
}

}  // namespace velmoth::day
