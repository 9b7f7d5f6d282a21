// The day services on the running program, called from the vask page as its cards call them:
// the weather chain against local stand-ins of the four outside services, the units, the page
// stores and the alarm sound the desk hears, screen time counted from the desk's windows, saved
// at exit and switched off, and the three word widgets turned on and drawn in the open vask.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "day/screen_time_day.hpp"
#include "day/weather_servers.hpp"
#include "e2e/running_program.hpp"
#include "e2e/user_hand.hpp"
#include "platform/standin/locale_control.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;

std::string fixture(const std::string& name) {
  return test::read_host(std::string(VELMOTH_SOURCE_DIR) + "/tests/day/fixtures/weather/" + name);
}

constexpr const char* kForecastQuery =
    "/v1/forecast?latitude=38.71667&longitude=-9.13333"
    "&current=temperature_2m%2Cweather_code%2Capparent_temperature%2Crelative_humidity_2m%2Cwind_speed_10m"
    "%2Cuv_index&hourly=temperature_2m%2Cweather_code%2Cprecipitation_probability"
    "&daily=temperature_2m_max%2Ctemperature_2m_min%2Cweather_code%2Csunrise%2Csunset&forecast_days=5"
    "&timezone=auto";

// The error text of a call's answer ({ok: false, payload: text}), or "<no error>".
Json error_of(const Json& answer) {
  return answer.value("ok", true) == false ? answer["payload"] : Json("<no error>");
}

// The four weather services answering for Lisbon, as the connection's place, with the fixture
// forecast.
std::unique_ptr<test::WeatherServers> lisbon_servers() {
  auto servers = std::make_unique<test::WeatherServers>();
  servers->geo->on("/v1/ip/geo.json", 200, R"({"city":"Lisbon","country":"Portugal"})");
  servers->geocode->on("/v1/search", 200,
                       R"({"results":[{"name":"Lisbon","admin1":"Lisbon","country":"Portugal",)"
                       R"("country_code":"PT","latitude":38.71667,"longitude":-9.13333}]})");
  servers->forecast->on("/v1/forecast", 200, fixture("forecast.json"));
  servers->air->on("/v1/air-quality", 200, R"({"current":{"us_aqi":42}})");
  return servers;
}

std::optional<std::uint32_t> run_program(std::vector<std::string> args) {
  auto p =
      platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE), .args = std::move(args)});
  if (!p || p->wait(e2e::kWait) != platform::WaitResult::Exited) return std::nullopt;
  return p->exit_code();
}

