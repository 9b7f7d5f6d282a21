// Screen time on an injected clock and desktop: charging, spans, breaks, away time, full screen,
// midnight, clock jumps, the day files and their damage, pruning and the card's summary.
#include "day/screen_time.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "fuzz/screen_day_property.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth::day {
namespace {

// Drives ScreenTime with a hand-set clock and desktop and checks what it charges, saves and
// answers. Desk holds the faked state and hands it out through callbacks; ScreenTimeTest changes
// that state and then calls tick or charge, which account for the time since the previous call.
// Results are read from current_day, the day's JSON file or today. A LocalMoment is a date plus
// milliseconds since midnight, so at(kDay, 9, 0, 0) is 32,400,000 ms and spans from nine o'clock
// start at 32400. The day-file and summary functions are also tested directly.
LocalMoment at(const Date& date, int h, int m, int s, int ms = 0) {
  return LocalMoment{date, ((h * 60 + m) * 60 + s) * 1000LL + ms};
}

constexpr Date kDay{2026, 12, 12};
constexpr Date kNext{2026, 12, 13};

// The desktop as screen time sees it.
struct Desk {
  bool on = true;
  LocalMoment now = at(kDay, 9, 0, 0);
  platform::Hwnd front = 0;
  std::uint64_t idle = 0;
  bool full = false;
  // Code.exe has a capital here but is expected as code.exe in spans and app keys, because
  // executables are keyed in lower case.
  std::map<platform::Hwnd, std::string> paths{{1, "C:\\Apps\\Code.exe"},
                                              {2, "C:\\Apps\\mail.exe"},
                                              {3, "C:\\Windows\\SystemApps\\LockApp.exe"},
                                              {4, "C:\\Games\\movie.exe"}};
  // One entry per reported save: nullopt for success, a text for a failure.
  std::vector<std::optional<std::string>> saves;

  // The callbacks capture this and read the fields when called, so a changed field counts from the
  // next call. The Desk must stay at its address while they are in use.
  ScreenTimeSources sources() {
    ScreenTimeSources s;
    s.enabled = [this] { return on; };
    s.now = [this] { return now; };
    s.foreground = [this] { return front; };
    s.idle_ms = [this] { return std::optional<std::uint64_t>(idle); };
    s.image_path = [this](platform::Hwnd w) { return paths.contains(w) ? paths[w] : std::string(); };
    s.display_name = [](const std::string& path) { return "Name of " + path.substr(path.rfind('\\') + 1); };
    s.full_screen = [this] { return full; };
    s.wake_ms = [] { return std::uint64_t{1234}; };
    s.saved = [this](const std::optional<std::string>& e) { saves.push_back(e); };
    return s;
  }
};

class ScreenTimeTest : public test::StandinTest {
 protected:
  ScreenTimeTest() : screen(desk.sources()) {}

