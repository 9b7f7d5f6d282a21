/*
 * Checks the links a user enters and explains why a fetched one fails. On saving, check_cal_links
 * passes each entry through normalize_cal_link and accepts or refuses the list as a whole. After a
 * fetch, classify_ics_body sorts a body into calendar, web page or neither, and the resulting
 * error becomes a short code and a longer message for the user. The functions are pure: they do no
 * input or output and keep no state.
 */
#include "day/cal_links.hpp"

#include <algorithm>
#include <cctype>

#include "base/text.hpp"

namespace velmoth::day {

// Only the scheme is examined and rewritten; "WebCal" becomes "https", for instance. What follows
// "://" is copied unchecked, even if it is empty.
std::optional<std::string> normalize_cal_link(std::string_view link) {
  link = trim_white_space(link);
  const std::size_t sep = link.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string scheme = ascii_lower(link.substr(0, sep));
  const std::string_view rest = link.substr(sep + 3);
  if (scheme == "http") return "http://" + std::string(rest);
  if (scheme == "https" || scheme == "webcal" || scheme == "webcals") return "https://" + std::string(rest);
  return std::nullopt;
}

std::expected<std::vector<std::string>, std::string> check_cal_links(const std::vector<std::string>& entered,
                                                                     const std::vector<std::string>& saved) {
  std::vector<std::string> out;
  for (const auto& entry : entered) {
    if (trim_white_space(std::string_view(entry)).empty()) continue;
    auto link = normalize_cal_link(entry);
    if (!link) return std::unexpected(std::string(kCalLinkRefused));
    // Plain http passes only if the same link is already saved, so an old list can be saved again
    // but no new http link can join it. Both sides are normalised, so a saved scheme in capitals
    // still matches; a saved entry that does not normalise equals nothing.
    if (link->starts_with("http://") && std::none_of(saved.begin(), saved.end(), [&](const std::string& s) {
          return normalize_cal_link(s) == link;
        }))
      return std::unexpected(std::string(kCalLinkRefused));
    out.push_back(std::move(*link));
  }
  return out;
}

std::optional<IcsFetchError> classify_ics_body(std::string_view text) {
  if (text.find("BEGIN:VCALENDAR") != std::string_view::npos) return std::nullopt;
  // The first 1,000 characters: up to 1,000 code points of the (valid UTF-8) text.
  std::size_t end = 0;
  // Each round steps over one lead byte and its continuation bytes (binary 10xxxxxx), so a
  // two-byte letter counts as one character and the cut never falls inside one. Shorter texts are
  // taken whole.
  for (int chars = 0; end < text.size() && chars < 1000; ++chars) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  const std::string head = ascii_lower(text.substr(0, end));
  if (head.find("<html") != std::string::npos || head.find("<!doctype") != std::string::npos)
    return IcsFetchError{IcsFetchError::Kind::WebPage};
  return IcsFetchError{IcsFetchError::Kind::NotIcs};
}

// calendar_pass compares these codes to decide whether to log, so a link that goes from 404 to 500
// is logged again. A new Kind needs a case here and in fetch_error_message; without one it would
// read "network" here and give an empty message there.
std::string fetch_error_code(const IcsFetchError& error) {
  switch (error.kind) {
    case IcsFetchError::Kind::HttpStatus: return "HTTP " + std::to_string(error.status);
    case IcsFetchError::Kind::WebPage: return "web page, not ICS";
    case IcsFetchError::Kind::NotIcs: return "not ICS";
    case IcsFetchError::Kind::Network: return "network";
    case IcsFetchError::Kind::TooBig: return "too big";
  }
  return "network";
}

std::string fetch_error_message(const IcsFetchError& error, std::string_view link) {
  switch (error.kind) {
    case IcsFetchError::Kind::HttpStatus:
      if (error.status == 401 || error.status == 403 || error.status == 404) {
        // Both parts must be present: a Google link with "/public/" in it gets advice on finding
        // the secret address, and other refused links get the general text.
        if (link.find("://calendar.google.com/") != std::string_view::npos &&
            link.find("/public/") != std::string_view::npos)
          return "This is the public address of a private calendar. Paste the Secret address in iCal format "
                 "(Google "
                 "Calendar > Settings > your calendar > Integrate calendar). Work accounts: your admin may "
                 "hide it.";
        return "The calendar refused this link: it is wrong or was revoked. Copy the link again from your "
               "calendar's "
               "sharing settings.";
      }
      return "The calendar service answered with an error (HTTP " + std::to_string(error.status) +
             "). Larkspan will try again.";
    case IcsFetchError::Kind::WebPage:
      return "This link opens a sign-in page, not a calendar feed. Use the calendar's ICS link (it ends in "
             ".ics).";
    case IcsFetchError::Kind::NotIcs:
      return "This link did not return a calendar feed. Use the calendar's ICS link (it ends in .ics).";
    case IcsFetchError::Kind::Network: return "No connection to the calendar. Larkspan will try again.";
    case IcsFetchError::Kind::TooBig:
      return "This calendar is too big to show (more than 32 MB). Larkspan keeps the events it had.";
  }
  return {};
}

// The id is required, and without a text id there is no entry. A missing or malformed colour only
// leaves the colour unset.
std::optional<CalendarListEntry> read_calendar_list_entry(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  const auto id = item.find("id");
  if (id == item.end() || !id->is_string()) return std::nullopt;
  CalendarListEntry entry{id->get<std::string>(), std::nullopt};
  const auto colour = item.find("backgroundColor");
  if (colour != item.end() && colour->is_string()) {
    const std::string text = colour->get<std::string>();
    // The length is tested first, so text[0] exists. "#A1B2C3" is stored as "#a1b2c3", while the
    // short form "#abc" is ignored. The cast is needed because isxdigit is undefined for negative
    // char values.
    if (text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c));
        }))
      entry.colour = ascii_lower(text);
  }
  return entry;
}

}  // namespace velmoth::day