TEST(DayServicesPageTest, WeatherUnitsStoresAndTheAlarmOnTheRunningProgram) {
  std::unique_ptr<test::WeatherServers> servers;
  e2e::RunningProgram run({.prepare = [&](test::FreshMachine& m) {
    // A vask without the weather widget, so that the only weather reads are the test's own.
    std::filesystem::create_directories(m.velmoth());
    test::write_host(m.velmoth("config.json"), R"({"topWidgets": [{"id": "clock", "size": "compact"}]})");
    servers = lisbon_servers();
    platform::standin::set_user_locale("0", "BS");
  }});
  auto page = run.attach("https://velmoth.localhost/top.html", "", {e2e::kEventRecorder});
  ASSERT_TRUE(page) << run.failure;
  const std::string top_json = run.machine.velmoth("top.json");
  ASSERT_FALSE(std::filesystem::exists(top_json));

  // Air quality before any weather reading: null, and no request.
  EXPECT_EQ(e2e::call(*page, "air_quality")["payload"], nullptr);
  EXPECT_TRUE(servers->air->log().empty());

  // The chain: the connection's city, its place, then the forecast.
  const Json weather = e2e::call(*page, "weather");
  ASSERT_EQ(weather["ok"], true) << weather;
  std::string expected = fixture("reply.json");
  while (!expected.empty() && expected.back() == '\n') expected.pop_back();
  // (The page reads the reply as JavaScript, so 14.0 comes as 14 here; the bytes are the unit
  // tests'.)
  EXPECT_EQ(weather["payload"], Json::parse(expected));
  EXPECT_EQ(servers->all_logs(),
            (std::vector<std::string>{"/v1/ip/geo.json", "/v1/search?name=Lisbon&count=1", kForecastQuery}));
  const Json stored = Json::parse(test::read_host(top_json));
  EXPECT_EQ(stored["city"], "Lisbon");
  EXPECT_EQ(dump_json(stored["place"]),
            R"({"name":"Lisbon","country":"Portugal","latitude":38.71667,"longitude":-9.13333})");
  servers->clear_logs();
  ASSERT_EQ(e2e::call(*page, "weather")["ok"], true);
  EXPECT_EQ(servers->all_logs(), (std::vector<std::string>{kForecastQuery}));
  EXPECT_EQ(e2e::call(*page, "air_quality")["payload"], Json::parse(R"({"eu":null,"us":42.0})"));

  servers->forecast->on("/v1/forecast", 400, R"({"error":true,"reason":"Bad"})");
  EXPECT_EQ(error_of(e2e::call(*page, "weather")), "shape");
  servers->forecast.reset();
  EXPECT_EQ(error_of(e2e::call(*page, "weather")), "offline");

  // Units: the locale's country (the Bahamas), an inexact word refused.
  EXPECT_EQ(e2e::call(*page, "weather_units")["payload"], "imperial");
  EXPECT_EQ(error_of(e2e::call(*page, "set_weather_units", {{"units", "Metric"}})), "units");
  const auto before_units = e2e::mark(*page);
  EXPECT_EQ(e2e::call(*page, "set_weather_units", {{"units", "metric"}})["ok"], true);
  EXPECT_EQ(e2e::call(*page, "weather_units")["payload"], "metric");
  EXPECT_TRUE(e2e::within([&] { return e2e::events(*page, "wx-units", before_units).size() == 1; }));

  // The page stores.
  EXPECT_EQ(e2e::call(*page, "tasks_load")["payload"], "[]");
  EXPECT_FALSE(std::filesystem::exists(run.machine.velmoth("tasks.json")));
  EXPECT_EQ(error_of(e2e::call(*page, "tasks_save", {{"text", "{}"}})), "tasks: not a JSON array");
  const auto before_tasks = e2e::mark(*page);
  EXPECT_EQ(e2e::call(*page, "tasks_save", {{"text", R"([{"t":"milk","done":false}])"}})["ok"], true);
  EXPECT_EQ(test::read_host(run.machine.velmoth("tasks.json")), R"([{"t":"milk","done":false}])");
  EXPECT_TRUE(e2e::within([&] { return e2e::events(*page, "tasks", before_tasks).size() == 1; }));
  test::write_host(run.machine.velmoth("note.json"), R"({"text":7})");
  EXPECT_EQ(e2e::call(*page, "note_load")["payload"], R"({"text":""})");
  EXPECT_EQ(test::read_host(run.machine.velmoth("note.json.bad")), R"({"text":7})");

  // The alarm: on twice is one looping sound; off stops it.
  EXPECT_EQ(e2e::call(*page, "alarm_sound", {{"on", true}})["ok"], true);
  EXPECT_EQ(e2e::call(*page, "alarm_sound", {{"on", true}})["ok"], true);
  Json sounds = run.desk({{"action", "sounds"}});
  ASSERT_EQ(sounds["calls"].size(), 1u) << sounds;
  EXPECT_EQ(sounds["calls"][0]["alias"], "Notification.Looping.Alarm");
  EXPECT_EQ(sounds["looping"], "Notification.Looping.Alarm");
  EXPECT_EQ(e2e::call(*page, "alarm_sound", {{"on", false}})["ok"], true);
  sounds = run.desk({{"action", "sounds"}});
  ASSERT_EQ(sounds["calls"].size(), 2u) << sounds;
  EXPECT_EQ(sounds["calls"][1]["alias"], nullptr);
  EXPECT_EQ(sounds["looping"], nullptr);
}

// The word widgets in the vask: for each card, whether it shows, its text, and the glyphs of its
// text that are drawn outside the card's box (each as "text @ x,y wxh").
constexpr const char* kWordWidgets = R"JS(
(() => {
  const island = document.getElementById('island');
  const card = (name) => {
    const c = document.querySelector('.cards > .card.' + name);
    if (!c || c.hidden || c.getClientRects().length === 0) return { shown: false };
    const box = c.getBoundingClientRect();
    const outside = [];
    const walk = document.createTreeWalker(c, NodeFilter.SHOW_TEXT);
    for (let t = walk.nextNode(); t; t = walk.nextNode()) {
      if (!t.textContent.trim() || !t.parentElement.getClientRects().length) continue;
      const range = document.createRange();
      range.selectNodeContents(t);
      for (const r of range.getClientRects())
        if (r.width > 0 && (r.left < box.left - 0.5 || r.right > box.right + 0.5 ||
                            r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5))
          outside.push(`${t.textContent} @ ${r.left},${r.top} ${r.width}x${r.height}`);
    }
    return { shown: true, text: c.innerText.replace(/\s+/g, ' ').trim(), outside };
  };
  return {
    open: island.classList.contains('open'),
    moving: island.getAnimations().length > 0,
    today: card('todayw'),
    who: card('meetw'),
    weather: card('wxw'),
  };
})()
)JS";

