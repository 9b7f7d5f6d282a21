/*
 * Reads calendar text in stages: unfold_lines joins folded lines, read_timezones looks for zone
 * names the database does not know, and read_events collects events with the resulting aliases.
 * Both passes split lines with parse_content_line, and dates go through parse_ics_date, which
 * resolves zones through a shared ZoneBook. The two passes must run in that order, as the aliases
 * are applied while the events are read. Values that cannot be read are mostly left out or given a
 * default, so one bad property does not cost the whole calendar.
 */
#include "day/ics_reader.hpp"

#include <limits>

#include "base/text.hpp"

namespace velmoth::day {

namespace {

std::string_view trim(std::string_view text) { return trim_white_space(text); }

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// Removes quotes from either end independently, so a value with a quote on just one side is
// cleaned as well.
std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// --- Content lines and values -------------------------------------------------------------

std::vector<std::string> unfold_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    const bool last = end == std::string_view::npos;
    // On the last line `begin` becomes text.size() + 1 below, which ends the loop even when the
    // text has no final newline.
    if (last) end = text.size();
    std::string_view piece = text.substr(begin, end - begin);
    // Lines may end in CRLF or in LF alone.
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    // A line that begins with a space or tab continues the one before, and just that one character
    // is removed: "SUMMARY:Team" followed by "  lunch" gives "SUMMARY:Team lunch". On the very
    // first line there is nothing to continue, so it is kept as it is.
    if (!lines.empty() && !piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
      lines.back().append(piece.substr(1));
    else
      lines.emplace_back(piece);
    begin = end + 1;
  }
  return lines;
}

// Splits NAME;KEY=value:VALUE. The name and the parameter keys are put in upper case so that later
// code can compare them directly; the values keep their case. A line without a separating colon
// gives nullopt.
std::optional<ContentLine> parse_content_line(std::string_view line) {
  bool quoted = false;
  std::size_t colon = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A colon inside quotes belongs to a parameter value: in X;CN="a:b":c the value is c.
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string_view::npos) return std::nullopt;
  ContentLine out;
  const auto pieces = split_at(line.substr(0, colon), ';');
  out.name = upper_ascii(pieces.front());
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::size_t eq = pieces[i].find('=');
    // A parameter without '=' is skipped, and the rest of the line is still used.
    if (eq == std::string_view::npos) continue;
    out.params.emplace_back(upper_ascii(pieces[i].substr(0, eq)),
                            std::string(strip_quotes(pieces[i].substr(eq + 1))));
  }
  out.value = std::string(line.substr(colon + 1));
  return out;
}

// The key must be given in upper case, and the first match wins. The returned view refers to the
// string inside `line`, so it must not be used after that string changes or the line is gone.
std::optional<std::string_view> param_value(const ContentLine& line, std::string_view key) {
  for (const auto& [k, v] : line.params)
    if (k == key) return std::string_view(v);
  return std::nullopt;
}

std::string unescape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash at the very end has nothing to escape and is kept.
    if (c != '\\' || i + 1 == text.size()) {
      out.push_back(c);
      continue;
    }
    const char next = text[i + 1];
    if (next == ',' || next == ';' || next == '\\') {
      out.push_back(next);
      ++i;
    } else if (next == 'n' || next == 'N') {
      // An escaped line break becomes a space, so it adds no line break to a title or description.
      out.push_back(' ');
      ++i;
    } else {
      out.push_back(c);  // the next character is read normally
    }
  }
  return out;
}

// Accepts an optional sign followed by digits, with nothing around them, so callers trim first
// where blanks may occur. Empty text, other characters and values outside Int's range give
// nullopt; nothing wraps or is cut off.
template <class Int>
std::optional<Int> parse_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because the product itself could wrap: the next value fits
    // exactly when `value` is at most (max - digit) / 10.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  const auto max = static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
  if (!negative) {
    if (value > max) return std::nullopt;
    return static_cast<Int>(value);
  }
  // "-0" is accepted as 0 for unsigned types too, which otherwise take no negative number.
  if (value == 0) return Int{0};
  if constexpr (std::is_signed_v<Int>) {
    // The negative range reaches one further than the positive one: for std::int8_t max is 127,
    // and 128 is still allowed here.
    if (value > max + 1) return std::nullopt;
    // Subtracting 1 before negating avoids a positive value that std::int64_t cannot hold. For 128
    // it gives -(127) - 1 = -128.
    return static_cast<Int>(-static_cast<std::int64_t>(value - 1) - 1);
  } else {
    return std::nullopt;
  }
}

