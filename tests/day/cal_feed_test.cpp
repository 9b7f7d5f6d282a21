// The calendar feed over real HTTPS on loopback: links saved, fetched, kept, failing; the log
// line; wakes during a pass; and what cal_state and cal_month then answer.
#include "day/cal_feed.hpp"

#include <gtest/gtest.h>

#include "day/cal_commands.hpp"
#include "day/cal_test_support.hpp"
#include "day/top_store.hpp"
#include "platform/standin/http_control.hpp"
#include "support/https_server.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth::day {
namespace {

// Runs the calendar feed against an HTTPS server on loopback, with test host names routed to it
// and its certificate authority trusted. Tests save links through set_cal_links or straight into
// the preferences, run calendar_pass by hand, then judge it by server hits, emitted events, log
// lines and the JSON answers. Calendar state lives outside the fixture, so it is reset before and
// after a test. The weekly event here is timed in Berlin local time, so its UTC start moves with
// daylight saving.
const std::string kWeekly =
    "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:w\r\nSUMMARY:Sync\r\nDTSTART;TZID=Europe/"
    "Berlin:20240101T090000\r\n"
    "DURATION:PT30M\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

class CalFeed : public test::StandinTest {
 protected:
  CalFeed() : server(ca, {"cal.test", "a.test", "b.test", "c.test"}) {
    platform::standin::set_http_local_only(true);
    platform::standin::trust_certificates(ca.pem());
    // Hosts without a route have no server behind them; EachKindOfAnswer relies on that for
    // unmapped.test to give a network error.
    for (const char* host : {"cal.test", "a.test", "b.test", "c.test"})
      platform::standin::route_host(host, server.port());
    reset_calendar_for_tests();
  }
  ~CalFeed() override { reset_calendar_for_tests(); }

