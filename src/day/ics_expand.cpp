#include <algorithm>
#include <set>
#include <utility>

#include "base/text.hpp"
#include "day/ics.hpp"

namespace velmoth::day {

namespace {

constexpr std::int64_t kMaxPeriods = 20'000;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t mod7(std::int64_t v) { return ((v % 7) + 7) % 7; }

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

std::optional<int> weekday_code(std::string_view code) {
  static constexpr std::string_view kCodes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  for (int i = 0; i < 7; ++i)
    if (code == kCodes[i]) return i + 1;
  return std::nullopt;
}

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
  for (const auto item : split_at(value, ','))
    if (const auto n = parse_number<Int>(trim_white_space(item))) out.push_back(*n);
  return out;
}

// The dates of one month for a MONTHLY or YEARLY rule.
std::vector<std::int64_t> month_dates(const RecurRule& rule, int year, int month, int start_day) {
  std::vector<std::int64_t> days;
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12) return days;
  const int length = days_in_month(year, month);
  const std::int64_t first = days_from_civil(year, month, 1);
  if (!rule.bymonthday.empty()) {
    for (const std::int8_t v : rule.bymonthday) {
      if (v == 0) continue;
      const int day = v < 0 ? length + 1 + v : v;
      if (day < 1 || day > length) continue;
      const std::int64_t d = first + day - 1;
      if (!rule.byday.empty() && std::none_of(rule.byday.begin(), rule.byday.end(), [&](const ByDay& b) {
            return b.weekday == weekday_of_days(d);
          }))
        continue;
      days.push_back(d);
    }
  } else if (!rule.byday.empty()) {
    for (const ByDay& b : rule.byday) {
      std::vector<std::int64_t> matching;
      for (int day = 1; day <= length; ++day)
        if (weekday_of_days(first + day - 1) == b.weekday) matching.push_back(first + day - 1);
      if (!b.has_ordinal) {
        days.insert(days.end(), matching.begin(), matching.end());
      } else {
        const int k = b.ordinal;
        const auto size = static_cast<int>(matching.size());
        if (k > 0 && k <= size) days.push_back(matching[static_cast<std::size_t>(k - 1)]);
        if (k < 0 && -k <= size) days.push_back(matching[static_cast<std::size_t>(size + k)]);
      }
    }
  } else if (start_day <= length) {
    days.push_back(first + start_day - 1);
  }
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  if (rule.bysetpos.empty()) return days;
  std::vector<std::int64_t> picked;
  const auto size = static_cast<int>(days.size());
  for (const std::int16_t p : rule.bysetpos) {
    if (p >= 1 && p <= size) picked.push_back(days[static_cast<std::size_t>(p - 1)]);
    if (p <= -1 && -p <= size) picked.push_back(days[static_cast<std::size_t>(size + p)]);
  }
  std::sort(picked.begin(), picked.end());
  return picked;
}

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