// The template's body is in this source file, so other files can use it only for the types listed
// here. A new type needs its own line.
template std::optional<std::int8_t> parse_number<std::int8_t>(std::string_view);
template std::optional<std::int16_t> parse_number<std::int16_t>(std::string_view);
template std::optional<std::int32_t> parse_number<std::int32_t>(std::string_view);
template std::optional<std::int64_t> parse_number<std::int64_t>(std::string_view);
template std::optional<std::uint64_t> parse_number<std::uint64_t>(std::string_view);

// Reads a sign, two digits of hours, two of minutes and optional seconds. "+0530" gives 5 * 3600 +
// 30 * 60 = 19800. A form with a colon, such as "+05:30", gives nullopt because ":3" is not a
// number.
std::optional<std::int32_t> parse_utc_offset(std::string_view text) {
  text = trim(text);
  if (text.size() < 5 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  const auto hours = parse_number<std::int32_t>(text.substr(1, 2));
  const auto minutes = parse_number<std::int32_t>(text.substr(3, 2));
  if (!hours || !minutes) return std::nullopt;
  std::int32_t seconds = 0;
  if (text.size() >= 7) seconds = parse_number<std::int32_t>(text.substr(5, 2)).value_or(0);
  const std::int32_t total = *hours * 3600 + *minutes * 60 + seconds;
  // The sign applies to the whole sum, so "-0330" is -12600 and not -3 hours plus 30 minutes.
  return text[0] == '-' ? -total : total;
}

// Adds up number and unit pairs after a leading P: "P1DT2H30M" is 86,400 + 7,200 + 1,800 = 95,400
// seconds. A signed duration does not begin with P and is refused.
std::optional<std::int64_t> parse_duration(std::string_view text) {
  // Equals 36,500 days of 86,400 seconds; longer durations are refused.
  constexpr std::uint64_t kMax = 3'153'600'000;
  text = trim(text);
  if (text.empty() || text.front() != 'P') return std::nullopt;
  std::uint64_t total = 0;
  std::uint64_t number = 0;
  bool time = false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      // Leaves room for whatever digit comes next, so the multiplication below cannot wrap.
      if (number > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return std::nullopt;
      number = number * 10 + static_cast<std::uint64_t>(c - '0');
      continue;
    }
    std::uint64_t unit = 0;
    if (c == 'T') {
      // H, M and S count only after the T. "PT1M" is one minute, while "P1M" is refused instead of
      // being taken for a minute.
      time = true;
      continue;
    }
    if (c == 'W')
      unit = 604'800;
    else if (c == 'D')
      unit = 86'400;
    else if (time && c == 'H')
      unit = 3'600;
    else if (time && c == 'M')
      unit = 60;
    else if (time && c == 'S')
      unit = 1;
    else
      return std::nullopt;
    // Limits the product to about kMax plus one unit. With the test on the total after each step,
    // the sum stays far below the range of std::uint64_t.
    if (number > kMax / unit + 1) return std::nullopt;
    total += number * unit;
    if (total > kMax * 2) return std::nullopt;
    // The next unit starts from zero; without this the digits of the next number would be appended
    // to this one.
    number = 0;
  }
  if (total > kMax) return std::nullopt;
  return static_cast<std::int64_t>(total);
}

// The address is filled only from a value that begins with "mailto:", in upper or lower case;
// other values leave it empty. The name comes from CN, if there is one.
Person parse_person(const ContentLine& line) {
  Person person;
  const std::string_view value = trim(line.value);
  if (starts_with_ascii_ci(value, "mailto:")) person.address = std::string(trim(value.substr(7)));
  const auto cutype = param_value(line, "CUTYPE");
  const auto partstat = param_value(line, "PARTSTAT");
  // Marks rooms, resources and people who declined. The person is still returned, so leaving them
  // out is up to whoever reads `skip`.
  person.skip = (cutype && (equals_ignoring_ascii_case(*cutype, "RESOURCE") ||
                            equals_ignoring_ascii_case(*cutype, "ROOM"))) ||
                (partstat && equals_ignoring_ascii_case(*partstat, "DECLINED"));
  if (const auto cn = param_value(line, "CN")) person.name = unescape_text(*cn);
  return person;
}

