// The calendar's queries over ten links of 2,000 events each (half of them recurring, with
// excluded dates, in a zone the text defines itself), in a program whose zone is Berlin:
// cal_month for a 42-day grid (it runs on the main thread; target: median <= 100 ms) and
// cal_state for the same data, both after the pass has read the texts; and that reading of the
// ten texts, which the feed thread does when a pass brings new ones.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "core/data_folder.hpp"
#include "day/cal_commands.hpp"
#include "day/cal_feed.hpp"
#include "day/top_store.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"

namespace {

using velmoth::day::CalFeedOutlets;
using velmoth::day::IcsFetchError;

std::string link_text(int link) {
  std::string text =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTIMEZONE\r\nTZID:Custom Europe\r\nBEGIN:STANDARD\r\n"
      "TZOFFSETTO:+0100\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
      "TZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
  std::mt19937 random(static_cast<unsigned>(link));
  for (int i = 0; i < 2000; ++i) {
    const int day = 1 + static_cast<int>(random() % 28);
    const int month = 1 + static_cast<int>(random() % 12);
    const int hour = 7 + static_cast<int>(random() % 10);
    char start[32];
    std::snprintf(start, sizeof start, "2024%02d%02dT%02d0000", month, day, hour);
    text += "BEGIN:VEVENT\r\nUID:e" + std::to_string(link) + "-" + std::to_string(i) + "\r\nSUMMARY:Event " +
            std::to_string(i) + "\r\nDTSTART;TZID=Custom Europe:" + start + "\r\nDURATION:PT45M\r\n" +
            "LOCATION:Room " + std::to_string(i % 40) + "\r\nATTENDEE;CN=Ann Lee:mailto:ann@example.org\r\n" +
            "ATTENDEE:mailto:john.smith@example.org\r\n";
    if (i % 2 == 0) {
      static const char* const kRules[] = {"FREQ=WEEKLY;BYDAY=MO,WE", "FREQ=DAILY;INTERVAL=3",
                                           "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
                                           "FREQ=WEEKLY;COUNT=40"};
      text += std::string("RRULE:") + kRules[(i / 2) % 4] + "\r\n";
      std::snprintf(start, sizeof start, "2024%02d%02dT%02d0000", month, day, hour);
      text += "EXDATE;TZID=Custom Europe:20250106T090000," + std::string(start) + "\r\n";
    }
    text += "END:VEVENT\r\n";
  }
  return text + "END:VCALENDAR\r\n";
}

struct CalendarData {
  std::filesystem::path root;
  CalendarData() {
    root = std::filesystem::path("/tmp") / ("larkspan-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root / "machine");
    velmoth::platform::set_env("LARKSPAN_STANDIN", (root / "machine").string());
    velmoth::platform::set_env("APPDATA", root.string());
    velmoth::platform::set_env("TZ", "Europe/Berlin");
    velmoth::platform::init_environment();
    velmoth::forget_data_folder_choice();
    velmoth::day::TopPrefs prefs;
    for (int i = 0; i < 10; ++i) prefs.ics.push_back("https://cal.test/" + std::to_string(i) + ".ics");
    (void)velmoth::day::save_top_prefs(prefs);
    CalFeedOutlets out;
    out.fetch = [](const std::string& link) -> std::expected<std::string, IcsFetchError> {
      return link_text(link[17] - '0');
    };
    velmoth::day::calendar_pass(out);
  }
  ~CalendarData() { std::filesystem::remove_all(root); }
};

// The program's zone, as the commands take it.
const velmoth::day::Zone& berlin() {
  static const auto zone = [] {
    velmoth::platform::set_env("TZ", "Europe/Berlin");
    return velmoth::day::system_zone();
  }();
  return zone;
}

// The month grid of March 2025 (6 weeks from Monday 24 February).
void BM_CalMonth42Days(benchmark::State& state) {
  CalendarData data;
  const std::int64_t from = 1740351600;  // 2025-02-24T00:00 Berlin
  for (auto _ : state) {
    auto answer = velmoth::day::cal_month_answer(from, from + 42 * 86400, berlin(), 1);
    state.counters["events"] = static_cast<double>(answer["events"].size());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_CalMonth42Days)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_CalState(benchmark::State& state) {
  CalendarData data;
  for (auto _ : state) {
    auto answer = velmoth::day::cal_state_answer(1741600800, berlin());  // 2025-03-10T10:00Z
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_CalState)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReadTenLinks(benchmark::State& state) {
  std::vector<std::string> texts;
  for (int i = 0; i < 10; ++i) texts.push_back(link_text(i));
  for (auto _ : state)
    for (const auto& text : texts) {
      velmoth::day::IcsReading reading(text, berlin());
      benchmark::DoNotOptimize(&reading);
    }
}
BENCHMARK(BM_ReadTenLinks)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
