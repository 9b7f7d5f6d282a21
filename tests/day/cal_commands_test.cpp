// cal_state and cal_month on a given clock, over texts a pass has kept.
#include "day/cal_commands.hpp"

#include <gtest/gtest.h>

#include "day/cal_feed.hpp"
#include "day/cal_test_support.hpp"
#include "day/top_store.hpp"
#include "platform/standin/locale_control.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth::day {
namespace {

class CalCommands : public test::StandinTest {
 protected:
  CalCommands() { reset_calendar_for_tests(); }
  ~CalCommands() override { reset_calendar_for_tests(); }

  // One link whose text holds these events, kept by a pass.
  void keep(const std::string& events) {
    TopPrefs prefs;
    prefs.ics = {"https://cal.test/a.ics"};
    ASSERT_TRUE(save_top_prefs(prefs));
    CalFeedOutlets out;
    out.fetch = [text = "BEGIN:VCALENDAR\n" + events + "END:VCALENDAR\n"](
                    const std::string&) -> std::expected<std::string, IcsFetchError> { return text; };
    calendar_pass(out);
  }
  static std::vector<std::string> titles(const Json& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e["title"].get<std::string>());
    return out;
  }
};

std::string event(const std::string& title, const std::string& start, const std::string& end,
                  const std::string& extra = "") {
  return "BEGIN:VEVENT\nUID:" + title + "\nSUMMARY:" + title + "\nDTSTART:" + start + "\nDTEND:" + end +
         "\n" + extra + "END:VEVENT\n";
}

TEST_F(CalCommands, TodayDayNextAndTomorrowOnTheClock) {
  // Berlin, 15 January 2024 (UTC+1): yesterday 23:00 to today 01:00 local.
  keep(event("Late", "20240114T220000Z", "20240115T000000Z") +
       event("Now", "20240115T090000Z", "20240115T100000Z") +
       event("Later", "20240115T120000Z", "20240115T130000Z") + event("Holiday", "20240116", "20240117") +
       event("Tomorrow", "20240116T080000Z", "20240116T090000Z",
             "ATTENDEE;CN=Ann Lee:mailto:ann@x.org\nATTENDEE:mailto:info.desk@x.org\n"));
  const Zone berlin = berlin_local();
  const Json at_half_past = cal_state_answer(at("2024-01-14T23:30:00Z"), berlin);
  EXPECT_EQ(titles(at_half_past["day"]), (std::vector<std::string>{"Late", "Now", "Later"}));
  EXPECT_EQ(titles(at_half_past["today"]), (std::vector<std::string>{"Late", "Now", "Later"}));
  const Json at_one = cal_state_answer(at("2024-01-15T00:00:00Z"), berlin);
  EXPECT_EQ(titles(at_one["today"]), (std::vector<std::string>{"Now", "Later"}));

  const Json at_nine = cal_state_answer(at("2024-01-15T09:00:00Z"), berlin);
  EXPECT_EQ(at_nine["next"]["title"], "Later");         // "Now" starts exactly now
  EXPECT_EQ(at_nine["tomorrow"]["title"], "Tomorrow");  // the all-day event is not
  EXPECT_EQ(at_nine["tomorrow"]["people"], Json::parse(R"(["Ann Lee"])"));
  EXPECT_EQ(at_nine["tomorrow"]["others"], 1);
  EXPECT_EQ(at_nine["configured"], true);
  EXPECT_EQ(at_nine["link_errors"], Json::parse("[null]"));
}

TEST_F(CalCommands, TheShortSpringDayEndsAtTheRightMidnight) {
  // 31 March 2024 in Berlin has 23 hours: tomorrow begins at 22:00Z.
  keep(event("Last of the day", "20240331T215900Z", "20240331T220000Z") +
       event("First of tomorrow", "20240331T220000Z", "20240331T230000Z"));
  const Json state = cal_state_answer(at("2024-03-31T10:00:00Z"), berlin_local());
  EXPECT_EQ(titles(state["day"]), std::vector<std::string>{"Last of the day"});
  EXPECT_EQ(state["tomorrow"]["title"], "First of tomorrow");
}