// --- Zones ------------------------------------------------------------------------------------

const std::vector<WindowsZone> kWindowsZones = {
    {"UTC", "UTC"},
    {"GMT Standard Time", "Europe/London"},
    {"Greenwich Standard Time", "Atlantic/Reykjavik"},
    {"W. Europe Standard Time", "Europe/Berlin"},
    {"Central Europe Standard Time", "Europe/Budapest"},
    {"Central European Standard Time", "Europe/Warsaw"},
    {"Romance Standard Time", "Europe/Paris"},
    {"E. Europe Standard Time", "Europe/Chisinau"},
    {"GTB Standard Time", "Europe/Bucharest"},
    {"FLE Standard Time", "Europe/Kyiv"},
    {"Russian Standard Time", "Europe/Moscow"},
    {"Turkey Standard Time", "Europe/Istanbul"},
    {"Israel Standard Time", "Asia/Jerusalem"},
    {"Egypt Standard Time", "Africa/Cairo"},
    {"South Africa Standard Time", "Africa/Johannesburg"},
    {"W. Central Africa Standard Time", "Africa/Lagos"},
    {"E. Africa Standard Time", "Africa/Nairobi"},
    {"Arab Standard Time", "Asia/Riyadh"},
    {"Arabian Standard Time", "Asia/Dubai"},
    {"Iran Standard Time", "Asia/Tehran"},
    {"Pakistan Standard Time", "Asia/Karachi"},
    {"India Standard Time", "Asia/Kolkata"},
    {"Bangladesh Standard Time", "Asia/Dhaka"},
    {"SE Asia Standard Time", "Asia/Bangkok"},
    {"China Standard Time", "Asia/Shanghai"},
    {"Singapore Standard Time", "Asia/Singapore"},
    {"W. Australia Standard Time", "Australia/Perth"},
    {"Taipei Standard Time", "Asia/Taipei"},
    {"Tokyo Standard Time", "Asia/Tokyo"},
    {"Korea Standard Time", "Asia/Seoul"},
    {"AUS Eastern Standard Time", "Australia/Sydney"},
    {"E. Australia Standard Time", "Australia/Brisbane"},
    {"Cen. Australia Standard Time", "Australia/Adelaide"},
    {"New Zealand Standard Time", "Pacific/Auckland"},
    {"Hawaiian Standard Time", "Pacific/Honolulu"},
    {"Alaskan Standard Time", "America/Anchorage"},
    {"Pacific Standard Time", "America/Los_Angeles"},
    {"Mountain Standard Time", "America/Denver"},
    {"US Mountain Standard Time", "America/Phoenix"},
    {"Central Standard Time", "America/Chicago"},
    {"Canada Central Standard Time", "America/Regina"},
    {"Central America Standard Time", "America/Guatemala"},
    {"Central Standard Time (Mexico)", "America/Mexico_City"},
    {"Eastern Standard Time", "America/New_York"},
    {"US Eastern Standard Time", "America/Indianapolis"},
    {"Atlantic Standard Time", "America/Halifax"},
    {"Newfoundland Standard Time", "America/St_Johns"},
    {"E. South America Standard Time", "America/Sao_Paulo"},
    {"Argentina Standard Time", "America/Buenos_Aires"},
    {"SA Pacific Standard Time", "America/Bogota"},
    {"Pacific Standard Time (Mexico)", "America/Tijuana"},
    {"Dateline Standard Time", "Etc/GMT+12"},
    {"UTC-11", "Etc/GMT+11"},
    {"Aleutian Standard Time", "America/Adak"},
    {"Marquesas Standard Time", "Pacific/Marquesas"},
    {"UTC-09", "Etc/GMT+9"},
    {"UTC-08", "Etc/GMT+8"},
    {"Mountain Standard Time (Mexico)", "America/Mazatlan"},
    {"Yukon Standard Time", "America/Whitehorse"},
    {"Easter Island Standard Time", "Pacific/Easter"},
    {"Eastern Standard Time (Mexico)", "America/Cancun"},
    {"Haiti Standard Time", "America/Port-au-Prince"},
    {"Cuba Standard Time", "America/Havana"},
    {"Turks And Caicos Standard Time", "America/Grand_Turk"},
    {"Paraguay Standard Time", "America/Asuncion"},
    {"Venezuela Standard Time", "America/Caracas"},
    {"Central Brazilian Standard Time", "America/Cuiaba"},
    {"SA Western Standard Time", "America/La_Paz"},
    {"Pacific SA Standard Time", "America/Santiago"},
    {"Tocantins Standard Time", "America/Araguaina"},
    {"SA Eastern Standard Time", "America/Cayenne"},
    {"Greenland Standard Time", "America/Nuuk"},
    {"Montevideo Standard Time", "America/Montevideo"},
    {"Magallanes Standard Time", "America/Punta_Arenas"},
    {"Saint Pierre Standard Time", "America/Miquelon"},
    {"Bahia Standard Time", "America/Bahia"},
    {"UTC-02", "Etc/GMT+2"},
    {"Azores Standard Time", "Atlantic/Azores"},
    {"Cape Verde Standard Time", "Atlantic/Cape_Verde"},
    {"Sao Tome Standard Time", "Africa/Sao_Tome"},
    {"Morocco Standard Time", "Africa/Casablanca"},
    {"Jordan Standard Time", "Asia/Amman"},
    {"Middle East Standard Time", "Asia/Beirut"},
    {"Syria Standard Time", "Asia/Damascus"},
    {"West Bank Standard Time", "Asia/Hebron"},
    {"South Sudan Standard Time", "Africa/Juba"},
    {"Kaliningrad Standard Time", "Europe/Kaliningrad"},
    {"Sudan Standard Time", "Africa/Khartoum"},
    {"Libya Standard Time", "Africa/Tripoli"},
    {"Namibia Standard Time", "Africa/Windhoek"},
    {"Arabic Standard Time", "Asia/Baghdad"},
    {"Belarus Standard Time", "Europe/Minsk"},
    {"Volgograd Standard Time", "Europe/Volgograd"},
    {"Astrakhan Standard Time", "Europe/Astrakhan"},
    {"Azerbaijan Standard Time", "Asia/Baku"},
    {"Russia Time Zone 3", "Europe/Samara"},
    {"Mauritius Standard Time", "Indian/Mauritius"},
    {"Saratov Standard Time", "Europe/Saratov"},
    {"Georgian Standard Time", "Asia/Tbilisi"},
    {"Caucasus Standard Time", "Asia/Yerevan"},
    {"Afghanistan Standard Time", "Asia/Kabul"},
    {"West Asia Standard Time", "Asia/Tashkent"},
    {"Ekaterinburg Standard Time", "Asia/Yekaterinburg"},
    {"Qyzylorda Standard Time", "Asia/Qyzylorda"},
    {"Sri Lanka Standard Time", "Asia/Colombo"},
    {"Nepal Standard Time", "Asia/Kathmandu"},
    {"Central Asia Standard Time", "Asia/Bishkek"},
    {"Omsk Standard Time", "Asia/Omsk"},
    {"Myanmar Standard Time", "Asia/Yangon"},
    {"Altai Standard Time", "Asia/Barnaul"},
    {"W. Mongolia Standard Time", "Asia/Hovd"},
    {"North Asia Standard Time", "Asia/Krasnoyarsk"},
    {"N. Central Asia Standard Time", "Asia/Novosibirsk"},
    {"Tomsk Standard Time", "Asia/Tomsk"},
    {"North Asia East Standard Time", "Asia/Irkutsk"},
    {"Ulaanbaatar Standard Time", "Asia/Ulaanbaatar"},
    {"Aus Central W. Standard Time", "Australia/Eucla"},
    {"Transbaikal Standard Time", "Asia/Chita"},
    {"North Korea Standard Time", "Asia/Pyongyang"},
    {"Yakutsk Standard Time", "Asia/Yakutsk"},
    {"AUS Central Standard Time", "Australia/Darwin"},
    {"West Pacific Standard Time", "Pacific/Port_Moresby"},
    {"Tasmania Standard Time", "Australia/Hobart"},
    {"Vladivostok Standard Time", "Asia/Vladivostok"},
    {"Lord Howe Standard Time", "Australia/Lord_Howe"},
    {"Bougainville Standard Time", "Pacific/Bougainville"},
    {"Russia Time Zone 10", "Asia/Srednekolymsk"},
    {"Magadan Standard Time", "Asia/Magadan"},
    {"Norfolk Standard Time", "Pacific/Norfolk"},
    {"Sakhalin Standard Time", "Asia/Sakhalin"},
    {"Central Pacific Standard Time", "Pacific/Guadalcanal"},
    {"Russia Time Zone 11", "Asia/Kamchatka"},
    {"Kamchatka Standard Time", "Asia/Kamchatka"},
    {"Alberta Standard Time", "America/Edmonton"},
    {"British Columbia Standard Time", "America/Vancouver"},
    {"Manitoba Standard Time", "America/Winnipeg"},
    {"UTC+12", "Etc/GMT-12"},
    {"Fiji Standard Time", "Pacific/Fiji"},
    {"Chatham Islands Standard Time", "Pacific/Chatham"},
    {"UTC+13", "Etc/GMT-13"},
    {"Tonga Standard Time", "Pacific/Tongatapu"},
    {"Samoa Standard Time", "Pacific/Apia"},
    {"Line Islands Standard Time", "Pacific/Kiritimati"},
};