  // Advances the clock by `seconds`, one tick every 5 s (the window in front, the idle time as
  // set, plus what the ticks add).
  void run(int seconds, bool idle_grows = false) {
    for (int t = 0; t < seconds; t += 5) {
      desk.now.ms += 5000;
      // Midnight belongs to the new day: 86,400,000 ms becomes 0 of the next date. Going through
      // day numbers carries month and year ends.
      if (desk.now.ms >= 86'400'000) {
        desk.now.ms -= 86'400'000;
        desk.now.date = civil_from_days(days_from_civil(desk.now.date) + 1);
      }
      if (idle_grows) desk.idle += 5000;
      screen.tick(desk.full);
    }
  }
  // Reports a change of window with the clock standing still, so the time before it belongs to the
  // window that was in front.
  void front(platform::Hwnd w) {
    desk.front = w;
    screen.charge(w);
  }
  std::string file(const std::string& name) {
    std::ifstream in(machine.velmoth("screentime/" + name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void put(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(machine.velmoth("screentime"));
    std::ofstream(machine.velmoth("screentime/" + name), std::ios::binary) << bytes;
  }
  bool exists(const std::string& name) {
    return std::filesystem::exists(machine.velmoth("screentime/" + name));
  }
  ScreenDay day() { return *screen.current_day(); }

  // Declared before screen, so it is built first and destroyed last; the callbacks in screen point
  // into it.
  Desk desk;
  ScreenTime screen;
};

std::vector<std::string> spans_of(const ScreenDay& d) {
  std::vector<std::string> out;
  for (const auto& s : d.spans) out.push_back(fmt::format("{}-{} {}", s.start, s.end, s.exe));
  return out;
}

TEST_F(ScreenTimeTest, SpansJoinPerAppAndTheLockAppCountsAsNone) {
  front(1);
  run(20);
  front(2);  // A, B, A within one minute: three spans
  run(10);
  front(1);
  run(10);
  front(3);  // locked: nothing charged
  run(30);
  front(1);
  run(5);
  // The 30 s under the lock app leave a gap from 32440 to 32470, so the last code.exe span is a
  // new one. Its seconds add up to 20 + 10 + 5 = 35.
  EXPECT_EQ(spans_of(day()), (std::vector<std::string>{"32400-32420 code.exe", "32420-32430 mail.exe",
                                                       "32430-32440 code.exe", "32470-32475 code.exe"}));
  EXPECT_EQ(day().apps.at("code.exe"), (ScreenApp{"Name of Code.exe", 35}));
  EXPECT_EQ(day().apps.at("mail.exe").secs, 10u);
  EXPECT_FALSE(day().apps.contains("lockapp.exe"));

  // Two foreground changes within a second to the same executable: one span.
  desk.paths[5] = "C:\\Apps\\code.exe";
  // Window 5 differs from window 1 only in the case of its path. The clock goes through 32475.4,
  // 32476.4 and 32481.4 s, and the end is cut to whole seconds: 32481.
  desk.now.ms += 400;
  front(5);
  desk.now.ms += 1000;
  front(1);
  run(5);
  EXPECT_EQ(day().spans.size(), 4u);
  EXPECT_EQ(day().spans.back().end, 32481u);
}

TEST_F(ScreenTimeTest, MidnightSplitsTheDay) {
  desk.now = at(kDay, 23, 59, 50);
  front(1);
  // Four ticks: 86395 s, then 0, 5 and 10 s of the next date. That is fewer than the twelve of a
  // regular save, so the file comes from the change of date.
  run(20);
  EXPECT_EQ(file("2026-12-12.json"),
            R"({"date":"2026-12-12","apps":{"code.exe":{"name":"Name of Code.exe","secs":10}},)"
            R"("spans":[[86390,86400,"code.exe"]],"breaks":[]})");
  EXPECT_EQ(day().date, "2026-12-13");
  EXPECT_EQ(spans_of(day()), (std::vector<std::string>{"0-10 code.exe"}));
}

TEST_F(ScreenTimeTest, ClockJumpsAndSleepChargeNothing) {
  front(1);
  run(10);
  desk.now.ms -= 3'600'000;  // the clock goes back an hour
  run(10);
  // The tick that sees the jump charges nothing; the next one continues from the earlier time,
  // in a span of its own.
  EXPECT_EQ(day().apps.at("code.exe").secs, 15u);
  // Spans stay in the order they were charged, so the earlier time stands last. The tick at 28815
  // s only sets a new starting point; the one at 28820 s charges 5.
  EXPECT_EQ(spans_of(day()), (std::vector<std::string>{"32400-32410 code.exe", "28815-28820 code.exe"}));

  const auto before = day().apps.at("code.exe").secs;
  desk.now.ms += 3'600'000;  // an hour asleep
  run(5);
  EXPECT_EQ(day().apps.at("code.exe").secs, before);
  // Exactly 60 s without a tick is still charged; 60.001 s is not.
  desk.now.ms += 55'000;
  // 55,000 ms plus the tick's own 5,000 make exactly 60,000. With 55,001 below it is 60,001, and
  // the whole gap is dropped.
  run(5);
  EXPECT_EQ(day().apps.at("code.exe").secs, before + 60);
  desk.now.ms += 55'001;
  run(5);
  EXPECT_EQ(day().apps.at("code.exe").secs, before + 60);
}

TEST_F(ScreenTimeTest, BreaksAndAwayTime) {
  front(1);
  run(60);         // typing for a minute
  run(125, true);  // then no input: a break from the last input at 120 s
  ASSERT_EQ(day().breaks.size(), 1u);
  // The break is noticed late but starts at the last input, 32400 + 60 = 32460, and its end
  // follows the ticks: 32460 + 125 = 32585.
  EXPECT_EQ(day().breaks[0], (ScreenBreak{32460, 32585}));
  EXPECT_EQ(day().apps.at("code.exe").secs, 185u);  // still charged
  run(180, true);                                   // past 300 s: taken back to the last input
  EXPECT_EQ(day().apps.at("code.exe").secs, 60u);
  EXPECT_EQ(day().breaks.size(), 1u);
  EXPECT_EQ(day().breaks[0].end, 32765u);
  desk.idle = 0;  // input returns: charging from the next tick
  run(10);
  // The tick at 32770 s sees the input and charges nothing; the one at 32775 s charges 5, giving
  // 60 + 5.
  EXPECT_EQ(day().apps.at("code.exe").secs, 65u);
  EXPECT_EQ(spans_of(day()), (std::vector<std::string>{"32400-32460 code.exe", "32770-32775 code.exe"}));
}

TEST_F(ScreenTimeTest, FullScreenIsChargedUntilHalfAnHourWithoutInput) {
  desk.full = true;
  front(4);
  run(1200, true);  // 20 minutes of a film
  // In full screen neither the 120 s for a break nor the 300 s for taking time back applies, so
  // 1,200 s without input still count.
  EXPECT_EQ(day().apps.at("movie.exe").secs, 1200u);
  EXPECT_TRUE(day().breaks.empty());
  run(605, true);  // past 30 minutes: all taken back, one break over it
  // Idle is now 1,805 s. The app's entry is removed, not left at zero, and the break covers all of
  // it: 32400 + 1805 = 34205.
  EXPECT_FALSE(day().apps.contains("movie.exe"));
  ASSERT_EQ(day().breaks.size(), 1u);
  EXPECT_EQ(day().breaks[0], (ScreenBreak{32400, 34205}));
  EXPECT_TRUE(screen.fullscreen_seen());
}

TEST_F(ScreenTimeTest, OldFilesArePrunedAtSetUp) {
  put("2026-11-11.json", "{}");  // 31 days before
  put("2026-11-12.json", "{}");  // 30 days
  put("2026-11-01.json.bad", "{}");
  put("notes.json", "{}");
  put("2027-01-01.json", "{}");
  // The first tick sets up the day, which is when old files go. The .bad copy stays although its
  // date is older than the limit.
  screen.tick(false);
  EXPECT_FALSE(exists("2026-11-11.json"));
  for (const char* kept : {"2026-11-12.json", "2026-11-01.json.bad", "notes.json", "2027-01-01.json"})
    EXPECT_TRUE(exists(kept)) << kept;
}

TEST_F(ScreenTimeTest, SavesEveryTwelfthTickAndAtTheEnd) {
  front(1);
  run(55);  // 11 ticks
  EXPECT_FALSE(exists("2026-12-12.json"));
  run(5);
  EXPECT_NE(file("2026-12-12.json").find("\"secs\":60"), std::string::npos);
  run(5);
  screen.save();
  EXPECT_NE(file("2026-12-12.json").find("\"secs\":65"), std::string::npos);
  EXPECT_EQ(desk.saves.back(), std::nullopt);

  // A failed write is reported and tried again.
  std::filesystem::remove_all(machine.velmoth("screentime"));
  std::ofstream(machine.velmoth("screentime")) << "a file where the folder goes";
  // The failed save must not lose what is in memory: save_and_drop later writes all 70 s, the
  // earlier 65 plus these 5.
  run(5);
  screen.save();
  ASSERT_TRUE(desk.saves.back());
  std::filesystem::remove(machine.velmoth("screentime"));
  screen.save_and_drop();
  EXPECT_NE(file("2026-12-12.json").find("\"secs\":70"), std::string::npos);
  EXPECT_FALSE(screen.active());
  screen.save();  // nothing set up: nothing happens
  EXPECT_FALSE(screen.active());
}

TEST(DayFiles, WhatReadsAndWhatIsDamage) {
  // Reading drops the unknown key x, and writing puts the apps in key order. 4294967295 is the
  // largest unsigned 32-bit value; 4294967296 below is refused.
  const std::string good =
      R"({"date":"2026-12-12","apps":{"b.exe":{"name":"B","secs":4294967295},"a.exe":{"name":"A","secs":0}},"spans":[[1,2,"a.exe"]],"breaks":[[3,4]],"x":1})";
  const auto day = read_screentime_day(good);
  ASSERT_TRUE(day) << day.error();
  EXPECT_EQ(
      screentime_day_text(*day),
      R"({"date":"2026-12-12","apps":{"a.exe":{"name":"A","secs":0},"b.exe":{"name":"B","secs":4294967295}},)"
      R"("spans":[[1,2,"a.exe"]],"breaks":[[3,4]]})");
  EXPECT_TRUE(read_screentime_day(R"({"date":"d","apps":{},"spans":[]})"));  // no breaks
  // A date of d passes the reader, so these rows fail for other flaws: a missing or repeated key,
  // a number that is negative, too large or written as 1.0, a list of the wrong length, or an
  // outer array.
  for (const char* bad : {
           R"({"date":"d","apps":{}})",
           R"({"date":"d","date":"d","apps":{},"spans":[]})",
           R"({"apps":{},"spans":[]})",
           R"({"date":"d","apps":{"a":{"name":"A"}},"spans":[]})",
           R"({"date":"d","apps":{"a":{"name":"A","secs":4294967296}},"spans":[]})",
           R"({"date":"d","apps":{"a":{"name":"A","secs":1.0}},"spans":[]})",
           R"({"date":"d","apps":{},"spans":[[1,2]]})",
           R"({"date":"d","apps":{},"spans":[[-1,2,"a"]]})",
           R"({"date":"d","apps":{},"spans":[],"breaks":[[1,2,3]]})",
           R"([])",
       })
    EXPECT_FALSE(read_screentime_day(bad)) << bad;
}

TEST(DayFiles, TheFuzzSeedsKeepTheProperty) {
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VELMOTH_SOURCE_DIR) +
                                                               "/tests/fuzz/screen_day_seeds")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(read_screentime_day(text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text))
        << entry.path();
    // Cuts the seed at each length from 0 to its full size, even inside a character, so n bytes
    // give n + 1 checks. An empty answer means the property holds.
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
      EXPECT_EQ(fuzz::screen_day_property_failure(std::string_view(text).substr(0, cut)), "") << entry.path();
  }
}

TEST_F(ScreenTimeTest, LoadingKeepsDamagedAndForeignFiles) {
  const std::string good =
      R"({"date":"2026-12-12","apps":{"a.exe":{"name":"A","secs":5}},"spans":[[1,6,"a.exe"]]})";
  put("2026-12-12.json", "\xEF\xBB\xBF" + good);
  EXPECT_EQ(load_screen_day(kDay).apps.at("a.exe").secs, 5u);

  put("2026-12-12.json", "\xEF\xBB\xBF");
  EXPECT_TRUE(load_screen_day(kDay).apps.empty());
  EXPECT_EQ(file("2026-12-12.json.bad"), "\xEF\xBB\xBF");
  // Another date under this name is kept before the next save would overwrite it.
  put("2026-12-12.json", R"({"date":"2026-12-01","apps":{},"spans":[]})");
  EXPECT_TRUE(load_screen_day(kDay).apps.empty());
  EXPECT_FALSE(exists("2026-12-12.json"));
  int copies = 0;
  for (const auto& e : std::filesystem::directory_iterator(machine.velmoth("screentime")))
    if (e.path().filename().string().starts_with("2026-12-12.json.") && e.path().extension() == ".bad")
      ++copies;
  EXPECT_EQ(copies, 2);
  EXPECT_EQ(file("2026-12-12.json.bad"), "\xEF\xBB\xBF");

  // Saving twice gives the same bytes, and makes the folder again.
  std::filesystem::remove_all(machine.velmoth("screentime"));
  auto d = *read_screentime_day(good);
  ASSERT_EQ(write_screentime_day(d), std::nullopt);
  const std::string once = file("2026-12-12.json");
  ASSERT_EQ(write_screentime_day(d), std::nullopt);
  EXPECT_EQ(file("2026-12-12.json"), once);
  EXPECT_EQ(
      once,
      R"({"date":"2026-12-12","apps":{"a.exe":{"name":"A","secs":5}},"spans":[[1,6,"a.exe"]],"breaks":[]})");
  d.apps.clear();  // only breaks: no file
  // The new date gives a file name not yet on disk, so its absence shows that a day without apps
  // writes nothing.
  d.date = "2026-12-11";
  ASSERT_EQ(write_screentime_day(d), std::nullopt);
  EXPECT_FALSE(exists("2026-12-11.json"));
}

TEST(ScreenSummary, SoFarByTheTimeOfDay) {
  DaySummary summary{"2026-12-11", 9, {{36'000, 40'000}, {42'000, 50'000}}};
  // The first span counts whole, 4,000 s; the second is cut at 43,200 and adds 1,200. The total is
  // the stored 9, not a sum of the spans.
  EXPECT_EQ(dump_json(past_day_json(summary, 43'200)), R"({"date":"2026-12-11","total":9,"sofar":5200})");
  const DaySummary morning{"d", 0, {{28'800, 36'000}}};
  for (const auto& [t, sofar] :
       std::vector<std::pair<std::uint32_t, int>>{{32'400, 3600}, {25'200, 0}, {39'600, 7200}})
    EXPECT_EQ(past_day_json(morning, t)["sofar"], sofar) << t;
}

TEST_F(ScreenTimeTest, TodayAnswersTheCardAndReadsEarlierDaysOncePerDate) {
  put("2026-12-11.json",
      R"({"date":"2026-12-11","apps":{"a.exe":{"name":"A","secs":7200}},"spans":[[28800,36000,"a.exe"]]})");
  desk.now = at(kDay, 9, 0, 0);
  front(1);
  run(300);
  front(2);
  run(120);
  // The window's path can no longer be looked up, yet the card still gives it, because it was kept
  // when the window was charged.
  desk.paths.erase(2);
  const auto reads = screen_day_reads().load();
  const auto answer = screen.today();
  ASSERT_TRUE(answer);
  // Each of the 13 earlier days counts as a read, even the twelve that have no file.
  EXPECT_EQ(screen_day_reads().load() - reads, 13u);
  const Json& a = *answer;
  std::vector<std::string> keys;
  for (const auto& [k, v] : a.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"date", "now", "idle", "first", "breaks", "days", "fullscreen",
                                            "wake", "total", "apps", "spans"}));
  EXPECT_EQ(a["date"], "2026-12-12");
  EXPECT_EQ(a["now"], 32820);
  EXPECT_EQ(a["first"], 32400);
  EXPECT_EQ(a["total"], 420);
  EXPECT_EQ(a["wake"], 1234);
  EXPECT_EQ(a["days"].size(), 13u);
  // At 32820 s the span from 28800 has run 4,020 s.
  EXPECT_EQ(dump_json(a["days"][0]), R"({"date":"2026-12-11","total":7200,"sofar":4020})");
  EXPECT_EQ(dump_json(a["days"][12]), R"({"date":"2026-11-29","total":0,"sofar":0})");
  EXPECT_EQ(dump_json(a["apps"]),
            R"([{"exe":"code.exe","name":"Name of Code.exe","secs":300,"path":"C:\\Apps\\Code.exe"},)"
            R"({"exe":"mail.exe","name":"Name of mail.exe","secs":120,"path":"C:\\Apps\\mail.exe"}])");
  EXPECT_EQ(dump_json(a["spans"]), R"([[32400,32700,"code.exe"],[32700,32820,"mail.exe"]])");

  run(5);
  ASSERT_TRUE(screen.today());
  EXPECT_EQ(screen_day_reads().load() - reads, 13u);  // cached for the date
  desk.now = at(kNext, 0, 0, 5);
  run(5);
  ASSERT_TRUE(screen.today());
  EXPECT_EQ(screen_day_reads().load() - reads, 26u);  // a new date reads them again
}

TEST_F(ScreenTimeTest, SwitchedOffNothingIsSetUp) {
  desk.on = false;
  put("2026-10-01.json", "{}");  // would be pruned by a set-up
  EXPECT_EQ(screen.today().error(), "off");
  screen.tick(false);
  screen.charge(1);
  EXPECT_FALSE(screen.active());
  EXPECT_TRUE(exists("2026-10-01.json"));
  desk.on = true;
  // today sets up the day as a tick does, pruning included.
  ASSERT_TRUE(screen.today());  // set up from today's file
  EXPECT_TRUE(screen.active());
  EXPECT_FALSE(exists("2026-10-01.json"));
}

}  // namespace
}  // namespace velmoth::day
