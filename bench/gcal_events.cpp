// The Google side of a calendar pass: one events reply of 2,500 events read into calendar
// event records and stored in the Google state (target: median <= 20 ms), and
// gcal_events_in_range over those events for a 62-day month view.
#include <benchmark/benchmark.h>

#include <random>

#include "day/cal_commands.hpp"
#include "day/cal_feed.hpp"
#include "day/gcal_google.hpp"

namespace {

constexpr std::int64_t kBase = 1'796'000'000;  // a Monday in December 2026, 00:00 UTC or so

// Splits seconds since 1970 into whole days and the rest of the day. For kBase that is day 20787
// with 3200 seconds left, which prints as 00:53:20. The instant must not be negative, since the
// remainder would then be negative too.
std::string iso(std::int64_t instant) {
  const auto d = velmoth::day::civil_from_days(instant / 86400);
  const std::int64_t s = instant % 86400;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", d.year, d.month, d.day,
                static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  return text;
}

// Built on the first call and kept for the whole run, so both benchmarks read the same text and a
// later call costs nothing.
const std::string& reply_text() {
  static const std::string text = [] {
    // The fixed seed gives the same events in every run, so timings can be compared.
    std::mt19937 random(7);
    std::string out = R"({"kind":"calendar#events","summary":"ana@example.test","items":[)";
    for (int i = 0; i < 2500; ++i) {
      // Starts fall anywhere within 62 days of kBase and in no order, which leaves the sort real
      // work to do. Each event ends 2700 seconds, or 45 minutes, after its start.
      const std::int64_t start = kBase + static_cast<std::int64_t>(random() % (62 * 86400));
      if (i > 0) out += ',';
      out +=
          R"({"kind":"calendar#event","id":"e)" + std::to_string(i) + R"(","status":"confirmed",)" +
          R"("htmlLink":"https://www.google.com/calendar/event?eid=e)" + std::to_string(i) + R"(",)" +
          R"("summary":"Meeting )" + std::to_string(i) + R"(","location":"Room )" + std::to_string(i % 40) +
          R"(","start":{"dateTime":")" + iso(start) + R"("},"end":{"dateTime":")" + iso(start + 2700) +
          R"("},"hangoutLink":"https://meet.google.com/abc-defg-hij","organizer":{"email":"ana@example.test","self":true},)" +
          R"("attendees":[{"email":"ana@example.test","self":true,"responseStatus":"accepted"},)" +
          R"({"email":"john.smith@example.org","responseStatus":"accepted"},)" +
          R"({"email":"ann@example.org","displayName":"Ann Lee","responseStatus":"tentative"},)" +
          R"({"email":"room-1@resource.example.org","resource":true,"responseStatus":"accepted"}]})";
    }
    return out + "]}";
  }();
  return text;
}

void BM_ReadAndStoreEventsReply(benchmark::State& state) {
  const std::string& text = reply_text();
  const auto zone = velmoth::day::Zone::utc();
  for (auto _ : state) {
    auto events =
        *velmoth::day::read_events_reply(text, 16u << 20, zone, "ana@example.test", "g0", "#9fe1e7");
    velmoth::day::sort_by_start(events);
    // The lock is taken only once reading and sorting are done, and is released at the end of each
    // iteration. The move also drops the events stored by the iteration before, so freeing them is
    // part of the measured time.
    auto access = velmoth::day::lock_gcal_state();
    access.state.events = std::move(events);
    benchmark::DoNotOptimize(access.state.events.data());
  }
  state.counters["events"] = static_cast<double>(velmoth::day::lock_gcal_state().state.events.size());
  state.counters["reply_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadAndStoreEventsReply)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_GcalEventsInRange(benchmark::State& state) {
  {
    // Fills the state itself, so this benchmark does not depend on the other having run. The block
    // frees the parsed page before timing starts.
    const auto page = velmoth::parse_json(reply_text());
    auto events =
        velmoth::day::read_events_page(*page, velmoth::day::Zone::utc(), "ana@example.test", "g0", "#9fe1e7");
    velmoth::day::lock_gcal_state().state.events = std::move(events);
  }
  std::size_t found = 0;
  for (auto _ : state) {
    auto access = velmoth::day::lock_gcal_state();
    // Asks for 42 days, six full weeks, out of the 62 that the starts are spread over, so roughly
    // 1,700 of the 2,500 events start inside the range.
    const auto in_range = velmoth::day::gcal_events_in_range(access.state, kBase, kBase + 42 * 86400);
    found = in_range.size();
    benchmark::DoNotOptimize(in_range.data());
  }
  state.counters["in_range"] = static_cast<double>(found);
}
// Nine repetitions are reported only as aggregates, the median among them.
BENCHMARK(BM_GcalEventsInRange)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