// Failed lookups are stored as well, so an unknown name that many events repeat is looked up in
// the database once.
std::optional<Zone> ZoneBook::database(std::string_view name) {
  if (const auto found = cache_.find(name); found != cache_.end()) return found->second;
  auto zone = Zone::from_database(name);
  cache_.emplace(std::string(name), zone);
  return zone;
}

// Tries the text as a database name, then as a Windows name from the table, and last the part
// after each slash in turn. "/vendor/Europe/Berlin" thus tries "vendor/Europe/Berlin" and then
// finds "Europe/Berlin".
std::optional<Zone> ZoneBook::resolve_tzid(std::string_view text) {
  text = strip_quotes(trim(text));
  if (auto zone = database(text)) return zone;
  for (const auto& row : kWindowsZones) {
    if (!equals_ignoring_ascii_case(row.windows, text)) continue;
    if (auto zone = database(row.iana)) return zone;
    // Just the first row with this name is used. If the database lacks its zone, the search goes
    // on with the slashes.
    break;
  }
  for (std::size_t slash = text.find('/'); slash != std::string_view::npos; slash = text.find('/', slash + 1))
    if (auto zone = database(text.substr(slash + 1))) return zone;
  return std::nullopt;
}

// --- Dates --------------------------------------------------------------------------------------

