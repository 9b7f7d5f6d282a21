// A calendar link on the running program in Berlin: saved from a page, written to top.json,
// fetched once from a local HTTPS server behind the machine's host map, announced to the dock
// and the vask, and expanded by cal_month across the change to summer time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "day/cal_test_support.hpp"
#include "e2e/running_program.hpp"
#include "platform/standin/http_control.hpp"
#include "support/https_server.hpp"

namespace velmoth {
namespace {

// Monday 1 January 2024, 09:00 Berlin, every Monday and Wednesday.
constexpr const char* kTeamCalendar =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:sync\r\nSUMMARY:Sync\r\n"
    "DTSTART;TZID=Europe/Berlin:20240101T090000\r\nDURATION:PT30M\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n";

// The starts of a cal_month answer's events.
std::vector<std::string> starts_of(const Json& answer) {
  std::vector<std::string> out;
  for (const auto& e : answer["payload"]["events"]) out.push_back(day::iso(e["start"].get<std::int64_t>()));
  return out;
}

Json month(e2e::DevTools& page, std::int64_t from, std::int64_t to) {
  return e2e::call(page, "cal_month", {{"from", from}, {"to", to}});
}

TEST(CalendarPageTest, ALinkSavedFromAPageIsFetchedAnnouncedAndExpanded) {
  std::unique_ptr<test::TestCa> ca;
  std::unique_ptr<test::HttpsServer> server;
  e2e::RunningProgram run({.prepare = [&](test::FreshMachine& m) {
    platform::set_env("TZ", "Europe/Berlin");
    // A vask without the weather widget: top.json is the calendar's alone.
    std::filesystem::create_directories(m.velmoth());
    test::write_host(m.velmoth("config.json"), R"({"topWidgets": [{"id": "clock", "size": "compact"}]})");
    ca = std::make_unique<test::TestCa>();
    server = std::make_unique<test::HttpsServer>(*ca, std::vector<std::string>{"cal.test"});
    server->on("/team.ics", 200, kTeamCalendar);
    platform::standin::route_host("cal.test", server->port());
    platform::standin::trust_certificates(ca->pem());
    platform::standin::set_http_local_only(true);
  }});
  platform::unset_env("TZ");
  auto dock = run.attach("https://velmoth.localhost/index.html", "", {e2e::kEventRecorder});
  ASSERT_TRUE(dock) << run.failure;
  auto vask = run.attach("https://velmoth.localhost/top.html", "", {e2e::kEventRecorder});
  ASSERT_TRUE(vask) << run.failure;
  const std::string top_json = run.machine.velmoth("top.json");
  ASSERT_FALSE(std::filesystem::exists(top_json));

  const auto dock_mark = e2e::mark(*dock);
  const auto vask_mark = e2e::mark(*vask);
  const Json saved = e2e::call(*vask, "set_cal_links", {{"links", {"  WEBCAL://cal.test/team.ics ", ""}}});
  ASSERT_EQ(saved["ok"], true) << saved;
  EXPECT_EQ(
      test::read_host(top_json),
      "{\n  \"city\": \"\",\n  \"ics\": [\n    \"https://cal.test/team.ics\"\n  ],\n  \"units\": null\n}");

  // One pass: one request, and "cal" twice in each page (after the links, after the Google step).
  const auto cal_events = [](e2e::DevTools& page, std::size_t from) {
    return e2e::events(page, "cal", from).size();
  };
  ASSERT_TRUE(e2e::within([&] {
    return cal_events(*dock, dock_mark) >= 2 && cal_events(*vask, vask_mark) >= 2;
  })) << cal_events(*dock, dock_mark)
      << " " << cal_events(*vask, vask_mark) << "; fetched " << server->hits("/team.ics")
      << "; the pages' events "
      << dump_json(dock->evaluate("window.__rigEvents.map((e) => e.name)").value_or("(no answer)")) << " "
      << dump_json(vask->evaluate("window.__rigEvents.map((e) => e.name)").value_or("(no answer)"));
  EXPECT_EQ(server->hits("/team.ics"), 1);

  // Winter time in the week of 25 March, summer time from 1 April.
  const Json march = month(*dock, day::at("2024-03-24T23:00:00Z"), day::at("2024-03-31T22:00:00Z"));
  ASSERT_EQ(march["ok"], true) << march;
  EXPECT_EQ(starts_of(march), (std::vector<std::string>{"2024-03-25T08:00:00Z", "2024-03-27T08:00:00Z"}));
  const Json april = month(*vask, day::at("2024-03-31T22:00:00Z"), day::at("2024-04-07T22:00:00Z"));
  EXPECT_EQ(starts_of(april), (std::vector<std::string>{"2024-04-01T07:00:00Z", "2024-04-03T07:00:00Z"}));
  EXPECT_EQ(april["payload"]["events"][0]["cal"], "i0");
  EXPECT_EQ(april["payload"]["loaded"], true);

  // Nothing more came: no second pass, no second request.
  EXPECT_EQ(cal_events(*dock, dock_mark), 2u);
  EXPECT_EQ(cal_events(*vask, vask_mark), 2u);
  EXPECT_EQ(server->hits("/team.ics"), 1);
}

}  // namespace
}  // namespace velmoth