TEST_F(CalCommands, NoLinksIsNotConfiguredButLoaded) {
  const Json before = cal_state_answer(at("2024-01-15T09:00:00Z"), berlin_local());
  EXPECT_EQ(
      dump_json(before),
      R"({"configured":false,"loaded":true,"error":null,"stale":false,"google_auth":false,"link_errors":[],)"
      R"("today":[],"next":null,"day":[],"tomorrow":null})");
}

TEST_F(CalCommands, MonthIsCutAtSixtyTwoDaysWithoutPeople) {
  keep(event("Daily", "20240101T090000Z", "20240101T093000Z",
             "RRULE:FREQ=DAILY\nATTENDEE;CN=Ann Lee:mailto:ann@x.org\nATTENDEE:mailto:bob@x.org\n"));
  const Json month =
      cal_month_answer(at("2024-01-01T00:00:00Z"), at("2024-03-31T00:00:00Z"), berlin_local(), 1);
  ASSERT_EQ(month["events"].size(), 62u);
  EXPECT_EQ(month["events"][0]["people"], Json::array());
  EXPECT_EQ(month["events"][0]["others"], 0);
  std::vector<std::string> keys;
  for (const auto& [key, value] : month.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"week_start", "events", "loaded", "error", "google_auth",
                                            "configured"}));
}

// The commands keep their reading of a text between calls; what they answer must follow the
// text a pass brings and the zone asked for, and equal what a fresh reading answers.
TEST_F(CalCommands, KeptReadingsFollowNewTextsAndZones) {
  const std::string weekly =
      event("Stand-up", "20240101T090000", "20240101T091500", "RRULE:FREQ=WEEKLY;BYDAY=MO,WE\n");
  keep(weekly);
  const std::int64_t from = at("2024-03-24T23:00:00Z");
  const std::int64_t to = at("2024-04-07T22:00:00Z");
  const std::string first = dump_json(cal_month_answer(from, to, berlin_local(), 1));
  EXPECT_EQ(dump_json(cal_month_answer(from, to, berlin_local(), 1)), first);
  // The same bytes again from a pass: the same answer.
  keep(weekly);
  EXPECT_EQ(dump_json(cal_month_answer(from, to, berlin_local(), 1)), first);

  // Floating times are read in the zone asked for: another zone moves them.
  const Zone new_york = Zone::unnamed(Zone::from_database("America/New_York"));
  const Json elsewhere = cal_month_answer(from, to, new_york, 1);
  ASSERT_FALSE(elsewhere["events"].empty());
  EXPECT_EQ(iso(elsewhere["events"][0]["start"].get<std::int64_t>()), "2024-03-25T13:00:00Z");
  const Json back = cal_month_answer(from, to, berlin_local(), 1);
  EXPECT_EQ(dump_json(back), first);
  EXPECT_EQ(iso(back["events"][0]["start"].get<std::int64_t>()), "2024-03-25T08:00:00Z");

  // A pass with a new text changes the answer at once, and to what a fresh reading gives.
  keep(event("Moved", "20240326T100000Z", "20240326T110000Z"));
  const std::string changed = dump_json(cal_month_answer(from, to, berlin_local(), 1));
  EXPECT_EQ(titles(Json::parse(changed)["events"]), std::vector<std::string>{"Moved"});
  EXPECT_EQ(dump_json(cal_state_answer(at("2024-03-26T09:00:00Z"), berlin_local())["next"]["title"]),
            "\"Moved\"");
  reset_calendar_for_tests();
  keep(event("Moved", "20240326T100000Z", "20240326T110000Z"));
  EXPECT_EQ(dump_json(cal_month_answer(from, to, berlin_local(), 1)), changed);
}

TEST_F(CalCommands, WeekStartFollowsTheLocale) {
  platform::standin::set_user_locale("6", "US");
  EXPECT_EQ(week_start_of_locale(), 0);
  platform::standin::set_user_locale("0", "DE");
  EXPECT_EQ(week_start_of_locale(), 1);
  platform::standin::set_user_locale("5", "AE");
  EXPECT_EQ(week_start_of_locale(), 6);
  platform::standin::set_user_locale_failing();
  EXPECT_EQ(week_start_of_locale(), 1);
}

}  // namespace
}  // namespace velmoth::day