IcsDate parse_ics_date(std::string_view value, std::optional<std::string_view> tzid, ZoneBook& zones) {
  // Accepts YYYYMMDD, which gives a Date, or the same followed by THHMM with optional seconds and
  // Z, which gives a ZonedDateTime. For text that cannot be read the result is empty and holds
  // neither, so callers test for both kinds.
  value = trim(value);
  if (value.size() < 4) return {};
  const auto year = parse_number<std::int16_t>(value.substr(0, 4));
  // The length tests make a cut-off field unreadable; otherwise "20263" would be taken as month 3.
  const auto month = value.size() >= 6 ? parse_number<std::int8_t>(value.substr(4, 2)) : std::nullopt;
  const auto day = value.size() >= 8 ? parse_number<std::int8_t>(value.substr(6, 2)) : std::nullopt;
  if (!year || !month || !day) return {};
  const Date date{*year, *month, *day};
  if (!is_valid_date(date)) return {};
  if (value.size() == 8) return date;
  // At least nine characters are left here, so index 8 exists.
  if (value[8] != 'T' || value.size() < 13) return {};
  const auto hour = parse_number<std::int8_t>(value.substr(9, 2));
  const auto minute = parse_number<std::int8_t>(value.substr(11, 2));
  if (!hour || !minute) return {};
  std::int8_t second = 0;
  // Seconds may be missing or unreadable and then count as 0, unlike hours and minutes.
  if (value.size() >= 15) second = parse_number<std::int8_t>(value.substr(13, 2)).value_or(0);
  // parse_number accepts a sign, so "-5" can arrive as an hour and has to be refused here. A
  // second of 60 is refused as well.
  if (*hour < 0 || *hour > 23 || *minute < 0 || *minute > 59 || second < 0 || second > 59) return {};
  std::optional<Zone> zone;
  // A final Z wins over a TZID. If there is neither, or the TZID cannot be resolved, the time is
  // read as local time.
  if (value.back() == 'Z')
    zone = Zone::utc();
  else if (tzid)
    zone = zones.resolve_tzid(*tzid);
  if (!zone) zone = zones.local();
  const std::int32_t seconds = *hour * 3600 + *minute * 60 + second;
  const auto instant = zone->instant_of(date, seconds);
  // The zone has no instant for this date and time, so the value counts as unreadable.
  if (!instant) return {};
  return ZonedDateTime{*instant, *zone, date, seconds};
}