TEST(DayServicesPageTest, TheWordWidgetsTurnedOnDrawTheirWordsInsideTheirCards) {
  std::unique_ptr<test::WeatherServers> servers;
  e2e::RunningProgram run({.prepare = [&](test::FreshMachine&) { servers = lisbon_servers(); }});
  auto page = run.attach("https://velmoth.localhost/top.html", "!!document.getElementById('island')");
  ASSERT_TRUE(page) << run.failure;

  // Saved as the designer saves the vask: today's words, who joins you and the weather in words.
  const Json widgets = Json::parse(R"([{"id": "clock", "size": "compact"},
    {"id": "clock", "size": "large", "view": "today"}, {"id": "meet", "size": "large", "view": "words"},
    {"id": "weather", "size": "large", "view": "words"}])");
  ASSERT_EQ(e2e::call(*page, "set_prefs", {{"prefs", {{"topWidgets", widgets}}}})["ok"], true);
  Json window;
  ASSERT_TRUE(e2e::within([&] {
    window = run.desk_window("Velmoth top");
    return window.is_object() && window.value("visible", false) && window["rect"]["y"] == 0;
  }));
  ASSERT_TRUE(e2e::open_vask_at(run, *page, window["rect"]));

  const Json d = e2e::drawn_when(*page, kWordWidgets, [](const Json& d) {
    return d["open"] == true && d["moving"] == false &&
           d["weather"].value("text", "").find("°") != std::string::npos;
  });
  EXPECT_EQ(run.picture("vask-word-widgets.png")["ok"], true);
  for (const char* name : {"today", "who", "weather"}) {
    SCOPED_TRACE(name);
    const Json& card = d[name];
    ASSERT_EQ(card.value("shown", false), true) << d;
    EXPECT_FALSE(card["text"].get<std::string>().empty()) << d;
    EXPECT_EQ(card["outside"], Json::array()) << card["text"];
  }
  EXPECT_NE(d["today"]["text"].get<std::string>().find("Good "), std::string::npos) << d["today"];
  EXPECT_NE(d["who"]["text"].get<std::string>().find("No calendar linked yet."), std::string::npos)
      << d["who"];
  EXPECT_NE(d["weather"]["text"].get<std::string>().find("°"), std::string::npos) << d["weather"];
}

// The app in `answer`'s list of apps, or null.
Json app_of(const Json& answer, const std::string& exe) {
  for (const auto& app : answer.value("apps", Json::array()))
    if (app.value("exe", "") == exe) return app;
  return nullptr;
}