// The rule-produced starts of an event, ascending within each period.
void expand_rule(const RecurRule& rule, const IcsEvent& event, std::int64_t from, std::int64_t to,
                 std::vector<std::int64_t>& starts) {
  const ZonedDateTime& start = *event.start;
  const Zone& zone = start.zone;
  const std::int64_t d0 = days_from_civil(start.date);
  const std::int32_t t0 = start.seconds_of_day;
  const int w0 = weekday_of_days(d0);
  const std::int64_t week_offset = mod7(w0 - rule.wkst);

  std::vector<int> weekdays;
  for (const auto& b : rule.byday) weekdays.push_back(b.weekday);
  std::stable_sort(weekdays.begin(), weekdays.end(),
                   [&](int a, int b) { return mod7(a - rule.wkst) < mod7(b - rule.wkst); });
  if (rule.freq == Freq::Weekly && weekdays.empty()) weekdays.push_back(w0);

  std::int64_t first_period = 0;
  if (!rule.count) {
    const Date f = zone.date_at(from);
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
    first_period = std::max<std::int64_t>(q, 1) - 1;
  }

  std::uint64_t counted = 0;
  std::vector<std::int64_t> candidates;
  for (std::int64_t n = first_period; n < first_period + kMaxPeriods; ++n) {
    candidates.clear();
    switch (rule.freq) {
      case Freq::Daily: {
        const std::int64_t d = d0 + n * rule.interval;
        if (d < min_days() || d > max_days()) return;
        candidates.push_back(d);
        break;
      }
      case Freq::Weekly: {
        const std::int64_t s = d0 - week_offset + n * rule.interval * 7;
        for (const int w : weekdays) {
          const std::int64_t d = s + mod7(w - rule.wkst);
          if (d < min_days() || d > max_days()) return;
          candidates.push_back(d);
        }
        break;
      }
      case Freq::Monthly: {
        const std::int64_t m =
            rule.interval * n + (static_cast<std::int64_t>(start.date.year) * 12 + start.date.month - 1);
        const std::int64_t year = floor_div(m, 12);
        const int month = static_cast<int>(m - year * 12) + 1;
        if (year >= 10'000) return;
        if (!rule.bymonth.empty() &&
            std::find(rule.bymonth.begin(), rule.bymonth.end(), month) == rule.bymonth.end())
          break;
        candidates = month_dates(rule, static_cast<int>(year), month, start.date.day);
        break;
      }
      case Freq::Yearly: {
        const std::int64_t year = start.date.year + rule.interval * n;
        if (year >= 10'000) return;
        std::vector<int> months;
        for (const auto m : rule.bymonth) months.push_back(m);
        std::sort(months.begin(), months.end());
        if (months.empty()) months.push_back(start.date.month);
        for (const int m : months) {
          const auto dates = month_dates(rule, static_cast<int>(year), m, start.date.day);
          candidates.insert(candidates.end(), dates.begin(), dates.end());
        }
        break;
      }
    }
    for (const std::int64_t d : candidates) {
      if (d < d0) continue;
      if (rule.freq == Freq::Daily && !weekdays.empty() &&
          std::find(weekdays.begin(), weekdays.end(), weekday_of_days(d)) == weekdays.end())
        continue;
      const auto instant = zone.instant_of(civil_from_days(d), t0);
      if (!instant) continue;
      if (rule.until && *instant > *rule.until) return;
      ++counted;
      if (*instant >= to || (rule.count && counted > *rule.count)) return;
      if (exdate_matches(event.exdates, *instant, d)) continue;
      starts.push_back(*instant);
    }
  }
}

bool rule_usable(const RecurRule& rule, const ZonedDateTime& start) {
  const std::int64_t d0 = days_from_civil(start.date);
  const std::int64_t week_start = d0 - mod7(weekday_of_days(d0) - rule.wkst);
  return week_start >= min_days() && week_start <= max_days();
}

}  // namespace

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
    rule.interval = n ? std::clamp<std::int64_t>(*n, 1, 1'000'000) : 1'000'000;
  }
  if (const auto it = parts.find("COUNT"); it != parts.end())
    rule.count = parse_number<std::uint64_t>(it->second);
  if (const auto it = parts.find("UNTIL"); it != parts.end()) {
    const auto& name = start.zone.name();
    const IcsDate until =
        parse_ics_date(it->second, name ? std::optional<std::string_view>(*name) : std::nullopt, zones);
    if (const auto* at = std::get_if<ZonedDateTime>(&until)) {
      rule.until = at->instant;
    } else if (const auto* date = std::get_if<Date>(&until)) {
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

namespace {

// The occurrences in the order they are produced (event by event, each in ascending order).
std::vector<CalEvent> occurrences(std::string_view text, std::int64_t from, std::int64_t to,
                                  const Zone& local, People people) {
  const auto lines = unfold_lines(text);
  ZoneBook zones(local);
  const ZoneAliases aliases = read_timezones(lines, zones);
  const std::vector<IcsEvent> events = read_events(lines, aliases, zones);
  const auto own = find_own_address(lines);

  std::set<std::pair<std::string_view, std::int64_t>> overrides;
  for (const auto& e : events)
    if (e.recurrence_id) overrides.emplace(e.uid, *e.recurrence_id);

  std::vector<CalEvent> out;
  std::vector<std::int64_t> starts;
  for (const auto& event : events) {
    if (event.cancelled || !event.start) continue;
    const ZonedDateTime& start = *event.start;
    starts.clear();
    std::optional<RecurRule> rule;
    if (event.rrule) rule = parse_rrule(*event.rrule, start, zones);
    if (rule && rule_usable(*rule, start))
      expand_rule(*rule, event, from, to, starts);
    else
      starts.push_back(start.instant);
    for (const std::int64_t r : event.rdates)
      if (r < to) starts.push_back(r);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

    std::int64_t length = 0;
    if (event.end_instant)
      length = *event.end_instant - start.instant;
    else if (event.duration)
      length = *event.duration;
    if (length < 1) length = 0;
    std::int64_t day_count = 1;
    if (event.end_date)
      day_count = days_from_civil(*event.end_date) - days_from_civil(start.date);
    else if (event.duration)
      day_count = (*event.duration + 86'399) / 86'400;
    const bool huge = day_count >= 7'304'485;
    if (day_count < 1) day_count = 1;

    // What does not depend on the occurrence is built once per event.
    std::optional<CalEvent> record;
    for (const std::int64_t s : starts) {
      if (!event.recurrence_id && overrides.contains({std::string_view(event.uid), s})) continue;
      std::int64_t end = s + length;
      if (event.all_day) {
        std::optional<std::int64_t> local_end;
        if (!huge)
          local_end = midnight(local, civil_from_days(days_from_civil(local.date_at(s)) + day_count));
        end = local_end ? *local_end : s + day_count * 86'400;
      }
      if (s >= to || std::max(end, s + 1) <= from) continue;
      if (!record) record = build_cal_event(event, s, end, event.all_day, own, people);
      out.push_back(*record);
      out.back().start = s;
      out.back().end = end;
    }
  }
  return out;
}

}  // namespace

std::vector<CalEvent> parse_ics(std::string_view text, std::int64_t from, std::int64_t to, const Zone& local,
                                People people) {
  auto out = occurrences(text, from, to, local, people);
  sort_by_start(out);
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
  for (const std::uint32_t i : order) sorted.push_back(std::move(events[i]));
  events = std::move(sorted);
}

std::vector<CalEvent> cal_events_in_range(const std::vector<std::string>& links,
                                          const std::map<std::string, std::string>& bodies, std::int64_t from,
                                          std::int64_t to, const Zone& local, People people) {
  std::vector<CalEvent> out;
  for (std::size_t i = 0; i < links.size(); ++i) {
    const auto body = bodies.find(links[i]);
    if (body == bodies.end()) continue;
    // Sorting each link's events first would change nothing: callers sort the whole list stably,
    // which keeps each link's production order among equal starts just the same.
    auto events = occurrences(body->second, from, to, local, people);
    out.reserve(out.size() + events.size());
    for (auto& event : events) {
      event.cal = "i" + std::to_string(i);
      out.push_back(std::move(event));
    }
  }
  return out;
}

}  // namespace velmoth::day