IcsDate parse_date_property(const ContentLine& line, ZoneBook& zones) {
  if (param_value(line, "VALUE") == std::optional<std::string_view>("DATE")) {
    const std::string_view value = trim(line.value);
    if (value.size() < 8) return {};
    // With VALUE=DATE the first eight characters decide, so "20260310T000000" is still read as the
    // date 10 March.
    const IcsDate read = parse_ics_date(value.substr(0, 8), std::nullopt, zones);
    if (std::holds_alternative<Date>(read)) return read;
    return {};
  }
  return parse_ics_date(line.value, param_value(line, "TZID"), zones);
}

// --- First pass: zone definitions --------------------------------------------------------------

namespace {

// One entry per row of kWindowsZones, at the same index. `known` is false when the database has no
// such zone, so that its zeros are not mistaken for UTC offsets.
struct ReferenceOffsets {
  std::int32_t winter = 0;
  std::int32_t summer = 0;
  bool known = false;
};

// The offsets of each row's zone on 2026-01-15 and 2026-07-15 (00:00Z), looked up once.
const std::vector<ReferenceOffsets>& windows_zone_offsets() {
  // Filled on the first call and kept, so the lookups happen only if some calendar has a zone that
  // cannot be resolved by name.
  static const std::vector<ReferenceOffsets> offsets = [] {
    constexpr std::int64_t kWinter = 1768435200;  // 2026-01-15T00:00:00Z
    constexpr std::int64_t kSummer = 1784073600;  // 2026-07-15T00:00:00Z
    std::vector<ReferenceOffsets> out;
    for (const auto& row : kWindowsZones) {
      const auto zone = Zone::from_database(row.iana);
      // A missing zone still adds an entry; skipping it would shift the indexes against the table.
      out.push_back(zone ? ReferenceOffsets{zone->offset_at(kWinter), zone->offset_at(kSummer), true}
                         : ReferenceOffsets{});
    }
    return out;
  }();
  return offsets;
}

}  // namespace

// Finds a substitute for zones whose TZID cannot be resolved, by comparing their offsets with
// those of the zones in the table. The result maps the TZID to a database name. Zones that resolve
// by themselves get no alias.
ZoneAliases read_timezones(const std::vector<std::string>& lines, ZoneBook& zones) {
  ZoneAliases aliases;
  bool inside = false;
  std::string tzid;
  enum class Sub { None, Standard, Daylight } sub = Sub::None;
  std::optional<std::int32_t> standard;
  std::optional<std::int32_t> daylight;
  std::int8_t daylight_month = 1;
  for (const auto& raw : lines) {
    if (raw.starts_with("BEGIN:VTIMEZONE")) {
      // Values from a previous zone must not carry over, so the state is reset here, even if that
      // zone was never closed.
      inside = true;
      tzid.clear();
      sub = Sub::None;
      standard.reset();
      daylight.reset();
      daylight_month = 1;
      continue;
    }
    if (!inside) continue;
    const auto line = parse_content_line(raw);
    if (!line) continue;
    const std::string_view value = trim(line->value);
    if (line->name == "BEGIN" && (value == "STANDARD" || value == "DAYLIGHT")) {
      sub = value == "STANDARD" ? Sub::Standard : Sub::Daylight;
    } else if (line->name == "END" && (value == "STANDARD" || value == "DAYLIGHT")) {
      sub = Sub::None;
    } else if (line->name == "TZID" && sub == Sub::None) {
      tzid = std::string(strip_quotes(value));
    } else if (line->name == "RRULE" && sub == Sub::Daylight) {
      for (const auto part : split_at(value, ';')) {
        if (!part.starts_with("BYMONTH=")) continue;
        if (const auto month = parse_number<std::int8_t>(part.substr(8))) {
          // The month in which daylight time begins. It later tells which of the two offsets holds
          // in January.
          daylight_month = *month;
          break;
        }
      }
    } else if (line->name == "TZOFFSETTO" && sub != Sub::None) {
      (sub == Sub::Standard ? standard : daylight) = parse_utc_offset(value);
    } else if (line->name == "END" && value == "VTIMEZONE") {
      inside = false;
      // Without a standard offset there is nothing to compare, and a name that already resolves
      // needs no alias.
      if (tzid.empty() || !standard || zones.resolve_tzid(tzid)) continue;
      std::int32_t winter = *standard;
      // A zone without daylight time has the same offset in January and July.
      std::int32_t summer = *standard;
      if (daylight) {
        // `winter` means January and `summer` July. Daylight time that begins in month 3 leaves
        // January on standard time; beginning in month 10 puts January on daylight time, as in the
        // south: 36000 standard and 39600 daylight then give winter 39600 and summer 36000.
        winter = daylight_month < 7 ? *standard : *daylight;
        summer = daylight_month < 7 ? *daylight : *standard;
      }
      const auto& offsets = windows_zone_offsets();
      for (std::size_t i = 0; i < kWindowsZones.size(); ++i) {
        if (!offsets[i].known || offsets[i].winter != winter || offsets[i].summer != summer) continue;
        // The first row with both offsets wins, so the order of the table matters: 3600 in winter
        // and 7200 in summer gives Europe/Berlin, although later rows have the same pair.
        aliases[tzid] = std::string(kWindowsZones[i].iana);
        break;
      }
    }
  }
  return aliases;
}

