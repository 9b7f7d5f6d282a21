// The readers of what comes from outside during the Google sign-in and the calendar pass: the
// loopback server's request, the token, calendar-list and events replies. Standard library,
// JSON and text only (the oauth_reply fuzz target builds them on their own).
#include <charconv>
#include <functional>
#include <limits>

#include "base/text.hpp"
#include "day/gcal_google.hpp"
#include "day/gcal_loopback.hpp"

namespace velmoth::day {

namespace {

// Equal to the limit exchange_auth_code sets for the HTTP body; repeated here because the reader
// also has to bound text that reaches it another way.
constexpr std::size_t kMaxTokenReplyBytes = 64u << 10;
constexpr std::int64_t kDefaultExpiresIn = 3600;
constexpr std::string_view kNoMatch = "Sign-in did not match. Try again.";
constexpr std::string_view kCancelled = "Sign-in was cancelled.";

// Two or four decimal digits at `at`, or -1.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    // The length is tested before the character is read, so a position past the end gives -1. A
    // sign or a blank is no digit and fails as well.
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// An RFC 3339 date-time with its offset ("2026-12-14T09:00:00+01:00", "...00.250Z") as Unix
// seconds, the fraction dropped; none for any other text.
std::optional<std::int64_t> rfc3339_instant(std::string_view text) {
  // The shortest form is 19 characters of date and time plus "Z". This lower limit is what allows
  // the fixed positions below, up to text[19], to be read without further tests.
  if (text.size() < 20 || text.size() > 64) return std::nullopt;
  const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  // Second 60 is let through for leap seconds; in the sum below 23:59:60 comes out as 00:00:00 of
  // the next day.
  if (!is_valid_date(Date{year, month, day}) || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::size_t at = 19;
  if (text[at] == '.') {
    // Remembers where the fraction begins, so that a point with no digit after it is refused. The
    // digits are stepped over and do not enter the result.
    const std::size_t first = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == first) return std::nullopt;
  }
  int offset = 0;
  // All that is left must be the offset, so text trailing after it makes the whole date-time
  // unreadable.
  const std::string_view zone = text.substr(at);
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else {
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
    const int oh = digits(zone, 1, 2), om = digits(zone, 4, 2);
    if (oh < 0 || om < 0 || oh > 23 || om > 59) return std::nullopt;
    offset = (zone[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  }
  // The offset is subtracted because local time runs ahead of UTC by it. "09:00:00+01:00" gives
  // 32,400 - 3,600 = 28,800 seconds into the day, which is 08:00 UTC.
  return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Lets a token count as expired 60 seconds before Google's own limit, so it is renewed before it
// lapses. With now = 1,000,000 and 3,600 seconds to live the result is 1,003,540.
std::int64_t saturating_expiry(std::int64_t now, std::int64_t expires_in) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t sum = 0;
  // The addition overflows only when both numbers have the same sign, so the sign of expires_in
  // tells which end of the range to stop at.
  if (__builtin_add_overflow(now, expires_in, &sum)) sum = expires_in > 0 ? kMax : kMin;
  std::int64_t out = 0;
  if (__builtin_sub_overflow(sum, 60, &out)) out = kMin;
  return out;
}

// Returns a pointer to the string inside `object`, so it is valid only while that JSON lives and
// is unchanged. A missing member, another type and a value that is no object all give null, which
// spares the callers separate checks.
const std::string* text_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

// Only a JSON true counts; the text "true" or the number 1 is taken as false, as is a missing
// member.
bool true_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return false;
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

// "YYYY-MM-DD" strictly.
std::optional<Date> read_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  // Each from_chars must stop exactly at the end of its field. In "2026-1x-05" the month stops
  // after one character and the date is refused.
  int y = 0, m = 0, d = 0;
  if (std::from_chars(text.data(), text.data() + 4, y).ptr != text.data() + 4) return std::nullopt;
  if (std::from_chars(text.data() + 5, text.data() + 7, m).ptr != text.data() + 7) return std::nullopt;
  if (std::from_chars(text.data() + 8, text.data() + 10, d).ptr != text.data() + 10) return std::nullopt;
  const Date date{y, m, d};
  if (!is_valid_date(date)) return std::nullopt;
  return date;
}

// A point in time in Unix seconds. `date` records that it came from a day without a time, which
// later marks the event as all-day.
struct When {
  std::int64_t instant = 0;
  bool date = false;
};

// A start or end object: {"dateTime": RFC 3339} or {"date": "YYYY-MM-DD"} (local midnight).
std::optional<When> read_when(const Json& event, std::string_view key, const Zone& zone) {
  if (!event.is_object()) return std::nullopt;
  const auto found = event.find(key);
  if (found == event.end() || !found->is_object()) return std::nullopt;
  // A "dateTime" text settles the matter: when it cannot be read, the result is none, even if a
  // "date" stands beside it. when_of keeps the same rule for the streaming reader.
  if (const auto* text = text_member(*found, "dateTime")) {
    if (const auto secs = rfc3339_instant(*text)) return When{*secs, false};
    return std::nullopt;
  }
  if (const auto* text = text_member(*found, "date")) {
    const auto date = read_date(*text);
    if (!date) return std::nullopt;
    // The day begins at midnight in the given zone and not in UTC, so the same date gives
    // different instants in different zones.
    const auto at = midnight(zone, *date);
    if (!at) return std::nullopt;
    return When{*at, true};
  }
  return std::nullopt;
}

// The event's page in Google Calendar, kept as its address when it is a web address (it is no
// meeting link, so it is not searched for one).
std::optional<std::string> event_page(const std::optional<std::string>& link) {
  if (link && link->starts_with("http")) return link;
  return std::nullopt;
}

// Names and addresses that are missing stay empty; only a value that is no object gives none.
// `skip` is set for the account itself, for resources and for people who declined. They are still
// returned, so they take up places in the attendee list.
std::optional<Person> read_person(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  Person person;
  if (const auto* name = text_member(value, "displayName")) person.name = *name;
  if (const auto* mail = text_member(value, "email")) person.address = *mail;
  person.skip = true_member(value, "self") || true_member(value, "resource");
  if (const auto* answer = text_member(value, "responseStatus"))
    person.skip = person.skip || *answer == "declined";
  return person;
}

}  // namespace

namespace {
constexpr char kHex[] = "0123456789ABCDEF";
// The characters that both encoders leave as they are. Each caller adds the one in which they
// differ: "*" for forms, "~" for path segments.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Follows the form rules, where a blank becomes "+" and a literal "+" therefore has to become
// "%2B". Text is handled byte by byte, so a UTF-8 character of two bytes yields two escapes.
void form_append(std::string& out, std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c) || c == '*') {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // High half first, then low half: "/" is 0x2F, giving kHex[2] and kHex[15], so "%2F". The
      // unsigned copy is needed because a negative char would index before the table.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}
}  // namespace

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // After the first pair `out` holds at least its "=", so this test separates pairs correctly
    // even when a name and value are both empty.
    if (!out.empty()) out.push_back('&');
    form_append(out, name);
    out.push_back('=');
    form_append(out, value);
  }
  return out;
}