TEST(ScreenTimePageTest, CountsTheDesksWindowsAndSavesAtExit) {
  e2e::RunningProgram run;
  auto page = run.attach("https://velmoth.localhost/top.html");
  ASSERT_TRUE(page) << run.failure;
  ASSERT_EQ(run.desk({{"action", "idle"}, {"ms", 0}})["ok"], true);
  EXPECT_EQ(error_of(e2e::call(*page, "screen_today")), "off");
  ASSERT_EQ(e2e::call(*page, "set_prefs", {{"prefs", {{"screenTime", true}}}})["ok"], true);

  const auto today = [&] { return e2e::call(*page, "screen_today")["payload"]; };
  const auto open = [&](const std::string& exe, const std::string& title) {
    const Json opened = run.desk({{"action", "open"}, {"exe", exe}, {"title", title}, {"foreground", true}});
    EXPECT_EQ(opened["ok"], true) << opened;
    return opened.value("hwnd", std::int64_t{0});
  };
  const auto secs = [&](const std::string& exe) {
    const Json app = app_of(today(), exe);
    return app.is_null() ? 0 : app["secs"].get<int>();
  };
  const auto editor = open("C:\\Tools\\Inkpad\\inkpad.exe", "notes.txt - Inkpad");
  ASSERT_TRUE(e2e::within([&] { return secs("inkpad.exe") >= 2; }));
  open("C:\\Program Files\\Mailbird\\mailbird.exe", "Inbox");
  ASSERT_TRUE(e2e::within([&] { return secs("mailbird.exe") >= 2; }));
  open("C:\\Windows\\SystemApps\\Microsoft.LockApp_cw5n1h2txyewy\\LockApp.exe",
       "Windows Default Lock Screen");
  // Locked: once the change has been taken (a tick later), the totals stand still while the
  // clock runs on.
  const int opened_at = today()["now"].get<int>();
  ASSERT_TRUE(e2e::within([&] { return today()["now"].get<int>() >= opened_at + 6; }));
  const Json locked = today();
  const int now = locked["now"].get<int>();
  ASSERT_TRUE(e2e::within([&] { return today()["now"].get<int>() >= now + 6; }));
  const Json later = today();
  EXPECT_EQ(later["total"], locked["total"]);
  EXPECT_TRUE(app_of(later, "lockapp.exe").is_null());
  EXPECT_EQ(app_of(later, "inkpad.exe")["path"], "C:\\Tools\\Inkpad\\inkpad.exe");
  // From the editor on (whatever was in front when screen time came on may have a span first
  // when a tick came before the editor opened).
  std::vector<std::string> span_apps;
  for (const auto& span : later["spans"])
    if (!span_apps.empty() || span[2] == "inkpad.exe") span_apps.push_back(span[2].get<std::string>());
  EXPECT_EQ(span_apps, (std::vector<std::string>{"inkpad.exe", "mailbird.exe"})) << later["spans"];

  // The editor again, then no input for 130 s: a break from the last input.
  ASSERT_EQ(run.desk({{"action", "focus"}, {"hwnd", editor}})["ok"], true);
  ASSERT_TRUE(
      e2e::within([&] { return secs("inkpad.exe") > app_of(later, "inkpad.exe")["secs"].get<int>(); }));
  ASSERT_EQ(run.desk({{"action", "idle"}, {"ms", 130000}})["ok"], true);
  ASSERT_TRUE(e2e::within([&] { return !today()["breaks"].empty(); }));
  const Json on_break = today();
  EXPECT_EQ(on_break["idle"], true);
  // It starts 130 s before the idle time was set, which was before this answer's "now".
  EXPECT_LE(on_break["breaks"][0][0].get<int>(), on_break["now"].get<int>() - 130);
  EXPECT_GE(on_break["breaks"][0][0].get<int>(), on_break["now"].get<int>() - 130 - 30);
  // Away: everything since the last input (310 s ago, before any of it) is taken back.
  ASSERT_EQ(run.desk({{"action", "idle"}, {"ms", 310000}})["ok"], true);
  ASSERT_TRUE(e2e::within([&] { return app_of(today(), "inkpad.exe").is_null(); })) << today();
  // Back at the keys: charged again.
  ASSERT_EQ(run.desk({{"action", "idle"}, {"ms", 0}})["ok"], true);
  ASSERT_TRUE(e2e::within([&] { return secs("inkpad.exe") >= 1; }));

  // The first exit step writes the day.
  const std::string date = today()["date"].get<std::string>();
  const std::string day_file = run.machine.velmoth("screentime/" + date + ".json");
  EXPECT_EQ(run_program({"quit"}), 0u);
  ASSERT_EQ(run.program->wait(e2e::kWait), platform::WaitResult::Exited);
  const std::string text = test::read_host(day_file);
  const auto written = day::read_screentime_day(text);
  ASSERT_TRUE(written) << text;
  EXPECT_EQ(written->date, date);
  EXPECT_TRUE(written->apps.contains("inkpad.exe"));
  EXPECT_EQ(text, day::screentime_day_text(*written));  // compact, keys in order

  // A new start: switching screen time off writes the day again, then answers "off" and the
  // next exit writes nothing.
  auto again = platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE)});
  ASSERT_TRUE(again) << again.error();
  run.program = std::make_unique<platform::Process>(std::move(*again));
  page = run.attach("https://velmoth.localhost/top.html");
  ASSERT_TRUE(page) << run.failure;
  ASSERT_TRUE(e2e::within([&] { return e2e::call(*page, "screen_today")["ok"] == true; }));
  std::filesystem::remove(day_file);
  ASSERT_EQ(e2e::call(*page, "set_prefs", {{"prefs", {{"screenTime", false}}}})["ok"], true);
  EXPECT_TRUE(std::filesystem::exists(day_file));
  EXPECT_EQ(error_of(e2e::call(*page, "screen_today")), "off");
  std::filesystem::remove(day_file);
  EXPECT_EQ(run_program({"quit"}), 0u);
  ASSERT_EQ(run.program->wait(e2e::kWait), platform::WaitResult::Exited);
  EXPECT_FALSE(std::filesystem::exists(day_file));
}

}  // namespace
}  // namespace velmoth