// --- Second pass: events -------------------------------------------------------------------------

std::optional<std::string> find_own_address(const std::vector<std::string>& lines) {
  // Returns the first calendar name that contains an '@', trimmed, and takes it as the owner's
  // address. A name without '@' is passed over and the search goes on.
  for (const auto& raw : lines) {
    if (!starts_with_ascii_ci(raw, "X-WR-CALNAME")) continue;  // no other line can carry the name
    const auto line = parse_content_line(raw);
    if (line && line->name == "X-WR-CALNAME" && line->value.find('@') != std::string::npos)
      return std::string(trim(line->value));
  }
  return std::nullopt;
}

namespace {

// Completes an event and moves it to `out`. The all-day flag is applied here and not where it is
// read, because its line may come before or after DTSTART and DTEND.
void finish_event(IcsEvent& event, const Zone& local, std::vector<IcsEvent>& out) {
  if (event.ms_all_day && !event.all_day && event.start) {
    if (event.end_instant)
      event.end_date = event.start->zone.date_at(*event.end_instant);
    else
      event.end_date.reset();
    // The date is the one written in the event's own zone. The start then moves to local midnight
    // of that same date, so the event does not slip to a neighbouring day.
    const Date date = event.start->date;
    const auto at = midnight(local, date);
    if (at)
      event.start = ZonedDateTime{*at, local, date, 0};
    else
      event.start.reset();
    event.all_day = true;
  }
  out.push_back(std::move(event));
}

// Gives all-day events the same kind of start as timed ones, with time of day 0 in the local zone.
std::optional<ZonedDateTime> local_midnight(const Date& date, const Zone& local) {
  const auto at = midnight(local, date);
  if (!at) return std::nullopt;
  return ZonedDateTime{*at, local, date, 0};
}

}  // namespace

