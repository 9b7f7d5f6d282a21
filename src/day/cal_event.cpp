/*
 * Turns a parsed calendar entry into the record used for display, and that record into JSON.
 * build_cal_event takes the entry with one pair of times, trims the place, looks for a meeting
 * link and, if asked, gathers people's names. The helpers before it do this text work on UTF-32,
 * so a cut or a character test cannot split a UTF-8 sequence. The JSON functions then write such a
 * record in a fixed member order. Nothing here keeps state between calls; results depend on the
 * arguments alone.
 */
#include <algorithm>
#include <array>
#include <set>

#include "base/text.hpp"
#include "day/ics.hpp"

namespace velmoth::day {

namespace {

// The public hosts of the online meeting services whose links become meeting links.
constexpr std::array<std::string_view, 11> kMeetingHosts = {
    "meet.google.com", "zoom.us",       "teams.microsoft.com", "teams.live.com",
    "webex.com",       "meet.jit.si",   "whereby.com",         "gotomeeting.com",
    "gotomeet.me",     "meet.goto.com", "meet.proton.me",
};

// Words that stop a name from being made out of a mail address.
constexpr std::array<std::string_view, 33> kGenericMailWords = {
    "info",    "team",    "admin",      "office",   "hello",    "hi",      "support",   "sales", "noreply",
    "no",      "reply",   "donotreply", "hr",       "mail",     "contact", "events",    "event", "calendar",
    "room",    "rooms",   "booking",    "bookings", "accounts", "finance", "marketing", "press", "jobs",
    "careers", "service", "help",       "all",      "staff",    "group",
};

constexpr std::u32string_view kEllipsis = U"\u2026";

// The first `keep` characters with trailing white space removed and an ellipsis, when the text
// has more than `limit` characters.
std::string shorten(std::u32string_view text, std::size_t limit) {
  if (text.size() <= limit) return from_utf32(text);
  // One place is given up for the ellipsis, so the result never exceeds `limit`: with a limit of
  // 80, a text of 81 characters keeps 79 at most and gains the ellipsis. `limit` must be at least
  // 1, as the subtraction is unsigned.
  std::u32string cut(text.substr(0, limit - 1));
  while (!cut.empty() && is_white_space(cut.back())) cut.pop_back();
  cut += kEllipsis;
  return from_utf32(cut);
}

// Only the first line counts, so a location that begins with a line break gives an empty place.
// One that begins with "http" in any case is also left out, since it is an address and not a
// place; build_cal_event still searches the full location for a meeting link.
std::string place_of(std::string_view location) {
  std::string_view line = location.substr(0, location.find_first_of("\r\n"));
  line = trim_white_space(line);
  if (line.size() >= 4 && equals_ignoring_ascii_case(line.substr(0, 4), "http")) return {};
  return shorten(to_utf32(line), 80);
}

// Characters that end a link inside running text or HTML: white space, quotes, angle brackets and
// the closing brackets that may surround it.
bool is_stop(char32_t c) {
  return is_white_space(c) || c == U'<' || c == U'>' || c == U'"' || c == U'\'' || c == U')' || c == U']';
}

// Accepts a known host or a subdomain of one. The dot before the match matters: "us02web.zoom.us"
// passes, while "notzoom.us" ends with the same letters but does not. The comparison is exact, so
// the caller passes the host in small letters.
bool on_meeting_host(std::string_view host) {
  return std::any_of(kMeetingHosts.begin(), kMeetingHosts.end(), [&](std::string_view known) {
    return host == known || (host.size() > known.size() && host.ends_with(known) &&
                             host[host.size() - known.size() - 1] == '.');
  });
}

// Returns the first link in the text whose host is a known meeting service. A candidate that fails
// a test is skipped and the search goes on one character later, so an unrelated link earlier in
// the text does not hide a meeting link after it.
std::optional<std::string> meeting_link_in(std::string_view text) {
  // Saves the UTF-32 conversion for texts without a link. Like the search below, it is
  // case-sensitive, so a scheme in capitals is not found.
  if (text.find("http") == std::string_view::npos) return std::nullopt;
  const std::u32string wide = to_utf32(text);
  const std::u32string_view all(wide);
  for (std::size_t at = all.find(U"http"); at != std::u32string_view::npos; at = all.find(U"http", at + 1)) {
    const std::u32string_view rest = all.substr(at);
    std::size_t scheme = 0;
    if (rest.starts_with(U"https://"))
      scheme = 8;
    else if (rest.starts_with(U"http://"))
      scheme = 7;
    else
      continue;
    std::size_t end = scheme;
    while (end < rest.size() && !is_stop(rest[end])) ++end;
    const std::u32string_view link = rest.substr(0, end);
    const std::u32string_view after = link.substr(scheme);
    const std::u32string_view authority = after.substr(0, after.find_first_of(U"/?#"));
    if (authority.find_first_of(U"\\@") != std::u32string_view::npos) continue;
    const std::u32string_view host_wide = authority.substr(0, authority.find(U':'));
    std::string host;
    bool ok = !host_wide.empty();
    // The host is lower-cased for on_meeting_host and limited to ASCII letters, digits, "-" and
    // ".", which also means that the cast to char loses nothing.
    for (char32_t c : host_wide) {
      if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
      if (!((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'-' || c == U'.')) {
        ok = false;
        break;
      }
      host.push_back(static_cast<char>(c));
    }
    if (!ok || !on_meeting_host(host)) continue;
    std::u32string_view kept = link;
    // A full stop, comma or semicolon at the end is taken as the sentence's punctuation and not as
    // part of the link.
    while (!kept.empty() && (kept.back() == U'.' || kept.back() == U',' || kept.back() == U';'))
      kept.remove_suffix(1);
    return from_utf32(kept);
  }
  return std::nullopt;
}

bool is_name_letter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= 0xAA && is_alphabetic(c));
}

// A display name made out of a mail text's local part ("john.smith" -> "John Smith").
std::optional<std::string> name_from_mail(std::u32string_view mail) {
  const std::u32string_view local = mail.substr(0, mail.find(U'@'));
  std::vector<std::u32string_view> pieces;
  std::size_t begin = 0;
  // The loop runs one step past the end so that the last piece is stored too: "john.smith" gives
  // "john" at i = 4 and "smith" at i = 10. Two separators in a row give an empty piece, which the
  // length test below refuses.
  for (std::size_t i = 0; i <= local.size(); ++i) {
    if (i == local.size() || local[i] == U'.' || local[i] == U'_' || local[i] == U'-') {
      pieces.push_back(local.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  // A single piece or more than three is too unlike a person's name to use.
  if (pieces.size() < 2 || pieces.size() > 3) return std::nullopt;
  std::u32string out;
  for (const auto piece : pieces) {
    if (piece.size() < 2 || piece.size() > 20) return std::nullopt;
    if (!std::all_of(piece.begin(), piece.end(), is_name_letter)) return std::nullopt;
    std::u32string lower;
    for (const char32_t c : piece) lower.push_back(lower_case(c));
    const std::string word = from_utf32(lower);
    // One generic word refuses the whole address, so "sales.berlin" yields no name.
    if (std::find(kGenericMailWords.begin(), kGenericMailWords.end(), word) != kGenericMailWords.end())
      return std::nullopt;
    if (!out.empty()) out.push_back(U' ');
    out.push_back(upper_case(lower.front()));
    out.append(lower.substr(1));
  }
  return from_utf32(out);
}

// Gives the name to show, or none. Control characters are removed first; a name that contains "@"
// is treated as a mail address and goes through name_from_mail, as does the address itself when
// the name is empty.
std::optional<std::string> display_name(const Person& person) {
  std::u32string cleaned;
  for (const char32_t c : to_utf32(person.name))
    if (!(c <= 0x1F || (c >= 0x7F && c <= 0x9F))) cleaned.push_back(c);
  const std::u32string_view name = trim_white_space(std::u32string_view(cleaned));
  if (!name.empty() && name.find(U'@') == std::u32string_view::npos) return shorten(name, 60);
  if (name.empty()) return name_from_mail(to_utf32(person.address));
  return name_from_mail(name);
}

}  // namespace

CalEvent build_cal_event(const IcsEvent& event, std::int64_t start, std::int64_t end, bool all_day,
                         const std::optional<std::string>& own_address, People people) {
  CalEvent out;
  out.start = start;
  out.end = end;
  out.all_day = all_day;
  out.title = event.title;
  if (event.url && event.url->size() >= 4 && event.url->starts_with("http")) out.url = event.url;
  out.place = place_of(event.location);
  // The order sets the priority: location, url, conference, description. The first text with a
  // meeting link wins, and the url is searched even if it was not kept in out.url.
  for (const std::string_view text :
       {std::string_view(event.location), (event.url ? std::string_view(*event.url) : std::string_view()),
        std::string_view(event.conference), std::string_view(event.description)}) {
    if ((out.join = meeting_link_in(text))) break;
  }

  if (people == People::Left) return out;
  // Holds the identity of each person counted so far: the address, or the name without one,
  // trimmed and lower-cased. An organizer who is also an attendee is thus counted once.
  std::set<std::string> keys;
  std::uint32_t counted = 0;
  const auto consider = [&](const Person& person) {
    if (own_address && equals_ignoring_ascii_case(person.address, *own_address)) return;
    if (person.skip) return;
    const std::string key =
        lower_case(trim_white_space(person.address.empty() ? person.name : person.address));
    if (key.empty() || !keys.insert(key).second) return;
    ++counted;
    // A person without a displayable name takes none of the three places but stays counted, so a
    // later attendee can still fill the place.
    if (out.people.size() < 3)
      if (auto name = display_name(person)) out.people.push_back(std::move(*name));
  };
  if (event.organizer) consider(*event.organizer);
  for (const auto& attendee : event.attendees) consider(attendee);
  // Counted people who are not named: five distinct people with three names give 2. This cannot go
  // below zero, because a name is added only after its person was counted.
  out.others = counted - static_cast<std::uint32_t>(out.people.size());
  return out;
}

// The times and `cal` come from the arguments, not from the record, so one record can be written
// for different times. With people left out, "people" is an empty array and "others" is 0.
Json cal_event_json(const CalEvent& record, std::int64_t start, std::int64_t end, std::string_view cal,
                    People people) {
  const auto optional_text = [](const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
  };
  Json names = Json::array();
  if (people == People::Named) {
    names.get_ref<Json::array_t&>().reserve(record.people.size());
    for (const auto& name : record.people) names.push_back(name);
  }
  // The members are placed in order directly (each key is distinct).
  Json out = Json::object();
  auto& members = out.get_ref<Json::object_t&>();
  members.reserve(11);
  const auto add = [&](const char* key, Json value) {
    // Appending to the underlying container skips the search for an existing key, so adding the
    // same key twice would write it twice.
    members.Json::object_t::Container::emplace_back(key, std::move(value));
  };
  add("start", start);
  add("end", end);
  add("title", record.title);
  add("url", optional_text(record.url));
  add("join", optional_text(record.join));
  add("all_day", record.all_day);
  add("place", record.place);
  add("people", std::move(names));
  add("others", people == People::Named ? record.others : 0u);
  add("cal", cal);
  add("colour", optional_text(record.colour));
  return out;
}

Json cal_event_json(const CalEvent& event) {
  return cal_event_json(event, event.start, event.end, event.cal, People::Named);
}

std::string cal_events_json_text(const std::vector<CalEvent>& events) {
  Json list = Json::array();
  for (const auto& event : events) list.push_back(cal_event_json(event));
  return dump_json(list);
}

std::vector<CalEvent> events_ending_after(const std::vector<CalEvent>& events, std::int64_t t) {
  std::vector<CalEvent> out;
  // An event counts as lasting at least one second: with start and end both 100 it is kept for t =
  // 100 and dropped for t = 101.
  for (const auto& event : events)
    if (std::max(event.end, event.start + 1) > t) out.push_back(event);
  return out;
}

}  // namespace velmoth::day
