// Entered calendar links, the classes of a fetch's answer and what a failing link shows.
#include "day/cal_links.hpp"

#include <gtest/gtest.h>

namespace velmoth::day {
namespace {

// Checks, with tables of cases, how entered links become saved ones and how a fetch's outcome
// becomes something to show. Links are normalised one by one, then accepted or refused as a list
// against those already saved. A body is sorted into calendar, web page or neither, and the
// resulting error gives a short code for the log and a longer message that can depend on the link.
// The last table reads entries of Google's calendar list. These tests need no server and share no
// state.
TEST(CalLinks, Normalised) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"  WEBCAL://Cal.Test/Team.ics ", "https://Cal.Test/Team.ics"},
      {"HTTPS://x/a", "https://x/a"},
      {"webcals://x/a", "https://x/a"},
      {"Http://x/a", "http://x/a"},
      {"ftp://x", std::nullopt},
      {"file:///c/x.ics", std::nullopt},
      {"cal.test/team.ics", std::nullopt},
      {"http:x", std::nullopt},
  };
  for (const auto& [text, link] : cases) EXPECT_EQ(normalize_cal_link(text), link) << text;
}

TEST(CalLinks, CheckedAsAWholeList) {
  using Result = std::expected<std::vector<std::string>, std::string>;
  const Result refused = std::unexpected(std::string(kCalLinkRefused));
  struct Case {
    std::vector<std::string> entered;
    std::vector<std::string> saved;
    Result result;
  };
  const Case cases[] = {
      {{"  WEBCAL://cal.test/team.ics ", ""}, {}, std::vector<std::string>{"https://cal.test/team.ics"}},
      {{" ", "\t"}, {}, std::vector<std::string>{}},
      {{"http://old.test/a.ics"}, {}, refused},
      {{"HTTP://old.test/a.ics"},
       {"http://old.test/a.ics"},
       std::vector<std::string>{"http://old.test/a.ics"}},
      {{"http://old.test/a.ics"},
       {"Http://old.test/a.ics"},
       std::vector<std::string>{"http://old.test/a.ics"}},
      {{"https://a/x", "ftp://x", "https://b/y"}, {}, refused},
      {{"https://a/x", "https://a/x"}, {}, std::vector<std::string>{"https://a/x", "https://a/x"}},
  };
  // The failure text reads the first entered link, so a case must not have an empty entered list.
  for (const auto& c : cases) EXPECT_EQ(check_cal_links(c.entered, c.saved), c.result) << c.entered.front();
}

TEST(CalLinks, AnswersAreClassified) {
  using Kind = IcsFetchError::Kind;
  // A leading byte order mark is skipped. Web page markers match in either case but count only
  // near the start: "<html>" after 1000 other characters is just not ICS. BEGIN:VCALENDAR must be
  // in capitals.
  const std::pair<std::string, std::optional<Kind>> cases[] = {
      {"\xEF\xBB\xBF"
       "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n",
       std::nullopt},
      {"<!DOCTYPE html><p>Sign in</p>", Kind::WebPage},
      {"<HTML><body>", Kind::WebPage},
      {std::string(1000, 'x') + "<html>", Kind::NotIcs},
      {"begin:vcalendar", Kind::NotIcs},
  };
  for (const auto& [text, kind] : cases) {
    const auto error = classify_ics_body(text);
    EXPECT_EQ(error ? std::optional(error->kind) : std::nullopt, kind) << text.substr(0, 40);
  }
}

TEST(CalLinks, CodesAndMessages) {
  using Kind = IcsFetchError::Kind;
  const std::string refused =
      "The calendar refused this link: it is wrong or was revoked. Copy the link again from your calendar's "
      "sharing "
      "settings.";
  struct Case {
    IcsFetchError error;
    std::string link;
    std::string code;
    // Compared as a prefix, so a case may give just the part of the message that tells it apart.
    std::string message_start;
  };
  // The hint about a private calendar needs both a refusing status and Google's public address.
  // The same address with 500 gets the general message, and a 404 for "/public/" on another host
  // gets the plain refusal. The "try again" sentence is expected for 500 and left out of the
  // prefix for 402.
  const Case cases[] = {
      {{Kind::HttpStatus, 404}, "https://cal.test/a.ics", "HTTP 404", refused},
      {{Kind::HttpStatus, 403},
       "https://calendar.google.com/calendar/ical/x/public/basic.ics",
       "HTTP 403",
       "This is the public address of a private calendar."},
      {{Kind::HttpStatus, 500},
       "https://calendar.google.com/calendar/ical/x/public/basic.ics",
       "HTTP 500",
       "The calendar service answered with an error (HTTP 500). Larkspan will try again."},
      {{Kind::HttpStatus, 404}, "https://other.test/public/a.ics", "HTTP 404", refused},
      {{Kind::HttpStatus, 402},
       "https://cal.test/a.ics",
       "HTTP 402",
       "The calendar service answered with an error (HTTP 402)."},
      {{Kind::WebPage}, "https://x", "web page, not ICS", "This link opens a sign-in page"},
      {{Kind::NotIcs}, "https://x", "not ICS", "This link did not return a calendar feed."},
      {{Kind::Network}, "https://x", "network", "No connection to the calendar. Larkspan will try again."},
      {{Kind::TooBig}, "https://x", "too big", "This calendar is too big"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fetch_error_code(c.error), c.code);
    EXPECT_TRUE(fetch_error_message(c.error, c.link).starts_with(c.message_start)) << c.code << " " << c.link;
  }
}

TEST(CalLinks, CalendarListEntries) {
  // An entry stands or falls with its id, which must be text. A colour that is not # and six hex
  // digits is dropped without losing the entry, and a good one is put in lower case.
  const std::pair<std::string, std::optional<CalendarListEntry>> cases[] = {
      {R"({"id":"a","backgroundColor":"#A1B2C3"})", CalendarListEntry{"a", "#a1b2c3"}},
      {R"({"id":"a","backgroundColor":"#abc"})", CalendarListEntry{"a", std::nullopt}},
      {R"({"id":"a","backgroundColor":"red"})", CalendarListEntry{"a", std::nullopt}},
      {R"({"id":"a"})", CalendarListEntry{"a", std::nullopt}},
      {R"({"backgroundColor":"#aabbcc"})", std::nullopt},
      {R"({"id":7})", std::nullopt},
      {R"(["a"])", std::nullopt},
  };
  // The parse result is used without a check, so the text of a case must be valid JSON even where
  // the entry is to be refused.
  for (const auto& [text, entry] : cases)
    EXPECT_EQ(read_calendar_list_entry(*parse_json(text)), entry) << text;
}

}  // namespace
}  // namespace velmoth::day