std::vector<IcsEvent> read_events(const std::vector<std::string>& lines, const ZoneAliases& aliases,
                                  ZoneBook& zones) {
  std::vector<IcsEvent> out;
  // The event being read, empty between events. finish_event moves its contents out, so it is
  // reset or replaced right after.
  std::optional<IcsEvent> open;
  // Counts components nested in the event, such as alarms. Their properties must not be stored, or
  // an alarm's DESCRIPTION would replace that of the event.
  int depth = 0;
  const Zone& local = zones.local();
  for (const auto& raw : lines) {
    auto parsed = parse_content_line(raw);
    if (!parsed) continue;
    ContentLine& line = *parsed;
    // Replaces an unknown TZID by its alias before the dates are read, so the date code needs no
    // knowledge of aliases. Quotes were removed on both sides, so the names compare equal.
    if (!aliases.empty()) {
      for (auto& [key, value] : line.params) {
        if (key != "TZID") continue;
        if (const auto alias = aliases.find(value); alias != aliases.end()) value = alias->second;
        break;
      }
    }
    const std::string_view value = trim(line.value);
    if (line.name == "BEGIN" && value == "VEVENT") {
      // A new event that begins before the last one was closed ends the last one, which is kept.
      if (open) finish_event(*open, local, out);
      open.emplace();
      depth = 0;
      continue;
    }
    // Has to come before the general END below, which would otherwise take this line and leave the
    // event open.
    if (line.name == "END" && value == "VEVENT" && depth == 0 && open) {
      finish_event(*open, local, out);
      open.reset();
      continue;
    }
    if (line.name == "BEGIN" && open) {
      ++depth;
      continue;
    }
    if (line.name == "END" && open) {
      if (depth > 0) --depth;
      continue;
    }
    // Lines outside an event, or inside a nested component, are ignored from here on.
    if (!open || depth != 0) continue;
    IcsEvent& event = *open;
    const std::string& name = line.name;
    if (name == "UID") {
      event.uid = std::string(value);
    } else if (name == "URL") {
      event.url = std::string(value);
    } else if (name == "RRULE") {
      event.rrule = std::string(value);
    } else if (name == "SUMMARY") {
      event.title = unescape_text(value);
    } else if (name == "LOCATION") {
      event.location = unescape_text(value);
    } else if (name == "DESCRIPTION") {
      event.description = unescape_text(value);
    } else if (name == "DTSTART") {
      const IcsDate read = parse_date_property(line, zones);
      if (const auto* at = std::get_if<ZonedDateTime>(&read)) {
        event.start = *at;
      } else if (const auto* date = std::get_if<Date>(&read)) {
        // A date without a time makes the event all-day. A DTSTART that cannot be read leaves the
        // start unset.
        event.all_day = true;
        event.start = local_midnight(*date, local);
      }
    } else if (name == "DTEND") {
      const IcsDate read = parse_date_property(line, zones);
      if (const auto* at = std::get_if<ZonedDateTime>(&read))
        event.end_instant = at->instant;
      else if (const auto* date = std::get_if<Date>(&read))
        event.end_date = *date;
    } else if (name == "DURATION") {
      event.duration = parse_duration(value);
    } else if (name == "RECURRENCE-ID") {
      // The replaced start is stored as an instant, because it is later compared with the starts
      // of the series. A date becomes local midnight, just as an all-day DTSTART does, so the two
      // match.
      const IcsDate read = parse_date_property(line, zones);
      if (const auto* at = std::get_if<ZonedDateTime>(&read)) {
        event.recurrence_id = at->instant;
      } else if (const auto* date = std::get_if<Date>(&read)) {
        event.recurrence_id = midnight(local, *date);
      }
    } else if (name == "RDATE" || name == "EXDATE") {
      // One TZID applies to the whole list. An item's own form tells whether it is a date or a
      // time.
      const auto tzid = param_value(line, "TZID");
      const bool rdate = name == "RDATE";
      for (auto item : split_at(value, ',')) {
        // An RDATE item may be a period with a slash; just its start is used. Without a slash,
        // find returns npos and the whole item stays.
        if (rdate) item = item.substr(0, item.find('/'));
        const IcsDate read = parse_ics_date(item, tzid, zones);
        if (const auto* at = std::get_if<ZonedDateTime>(&read)) {
          if (rdate)
            event.rdates.push_back(at->instant);
          else
            event.exdates.push_back(ExDate{at->instant});
        } else if (const auto* date = std::get_if<Date>(&read)) {
          // An excluded date stays a date, so that it matches a start at any time on that day. An
          // added date needs an instant and becomes local midnight.
          if (!rdate)
            event.exdates.push_back(ExDate{*date});
          else if (const auto at_midnight = midnight(local, *date))
            event.rdates.push_back(*at_midnight);
        }
      }
    } else if (name == "STATUS") {
      event.cancelled = equals_ignoring_ascii_case(value, "CANCELLED");
    } else if (name == "ATTENDEE") {
      // Attendees beyond the limit are dropped, which bounds the size of an event.
      if (event.attendees.size() < kMaxAttendees) event.attendees.push_back(parse_person(line));
    } else if (name == "ORGANIZER") {
      event.organizer = parse_person(line);
    } else if (name == "X-GOOGLE-CONFERENCE" || name == "X-MICROSOFT-SKYPETEAMSMEETINGURL") {
      // Both property names fill the same field, so the later line wins if an event has both.
      event.conference = std::string(value);
    } else if (name == "X-MICROSOFT-CDO-ALLDAYEVENT") {
      // Only noted here; finish_event makes the change once the dates are known.
      event.ms_all_day = equals_ignoring_ascii_case(value, "TRUE");
    }
  }
  // Keeps the last event when the text ends before its END line.
  if (open) finish_event(*open, local, out);
  return out;
}

}  // namespace velmoth::day