std::string form_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // Both digits were tested by the condition above, so hex_value cannot give -1 here. "%2F"
      // becomes 2 * 16 + 15 = 47, which is "/".
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  // The repair has to wait until all bytes are together: "%C3%A9" is one character spread over two
  // escapes, and either byte alone would be invalid.
  return to_valid_utf8(bytes);
}

// For text that becomes a single part of a URL path. A "/" inside it is escaped to "%2F" and so
// does not start a new segment, and a blank becomes "%20", since "+" means a blank only in forms.
std::string path_segment(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c) || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Judges a token reply in a fixed order: is it JSON, is the grant refused, is the status 200, is
// there an access token. The order matters because a refused grant comes with an error status and
// must not be reported as a plain HttpStatus, on which authorized_get_text would keep the dead
// refresh token.
std::expected<GcalTokens, TokenError> read_token_reply(int status, std::string_view body, std::int64_t now) {
  using Kind = TokenError::Kind;
  const auto value = parse_json(body, JsonLimits{kMaxTokenReplyBytes, 64});
  if (!value) return std::unexpected(TokenError{status == 200 ? Kind::BadReply : Kind::HttpStatus, status});
  if (const auto* error = text_member(*value, "error"); error && *error == "invalid_grant")
    return std::unexpected(TokenError{Kind::InvalidGrant, status});
  if (status != 200) return std::unexpected(TokenError{Kind::HttpStatus, status});
  // A text found here also proves that the value is an object, which the find for "expires_in"
  // below relies on.
  const auto* access = text_member(*value, "access_token");
  if (access == nullptr) return std::unexpected(TokenError{Kind::BadReply, status});
  GcalTokens tokens;
  tokens.access = *access;
  // Stays empty when the reply names none. The sign-in flow treats that as a failure, while a
  // refresh carries on with the token it already has.
  if (const auto* refresh = text_member(*value, "refresh_token")) tokens.refresh = *refresh;
  std::int64_t expires_in = kDefaultExpiresIn;
  if (const auto found = value->find("expires_in"); found != value->end()) {
    // nlohmann counts unsigned numbers as integers too, hence the second test. A plain positive
    // number is parsed as unsigned and takes the other branch, where a value above the signed
    // 64-bit maximum is left out. Fractions and texts match neither branch, so the default of
    // 3,600 stays.
    if (found->is_number_integer() && !found->is_number_unsigned())
      expires_in = found->get<std::int64_t>();
    else if (found->is_number_unsigned() &&
             found->get<std::uint64_t>() <=
                 static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      expires_in = static_cast<std::int64_t>(found->get<std::uint64_t>());
  }
  tokens.expiry = saturating_expiry(now, expires_in);
  return tokens;
}

// The primary calendar's id serves as the account's address. The search ends at the first primary
// item, even when its id is not a text, and then gives "" like a list without one.
std::string primary_calendar_id(const Json& list) {
  if (!list.is_object()) return {};
  const auto items = list.find("items");
  if (items == list.end() || !items->is_array()) return {};
  for (const auto& item : *items) {
    if (!true_member(item, "primary")) continue;
    const auto* id = text_member(item, "id");
    return id ? *id : std::string();
  }
  return {};
}

// An item that is selected and primary at once is still added once. An answer of an unexpected
// shape gives an empty list rather than an error.
std::vector<CalendarListEntry> shown_calendars(const Json& list) {
  std::vector<CalendarListEntry> out;
  if (!list.is_object()) return out;
  const auto items = list.find("items");
  if (items == list.end() || !items->is_array()) return out;
  for (const auto& item : *items) {
    if (!true_member(item, "selected") && !true_member(item, "primary")) continue;
    if (auto entry = read_calendar_list_entry(item)) out.push_back(std::move(*entry));
  }
  return out;
}

// Works on a parsed page; read_events_reply makes the same records from raw text, so a change to
// the rules for leaving out, ending or filling events belongs in both.
std::vector<CalEvent> read_events_page(const Json& page, const Zone& zone, const std::string& own_address,
                                       const std::string& cal, const std::optional<std::string>& colour,
                                       std::optional<std::string>* next_page) {
  std::vector<CalEvent> out;
  // Cleared first, so a caller that reuses one variable while paging does not see the previous
  // page's token again. The new token is read before the items, because a page without items can
  // still lead to another.
  if (next_page) next_page->reset();
  if (!page.is_object()) return out;
  if (next_page)
    if (const auto* token = text_member(page, "nextPageToken")) *next_page = *token;
  const auto items = page.find("items");
  if (items == page.end() || !items->is_array()) return out;
  out.reserve(items->size());
  const std::optional<std::string> own = own_address.empty() ? std::nullopt : std::optional(own_address);
  for (const auto& item : *items) {
    if (!item.is_object()) continue;
    if (const auto* status = text_member(item, "status"); status && *status == "cancelled") continue;
    const auto start = read_when(item, "start", zone);
    if (!start) continue;
    const auto end = read_when(item, "end", zone);
    // An end that is missing, unreadable or before the start gives an event of no length: start
    // 1,000 with end 900 ends at 1,000.
    const std::int64_t end_at = end && end->instant >= start->instant ? end->instant : start->instant;
    IcsEvent event;
    if (const auto* text = text_member(item, "summary")) event.title = *text;
    if (const auto* text = text_member(item, "location")) event.location = *text;
    if (const auto* text = text_member(item, "description")) event.description = *text;
    if (const auto* text = text_member(item, "hangoutLink")) event.conference = *text;
    if (const auto organizer = item.find("organizer"); organizer != item.end())
      if (auto person = read_person(*organizer)) event.organizer = std::move(*person);
    if (const auto attendees = item.find("attendees"); attendees != item.end() && attendees->is_array())
      for (const auto& a : *attendees) {
        // Counts people with `skip` set as well, as the streaming reader does, so both keep the
        // same first kMaxAttendees people.
        if (event.attendees.size() >= kMaxAttendees) break;
        if (auto person = read_person(a)) event.attendees.push_back(std::move(*person));
      }
    CalEvent record = build_cal_event(event, start->instant, end_at, start->date, own);
    const auto* link = text_member(item, "htmlLink");
    record.url = event_page(link ? std::optional(*link) : std::nullopt);
    record.cal = cal;
    record.colour = colour;
    out.push_back(std::move(record));
  }
  return out;
}

namespace {

// The when of a start or end object's texts, as read_when reads them.
std::optional<When> when_of(bool object, const std::optional<std::string>& time,
                            const std::optional<std::string>& date, const Zone& zone) {
  if (!object) return std::nullopt;
  // Tests whether a "dateTime" was there and not whether it can be read, so a broken one does not
  // fall back to the date.
  if (time) {
    if (const auto secs = rfc3339_instant(*time)) return When{*secs, false};
    return std::nullopt;
  }
  if (date) {
    const auto day = read_date(*date);
    if (!day) return std::nullopt;
    const auto at = midnight(zone, *day);
    if (!at) return std::nullopt;
    return When{*at, true};
  }
  return std::nullopt;
}

// One item of an events reply as it streams by (a later key wins; another type is missing).
struct StreamedItem {
  std::optional<std::string> status;
  std::optional<std::string> html_link;
  IcsEvent event;
  // True only when the latest "start" or "end" was an object. This lets when_of treat "start":
  // null like a missing start.
  bool start_object = false, end_object = false;
  std::optional<std::string> start_time, start_date, end_time, end_date;
};

// The member names the events reader looks at.
enum class Key {
  Other,
  NextPageToken,
  Items,
  Status,
  HtmlLink,
  Summary,
  Location,
  Description,
  HangoutLink,
  Start,
  End,
  Organizer,
  Attendees,
  DateTime,
  Date,
  DisplayName,
  Email,
  ResponseStatus,
  Self,
  Resource,
};

// The match is exact, case included. One table serves all levels of the reply, so a key means
// something only together with the role of the object it stands in: "email" counts in a person and
// is passed over in an item.
Key key_of(std::string_view k) {
  static constexpr std::pair<std::string_view, Key> kKeys[] = {
      {"nextPageToken", Key::NextPageToken},
      {"items", Key::Items},
      {"status", Key::Status},
      {"htmlLink", Key::HtmlLink},
      {"summary", Key::Summary},
      {"location", Key::Location},
      {"description", Key::Description},
      {"hangoutLink", Key::HangoutLink},
      {"start", Key::Start},
      {"end", Key::End},
      {"organizer", Key::Organizer},
      {"attendees", Key::Attendees},
      {"dateTime", Key::DateTime},
      {"date", Key::Date},
      {"displayName", Key::DisplayName},
      {"email", Key::Email},
      {"responseStatus", Key::ResponseStatus},
      {"self", Key::Self},
      {"resource", Key::Resource},
  };
  for (const auto& [name, key] : kKeys)
    if (name == k) return key;
  return Key::Other;
}

// Receives the parser's events one by one and keeps a stack with one frame for each open object or
// array. A frame's role says what the container is and its key which member is being read, so a
// value is stored only where both fit. Each finished item goes to `finish` at once and is dropped,
// which keeps memory to one item instead of the whole reply. `finish` and `restart` must both be
// set before parsing starts. Returning false from a handler stops the parser.
class EventsReader final : public nlohmann::json_sax<Json> {
 public:
  std::vector<StreamedItem> items;  // the item being read (each is handed to `finish` at its end)
  std::function<void(StreamedItem&)> finish;
  std::function<void()> restart;  // a later "items" member replaces the earlier one
  std::optional<std::string> next_page;

  bool null() override { return true; }
  bool boolean(bool v) override {
    if (frames_.empty()) return true;  // a value alone, not an object
    Frame& f = top();
    if (f.role == Role::Person) {
      if (f.key == Key::Self) self_ = v;
      if (f.key == Key::Resource) resource_ = v;
    }
    return true;
  }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool string(string_t& v) override {
    if (frames_.empty()) return true;
    Frame& f = top();
    switch (f.role) {
      // The text is moved out of the parser's buffer, which the parser allows for strings and
      // which saves copying long descriptions.
      case Role::Root:
        if (f.key == Key::NextPageToken) next_page = std::move(v);
        break;
      case Role::Item: {
        auto& item = items.back();
        if (f.key == Key::Status) item.status = std::move(v);
        if (f.key == Key::HtmlLink) item.html_link = std::move(v);
        if (f.key == Key::Summary) item.event.title = std::move(v);
        if (f.key == Key::Location) item.event.location = std::move(v);
        if (f.key == Key::Description) item.event.description = std::move(v);
        if (f.key == Key::HangoutLink) item.event.conference = std::move(v);
        break;
      }
      case Role::Start:
      case Role::End: {
        auto& item = items.back();
        // Start and end objects have the same shape, so one branch serves both and the role picks
        // the fields.
        const bool start = f.role == Role::Start;
        if (f.key == Key::DateTime) (start ? item.start_time : item.end_time) = std::move(v);
        if (f.key == Key::Date) (start ? item.start_date : item.end_date) = std::move(v);
        break;
      }
      case Role::Person:
        if (f.key == Key::DisplayName) person_.name = std::move(v);
        if (f.key == Key::Email) person_.address = std::move(v);
        // Reduced to a flag at once, since "declined" is the only answer that matters for `skip`.
        if (f.key == Key::ResponseStatus) declined_ = v == "declined";
        break;
      default: break;
    }
    return true;
  }
  bool key(string_t& k) override {
    // A key occurs only inside an object, whose frame is already on the stack, so top() exists
    // here.
    Frame& f = top();
    f.key = key_of(k);
    switch (f.role) {
      case Role::Root:
        // A repeated key first clears what the earlier one left. With "summary": "A" followed by
        // "summary": 5 the title ends up empty, just as a parsed tree keeps the 5, which is no
        // text.
        if (f.key == Key::NextPageToken) next_page.reset();
        if (f.key == Key::Items) {
          items.clear();
          // Makes the receiver drop the records already finished from an earlier "items", even
          // when the new member turns out not to be an array.
          restart();
        }
        break;
      case Role::Item: forget(items.back(), f.key); break;
      case Role::Start:
      case Role::End: {
        auto& item = items.back();
        const bool start = f.role == Role::Start;
        if (f.key == Key::DateTime) (start ? item.start_time : item.end_time).reset();
        if (f.key == Key::Date) (start ? item.start_date : item.end_date).reset();
        break;
      }
      case Role::Person:
        if (f.key == Key::DisplayName) person_.name.clear();
        if (f.key == Key::Email) person_.address.clear();
        if (f.key == Key::Self) self_ = false;
        if (f.key == Key::Resource) resource_ = false;
        if (f.key == Key::ResponseStatus) declined_ = false;
        break;
      default: break;
    }
    return true;
  }
  bool start_object(std::size_t) override {
    // Objects in places not listed below keep this role. Their contents are passed over, but they
    // still get a frame, so that the ends match the starts.
    Role role = Role::Other;
    if (frames_.empty()) {
      // Only the outermost object becomes the root. An object within an outermost array finds that
      // array's frame and is passed over.
      role = Role::Root;
    } else {
      const Frame& parent = top();
      if (parent.role == Role::Items) {
        // Items cannot nest, because an Items array is recognised only directly under the root.
        // The vector therefore holds at most one element, and back() is the item being read.
        items.emplace_back();
        role = Role::Item;
      } else if (parent.role == Role::Item && parent.key == Key::Start) {
        items.back().start_object = true;
        role = Role::Start;
      } else if (parent.role == Role::Item && parent.key == Key::End) {
        items.back().end_object = true;
        role = Role::End;
      } else if ((parent.role == Role::Item && parent.key == Key::Organizer) ||
                 parent.role == Role::Attendees) {
        // One set of person fields serves the organizer and each attendee in turn, so it must be
        // emptied before each, or a flag such as `self_` would carry over to the next person.
        person_ = Person{};
        self_ = resource_ = declined_ = false;
        role = Role::Person;
      }
    }
    return push(role);
  }
  bool end_object() override {
    // The role is read before the pop, since afterwards top() is the enclosing container. The
    // person branch depends on that to tell where the person belongs.
    const Role role = top().role;
    frames_.pop_back();
    if (role == Role::Item) {
      // Called while the item is still in the vector; the reference it receives ends with the pop
      // that follows.
      finish(items.back());
      items.pop_back();
    }
    if (role == Role::Person) {
      // Worked out at the end of the object because the three members can come in any order.
      person_.skip = self_ || resource_ || declined_;
      auto& event = items.back().event;
      // An item directly outside means the person was its organizer; otherwise the container is
      // the attendees array, where people beyond kMaxAttendees are dropped.
      if (top().role == Role::Item)
        event.organizer = std::move(person_);
      else if (event.attendees.size() < kMaxAttendees)
        event.attendees.push_back(std::move(person_));
    }
    return true;
  }
  // Only two arrays matter: "items" in the root and "attendees" in an item. An array in place of
  // any other member is passed over, so a "summary" given as a list leaves the title empty.
  bool start_array(std::size_t) override {
    Role role = Role::Other;
    if (!frames_.empty() && top().role == Role::Root && top().key == Key::Items) role = Role::Items;
    if (!frames_.empty() && top().role == Role::Item && top().key == Key::Attendees) role = Role::Attendees;
    return push(role);
  }
  bool end_array() override {
    frames_.pop_back();
    return true;
  }
  // Makes sax_parse return false, which read_events_reply turns into none.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Role { Other, Root, Items, Item, Start, End, Attendees, Person };
  struct Frame {
    Role role;
    Key key;
  };

  Frame& top() { return frames_.back(); }
  bool push(Role role) {
    // Stops the parser when kJsonMaxDepth containers are already open, so that deep nesting cannot
    // grow the stack without limit. The outermost object counts as the first.
    if (frames_.size() >= static_cast<std::size_t>(kJsonMaxDepth)) return false;
    frames_.push_back({role, Key::Other});
    return true;
  }
  // Empties what an earlier member of the same name left in the item. For "start" and "end" this
  // includes both texts, so a second object is not mixed with the first: a "dateTime" from the
  // earlier one would otherwise win over the later one's "date".
  static void forget(StreamedItem& item, Key key) {
    if (key == Key::Status) item.status.reset();
    if (key == Key::HtmlLink) item.html_link.reset();
    if (key == Key::Summary) item.event.title.clear();
    if (key == Key::Location) item.event.location.clear();
    if (key == Key::Description) item.event.description.clear();
    if (key == Key::HangoutLink) item.event.conference.clear();
    if (key == Key::Start) {
      item.start_object = false;
      item.start_time.reset();
      item.start_date.reset();
    }
    if (key == Key::End) {
      item.end_object = false;
      item.end_time.reset();
      item.end_date.reset();
    }
    if (key == Key::Organizer) item.event.organizer.reset();
    if (key == Key::Attendees) item.event.attendees.clear();
  }

  std::vector<Frame> frames_;
  Person person_;
  bool self_ = false, resource_ = false, declined_ = false;
};

}  // namespace

// The callbacks set here refer to this function's locals, which is sound because the parse runs
// entirely within this call. JSON that is valid but no object gives an empty list, and only
// unreadable or too long text gives none.
std::optional<std::vector<CalEvent>> read_events_reply(std::string_view text, std::size_t max_bytes,
                                                       const Zone& zone, const std::string& own_address,
                                                       const std::string& cal,
                                                       const std::optional<std::string>& colour,
                                                       std::optional<std::string>* next_page) {
  // Cleared before the length check, so that the caller finds no token after any failure.
  if (next_page) next_page->reset();
  if (text.size() > max_bytes) return std::nullopt;
  std::vector<CalEvent> out;
  // An empty address is handed on as no address at all, not as an address to compare people with.
  const std::optional<std::string> own = own_address.empty() ? std::nullopt : std::optional(own_address);
  EventsReader reader;
  reader.restart = [&] { out.clear(); };
  reader.finish = [&](StreamedItem& item) {
    // Returning early here only leaves this item out; the parse goes on with the next one.
    if (item.status && *item.status == "cancelled") return;
    const auto start = when_of(item.start_object, item.start_time, item.start_date, zone);
    // Without a readable start the event cannot be placed in time, so it is left out. A bad end
    // only shortens it, as in read_events_page.
    if (!start) return;
    const auto end = when_of(item.end_object, item.end_time, item.end_date, zone);
    const std::int64_t end_at = end && end->instant >= start->instant ? end->instant : start->instant;
    CalEvent record = build_cal_event(item.event, start->instant, end_at, start->date, own);
    record.url = event_page(item.html_link);
    record.cal = cal;
    record.colour = colour;
    out.push_back(std::move(record));
  };
  try {
    // The parser expects the text to end after one JSON value, so trailing characters fail it.
    // Records finished before an error are discarded with `out`, and a reply cut off midway does
    // not pass for a short one.
    if (!Json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  // Handed over only after a complete parse, so a token never accompanies a failed reply.
  if (next_page) *next_page = std::move(reader.next_page);
  return out;
}

std::string gcal_credential_text(const std::string& refresh, const std::string& email) {
  return dump_json(json_object_of({{"refresh", refresh}, {"email", email}}));
}

std::optional<std::string_view> get_request_target(std::string_view text) {
  // Tells a browser's request from other connections: method names are case-sensitive, and a text
  // without this beginning makes the server close the connection and wait on.
  if (!text.starts_with("GET ")) return std::nullopt;
  std::size_t begin = 4;
  while (begin < text.size() && is_blank(text[begin])) ++begin;
  std::size_t end = begin;
  while (end < text.size() && !is_blank(text[end])) ++end;
  if (end == begin) return std::nullopt;
  // A view into `text`, valid only while that text lives. "GET /?code=a HTTP/1.1" gives
  // "/?code=a"; the version behind it is not looked at.
  return text.substr(begin, end - begin);
}

// For "/?state=abc&code=4%2F0x" with the state "abc" the result is "4/0x". The path itself plays
// no part. The result is an owned string, so it may outlive the request text.
std::expected<std::string, std::string> read_redirect_target(std::string_view target,
                                                             std::string_view state) {
  // "http://127.0.0.1" + target is a URL of this host only when the target is a path or a query
  // of printable ASCII; anything else would name another host, port or user, or is no URL.
  if (target.empty() || (target.front() != '/' && target.front() != '?'))
    return std::unexpected(std::string(kNoMatch));
  // Compared as unsigned, so bytes from 0x80 up are refused by the upper limit and not mistaken
  // for negative numbers.
  for (const char c : target) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == '\\') return std::unexpected(std::string(kNoMatch));
  }
  // The fragment goes first, so a "?" behind a "#" does not count as the start of the query.
  std::string_view rest = target.substr(0, target.find('#'));
  const std::size_t question = rest.find('?');
  if (question == std::string_view::npos) return std::unexpected(std::string(kNoMatch));
  std::string_view query = rest.substr(question + 1);
  // Optional, so that a parameter that is absent stays different from one given without a value.
  std::optional<std::string> got_state;
  std::optional<std::string> code;
  while (true) {
    const std::size_t amp = query.find('&');
    // Without a further "&", npos makes this the whole rest, and the loop ends after it.
    const std::string_view pair = query.substr(0, amp);
    if (!pair.empty()) {
      const std::size_t eq = pair.find('=');
      // The pair is split before it is decoded. An escaped "%3D" or "%26" inside a value thus
      // stays part of it and does not split it.
      const std::string name = form_decode(pair.substr(0, eq));
      std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
      if (name == "state")
        got_state = std::move(value);
      else if (name == "code")
        code = std::move(value);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  // The state is judged before the code: a redirect that does not belong to this sign-in is
  // reported as not matching, whether or not it brings a code.
  if (!got_state || *got_state != state) return std::unexpected(std::string(kNoMatch));
  // The state fits but no code came, as when the user declines on Google's page and an "error"
  // parameter comes back instead.
  if (!code) return std::unexpected(std::string(kCancelled));
  return *code;
}

}  // namespace velmoth::day
