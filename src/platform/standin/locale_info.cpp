/*
 * Answers the program's clock and locale queries from the host clock and from two small text files
 * in the machine folder. The setters at the end write those files. The getters keep no cache and
 * read the files again on each call, so a setter's change shows at the next query, from another
 * process too. A file that is missing gives a default, while one that cannot be read or says
 * "fail" gives none, so callers must handle an empty answer.
 */
#include "platform/locale_info.hpp"

#include <ctime>
#include <limits>
#include <string_view>

#include "platform/standin/locale_control.hpp"
#include "platform/standin/machine.hpp"
#include "platform/standin/machine_file.hpp"

namespace velmoth::platform {

namespace {

std::string locale_path() { return machine_folder() + "/user-locale"; }

// The two words of the locale file, or none for "fail" (or a file that cannot be read).
std::optional<std::pair<std::string, std::string>> user_locale() {
  auto read = standin::read_machine_file(locale_path(), 256);
  // Two levels of absence: the outer one is a read error and fails the query, the inner one is a
  // file that does not exist and means Monday and "US".
  if (!read) return std::nullopt;
  if (!*read) return std::pair<std::string, std::string>{"0", "US"};
  std::string text = **read;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const std::size_t blank = text.find(' ');
  // A single word is refused too. Trailing blanks are already gone, so "0 " with an empty country
  // arrives here as "0" and gives none for both getters.
  if (text == "fail" || blank == std::string::npos) return std::nullopt;
  return std::pair{text.substr(0, blank), text.substr(blank + 1)};
}

// Each byte becomes one UTF-16 unit, which is right for ASCII text only.
std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string time_format_path() { return machine_folder() + "/user-time-format"; }

// Writes one run of a pattern letter: `count` letters of `letter` for `time`.
void put_field(std::string& out, char letter, std::size_t count, const SystemTime& time) {
  // Two or more letters pad to two digits: 9 gives "9" for H and "09" for HH.
  auto number = [&](unsigned v) {
    if (count >= 2 && v < 10) out += '0';
    out += std::to_string(v);
  };
  switch (letter) {
    case 'H': return number(time.hour);
    // The 12-hour clock has no zero: hours 0 and 12 both give 12, and 13 gives 1.
    case 'h': return number(time.hour % 12 == 0 ? 12 : time.hour % 12);
    case 'm': return number(time.minute);
    case 's': return number(time.second);
    case 't': out += count >= 2 ? (time.hour < 12 ? "AM" : "PM") : (time.hour < 12 ? "A" : "P"); return;
    // Separators come through here and are copied as they stand, as often as they were repeated.
    default: out.append(count, letter);
  }
}

}  // namespace

namespace {
std::optional<SystemTime> local_fields(std::time_t t, long nanoseconds) {
  std::tm tm{};
  // Windows' SYSTEMTIME holds years 1601 to 30827.
  if (localtime_r(&t, &tm) == nullptr || tm.tm_year + 1900 < 1601 || tm.tm_year + 1900 > 30827)
    return std::nullopt;
  // The values are positional: the weekday stands between month and day. tm counts months from 0,
  // hence the + 1, but weekdays from Sunday as 0, which needs no shift.
  return SystemTime{
      static_cast<std::uint16_t>(tm.tm_year + 1900), static_cast<std::uint16_t>(tm.tm_mon + 1),
      static_cast<std::uint16_t>(tm.tm_wday),        static_cast<std::uint16_t>(tm.tm_mday),
      static_cast<std::uint16_t>(tm.tm_hour),        static_cast<std::uint16_t>(tm.tm_min),
      static_cast<std::uint16_t>(tm.tm_sec),         static_cast<std::uint16_t>(nanoseconds / 1000000)};
}
}  // namespace

SystemTime get_local_time() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return local_fields(now.tv_sec, now.tv_nsec).value_or(SystemTime{});
}

std::optional<SystemTime> local_time_of(std::int64_t unix_secs) {
  // Checked before the cast, which would otherwise change the value silently where time_t is
  // narrower than 64 bits.
  if (unix_secs < std::numeric_limits<std::time_t>::min() ||
      unix_secs > std::numeric_limits<std::time_t>::max())
    return std::nullopt;
  return local_fields(static_cast<std::time_t>(unix_secs), 0);
}

std::optional<std::u16string> get_time_format(std::uint32_t flags, const SystemTime& time) {
  auto read = standin::read_machine_file(time_format_path(), 256);
  if (!read) return std::nullopt;
  std::string pattern = *read ? **read : std::string("HH:mm");
  while (!pattern.empty() && (pattern.back() == '\n' || pattern.back() == ' ')) pattern.pop_back();
  if (pattern == "fail" || time.hour > 23 || time.minute > 59 || time.second > 59) return std::nullopt;
  if (flags & kTIME_NOSECONDS) {
    // Seconds go with the separator before them, as Windows drops them.
    const std::size_t s = pattern.find('s');
    if (s != std::string::npos) {
      // Walks back to the nearest minute or hour letter, then forward over the run of s. In
      // "h:mm:ss tt" this cuts ":ss" and leaves "h:mm tt".
      std::size_t from = s;
      while (from > 0 && pattern[from - 1] != 'm' && pattern[from - 1] != 'H' && pattern[from - 1] != 'h')
        --from;
      std::size_t to = s;
      while (to < pattern.size() && pattern[to] == 's') ++to;
      pattern.erase(from, to - from);
    }
  }
  std::string out;
  // Takes one run of equal characters at a time, so "HH:mm" is handled as "HH", ":" and "mm", and
  // 9:05 becomes "09:05".
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    std::size_t n = 1;
    while (i + n < pattern.size() && pattern[i + n] == c) ++n;
    put_field(out, c, n, time);
    i += n;
  }
  return widen(out);
}

std::optional<std::u16string> get_locale_first_day_of_week() {
  const auto locale = user_locale();
  if (!locale || locale->first.empty()) return std::nullopt;
  return widen(locale->first.substr(0, 3));  // a buffer of four characters, the null included
}

std::optional<std::u16string> get_locale_country() {
  const auto locale = user_locale();
  if (!locale || locale->second.empty()) return std::nullopt;
  return widen(locale->second);
}

namespace standin {

void set_user_locale(std::string_view first_day, std::string_view country) {
  (void)write_machine_file(locale_path(), std::string(first_day) + " " + std::string(country) + "\n");
}

void set_user_locale_failing() { (void)write_machine_file(locale_path(), "fail\n"); }

// An empty pattern is stored as a bare newline and formats every valid time as an empty string;
// only a missing file brings back "HH:mm".
void set_user_time_format(std::string_view pattern) {
  (void)write_machine_file(time_format_path(), std::string(pattern) + "\n");
}

}  // namespace standin

}  // namespace velmoth::platform