  // The fetch outlet stays unset, so a pass goes out over HTTPS to the server. The lambdas hold
  // this, so the outlets must not outlive the fixture.
  CalFeedOutlets outlets() {
    CalFeedOutlets out;
    out.emit_cal = [this] { ++cal_events; };
    out.log = [this](const std::string& line) { log.push_back(line); };
    return out;
  }
  // Writes the preferences without the check in set_cal_links, which is how a test gets an http
  // link into top.json.
  void save_links(const std::vector<std::string>& links) {
    TopPrefs prefs;
    prefs.ics = links;
    ASSERT_TRUE(save_top_prefs(prefs));
  }
  std::string top_json() {
    std::ifstream in(machine.velmoth("top.json"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Must stay above server: members are built in declaration order and server's constructor takes
  // ca.
  test::TestCa ca;
  test::HttpsServer server;
  int cal_events = 0;
  std::vector<std::string> log;
};

std::vector<std::string> month_starts(const Json& answer) {
  std::vector<std::string> out;
  for (const auto& e : answer["events"]) out.push_back(iso(e["start"].get<std::int64_t>()));
  return out;
}

TEST_F(CalFeed, ALinkFromSavingToTheMonth) {
  server.on("/team.ics", 200, kWeekly);
  // The blanks are trimmed, webcal becomes https and the empty entry is dropped, so top.json ends
  // up with one link.
  ASSERT_EQ(set_cal_links({"  WEBCAL://cal.test/team.ics ", ""}), std::nullopt);
  EXPECT_EQ(
      top_json(),
      "{\n  \"city\": \"\",\n  \"ics\": [\n    \"https://cal.test/team.ics\"\n  ],\n  \"units\": null\n}");

  calendar_pass(outlets());
  EXPECT_EQ(server.hits("/team.ics"), 1);
  EXPECT_EQ(cal_events, 2);

  const Zone berlin = berlin_local();
  // The window is Monday to Monday in Berlin. It opens at 23:00Z (UTC+1) and closes at 22:00Z
  // (UTC+2), because the clocks change on 31 March. The 09:00 event is therefore at 08:00Z here
  // and at 07:00Z in the April week.
  const Json march = cal_month_answer(at("2024-03-24T23:00:00Z"), at("2024-03-31T22:00:00Z"), berlin, 1);
  EXPECT_EQ(month_starts(march), (std::vector<std::string>{"2024-03-25T08:00:00Z", "2024-03-27T08:00:00Z"}));
  const Json april = cal_month_answer(at("2024-03-31T22:00:00Z"), at("2024-04-07T22:00:00Z"), berlin, 1);
  EXPECT_EQ(month_starts(april), (std::vector<std::string>{"2024-04-01T07:00:00Z", "2024-04-03T07:00:00Z"}));
  EXPECT_EQ(april["events"][0]["cal"], "i0");
  EXPECT_EQ(april["loaded"], true);
  EXPECT_EQ(april["configured"], true);
}

TEST_F(CalFeed, RefusedLinksLeaveTopJsonAlone) {
  save_links({"http://old.test/a.ics"});
  const std::string before = top_json();
  // The first list holds a new http link, the second a good link beside a bad one: a single
  // refused entry refuses the list and nothing is written.
  for (const std::vector<std::string>& links : {std::vector<std::string>{"http://new.test/a.ics"},
                                                std::vector<std::string>{"https://ok.test/a", "ftp://x"}}) {
    EXPECT_EQ(set_cal_links(links), std::string(kCalLinkRefused));
    EXPECT_EQ(top_json(), before);
  }
  // An http link passes when it is already saved. The scheme's case does not matter, as the link
  // is normalised before it is compared.
  EXPECT_EQ(set_cal_links({"HTTP://old.test/a.ics"}), std::nullopt);
  EXPECT_EQ(load_top_or_default().ics, std::vector<std::string>{"http://old.test/a.ics"});
}

TEST_F(CalFeed, ADamagedTopJsonIsAnsweredOnceThenReplaced) {
  std::filesystem::create_directories(machine.velmoth());
  // The repeated "city" key is what makes this file count as damaged.
  std::ofstream(machine.velmoth("top.json")) << R"({"city":"a","city":"b","ics":[]})";
  const auto first = set_cal_links({"https://cal.test/team.ics"});
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->starts_with("top.json was damaged and moved aside: ")) << *first;
  // The first call moved the damaged file away and saved nothing, so this one starts without a
  // file and stores the link.
  EXPECT_EQ(set_cal_links({"https://cal.test/team.ics"}), std::nullopt);
  EXPECT_EQ(load_top_or_default().ics, std::vector<std::string>{"https://cal.test/team.ics"});
}

TEST_F(CalFeed, EachKindOfAnswer) {
  const std::string html = "<!DOCTYPE HTML><html><body>Sign in</body></html>";
  // The byte order mark must not hide BEGIN:VCALENDAR, and the stray last byte must come out as
  // U+FFFD instead of failing the fetch.
  server.on("/ok.ics", 200, "\xEF\xBB\xBF" + kWeekly + "\xFF");
  server.on("/gone.ics", 404, "");
  server.on("/error.ics", 500, "");
  server.on("/signin", 200, html);
  server.on("/plain", 200, "hello");
  server.on("/moved", 302, "", "https://b.test/ok.ics");
  // The 17 bytes of the first line push the body past kMaxIcsBytes. It still begins like a
  // calendar, so size is the reason it fails.
  server.on("/big.ics", 200, "BEGIN:VCALENDAR\r\n" + std::string(kMaxIcsBytes, 'x'));
  using Kind = IcsFetchError::Kind;
  const std::pair<std::string, std::optional<IcsFetchError>> cases[] = {
      {"https://a.test/ok.ics", std::nullopt},
      {"https://a.test/moved", std::nullopt},
      {"https://a.test/gone.ics", IcsFetchError{Kind::HttpStatus, 404}},
      {"https://a.test/error.ics", IcsFetchError{Kind::HttpStatus, 500}},
      {"https://a.test/signin", IcsFetchError{Kind::WebPage}},
      {"https://a.test/plain", IcsFetchError{Kind::NotIcs}},
      {"https://a.test/big.ics", IcsFetchError{Kind::TooBig}},
      {"https://unmapped.test/x.ics", IcsFetchError{Kind::Network}},
      {"https://a.test:notaport/x", IcsFetchError{Kind::Network}},
  };
  for (const auto& [link, error] : cases) {
    const auto fetched = fetch_ics(link);
    if (error) {
      ASSERT_FALSE(fetched) << link;
      EXPECT_EQ(fetched.error(), *error) << link;
    } else {
      ASSERT_TRUE(fetched) << link << " " << fetch_error_code(fetched.error());
      EXPECT_TRUE(fetched->ends_with("\uFFFD")) << link;  // invalid bytes replaced
    }
  }
  // One hit is the direct link and the other the redirect from a.test to b.test, as both hosts
  // lead to this server.
  EXPECT_EQ(server.hits("/ok.ics"), 2);
}

// One real time-out: a body that would take 25 s fails as "network" at the 20 s bound.
TEST_F(CalFeed, ASlowBodyFailsAtTheTimeOut) {
  server.on_slow("/slow.ics");
  const auto fetched = fetch_ics("https://c.test/slow.ics");
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error(), IcsFetchError{IcsFetchError::Kind::Network});
}

TEST_F(CalFeed, FailingLinksKeepTheirTextAndLogOnlyChanges) {
  save_links({"https://a.test/one.ics", "https://b.test/two.ics", "https://c.test/three.ics"});
  server.on("/one.ics", 200, kWeekly);
  server.on("/two.ics", 200, "<html>sign in</html>");
  server.on("/three.ics", 500, "");
  calendar_pass(outlets());
  // The codes stand in link order, and the link that worked adds none.
  EXPECT_EQ(log, (std::vector<std::string>{"calendar: fetch failed (web page, not ICS, HTTP 500)"}));

  server.on("/one.ics", 404, "");
  // The first of these passes adds HTTP 404 to the failures and is logged; the next two find the
  // same failures and stay silent.
  for (int pass = 0; pass < 3; ++pass) calendar_pass(outlets());
  EXPECT_EQ(log.back(), "calendar: fetch failed (HTTP 404, web page, not ICS, HTTP 500)");
  EXPECT_EQ(log.size(), 2u);  // the failures did not change after the first of the three

  // This is 11:00 in Berlin on a Monday. The 09:00 event is over but still belongs to the day's
  // list.
  const Json state = cal_state_answer(at("2024-03-25T10:00:00Z"), berlin_local());
  EXPECT_EQ(
      state["link_errors"][0],
      "The calendar refused this link: it is wrong or was revoked. Copy the link again from your calendar's "
      "sharing settings.");
  EXPECT_EQ(state["error"], nullptr);
  EXPECT_EQ(state["stale"], true);     // every link failed, one kept its text
  ASSERT_EQ(state["day"].size(), 1u);  // the kept text still shows
  EXPECT_EQ(state["day"][0]["title"], "Sync");
}

TEST_F(CalFeed, WakesDuringAPassGiveOneMorePass) {
  save_links({"https://a.test/one.ics"});
  CalFeedOutlets out = outlets();
  // Wakes twice while the pass is running, to show that such wakes are remembered and merged into
  // one.
  out.fetch = [](const std::string&) -> std::expected<std::string, IcsFetchError> {
    wake_calendar();
    wake_calendar();
    return kWeekly;
  };
  calendar_pass(out);
  EXPECT_TRUE(calendar_wait(std::chrono::hours(1)));  // at once: the wake was not lost
  // This fetch wakes nothing, so a wake found after the second pass could only be left over from
  // the first.
  out.fetch = [](const std::string&) -> std::expected<std::string, IcsFetchError> { return kWeekly; };
  calendar_pass(out);
  EXPECT_FALSE(calendar_wait(std::chrono::milliseconds(0)));  // no second extra pass
}

}  // namespace
}  // namespace velmoth::day
