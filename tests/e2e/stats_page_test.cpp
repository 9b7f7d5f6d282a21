// The statistics and downloads from real vask pages: two vask windows of a running application
// (Chromium through the web-view host) watch the system figures, the main one the Downloads
// folder, and receive `sysstat`, `download-done` and `download-progress` as a page does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/standin_fixture.hpp"
#include "app/builder.hpp"
#include "e2e/page_app.hpp"
#include "media/download_progress.hpp"
#include "media/downloads.hpp"
#include "media/sysstat.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "signal/signal_request.hpp"

namespace velmoth {
namespace {

// Finds the line of /proc/meminfo whose first word is exactly `key` plus a colon, so `key` is
// passed without one, and turns its kB figure into bytes: "MemTotal: 16384 kB" gives 16384 * 1024
// = 16777216. A missing key or a file that does not open gives 0.
std::uint64_t meminfo_bytes(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string k;
    std::uint64_t kb = 0;
    if (f >> k >> kb && k == key + ":") return kb * 1024;
  }
  return 0;
}

class StatsPageTest : public test::StandinTest {
 protected:
  std::atomic<bool> locked{false};
  // The callback reads `locked` through `this`, so `locked` is declared above it and outlives
  // `stats`; it stays false in these tests.
  Sysstat stats{SysstatNeighbours{{}, {}, [this] { return locked.load(); }, {}}};
  Downloads downloads;
  DownloadProgress progress{downloads};
  std::string folder = machine.host("profile/Downloads");

  void SetUp() override {
    std::filesystem::create_directories(folder);
    // The profile is set before the environment is initialised and the pages start, so that its
    // Downloads folder is the `folder` the tests write to.
    platform::set_env("USERPROFILE", machine.host("profile"));
    platform::init_environment();
    CommandHandlers h;
    install_sysstat_commands(h, stats);
    install_downloads_commands(h, downloads);
    install_download_progress_commands(h, progress);
    // The handler table is moved into the application here, so every install call has to come
    // before this. Both windows load the same page and differ only by label.
    auto started = e2e::PageApp::start(
        machine, {.commands = std::move(h), .labels = {"top", "top-1"}, .path = "/top.html"});
    ASSERT_TRUE(started) << started.error();
    pages = std::move(*started);
    app = pages->app;
  }
  // The watchers stop while the application they report to still exists; only then are the pages
  // released. This also runs when SetUp failed, where `pages` is still null and the reset does
  // nothing.
  void TearDown() override {
    stats.stop();
    downloads.stop();
    pages.reset();
  }

  using Seen = e2e::PageApp::Seen;
  bool wait_for(const std::function<bool()>& done) { return pages->wait_for(done); }
  std::size_t count(const std::string& kind) const { return pages->of_kind(kind).size(); }
  std::vector<Seen> events(const std::string& name) const { return pages->events(name); }
  std::optional<Json> reply(int id) const { return pages->answer_of(id); }
  void call_from(const std::string& label, int id, const std::string& cmd, const Json& args) {
    pages->call_from(label, id, cmd, args);
  }

  std::unique_ptr<e2e::PageApp> pages;
  AppHandle app;
};

TEST_F(StatsPageTest, VaskPagesGetTheMachinesFiguresUntilTheLastLeaves) {
  call_from("top", 1, "sysstat_watch", {{"mode", 1}});
  ASSERT_TRUE(wait_for([&] { return reply(1).has_value(); }));
  EXPECT_EQ((*reply(1))["payload"], Json(nullptr));
  // One reading arrives as two events, one for each window, so the test waits for two before it
  // compares their labels.
  ASSERT_TRUE(wait_for([&] { return events("sysstat").size() >= 2; }));
  const auto first = events("sysstat");
  // Both vask windows get it, though only `top` watches.
  EXPECT_NE(first[0].label, first[1].label);
  const Json& s = first[0].args["payload"];
  const std::uint64_t total = meminfo_bytes("MemTotal");
  // The payload carries the total rounded to tenths of a GiB, so the raw figure goes through the
  // same rounding before the exact comparison.
  EXPECT_EQ(s["memTotal"].get<std::uint64_t>(), round_tenth_gib(total));
  const double used_pct =
      100.0 * static_cast<double>(total - meminfo_bytes("MemAvailable")) / static_cast<double>(total);
  // Memory use moves between the program's reading and this one, hence the margin of 5 points: 25%
  // computed here accepts 20 to 30.
  EXPECT_NEAR(s["memPct"].get<double>(), used_pct, 5.0);
  EXPECT_LE(s["cpu"].get<int>(), 100);
  EXPECT_EQ(s["disks"][0]["path"], "C:");

  call_from("top", 2, "sysstat_watch", {{"mode", 0}});
  ASSERT_TRUE(wait_for([&] { return reply(2).has_value(); }));
  // The last payload sent, or null when the woken thread already ended and dropped it.
  const Json last = (*reply(2))["payload"];
  EXPECT_TRUE(last == s || last.is_null()) << last;
  // The old thread must be gone before the next watch; otherwise that watch could still meet its
  // last payload, and the null expected below would depend on timing.
  ASSERT_TRUE(stats.await_no_thread(std::chrono::seconds(10)));
  call_from("top-1", 3, "sysstat_watch", {{"mode", 2}});
  ASSERT_TRUE(wait_for([&] { return reply(3).has_value(); }));
  EXPECT_EQ((*reply(3))["payload"], Json(nullptr)) << "a new thread starts from nothing";
}

TEST_F(StatsPageTest, AFileLandingInDownloadsIsAnnouncedToTheMainVask) {
  call_from("top", 1, "watch_downloads", Json::object());
  ASSERT_TRUE(wait_for([&] { return reply(1).has_value(); }));
  // The folder watch has to be open before the file appears, or its landing could go unseen.
  ASSERT_TRUE(downloads.await_opened(1, std::chrono::seconds(10)));
  // The temporary stream closes at the end of this statement, so all 2 MiB are written before the
  // rename gives the file its final name.
  std::ofstream(folder + "/setup.exe.crdownload") << std::string(2 << 20, 'x');
  std::filesystem::rename(folder + "/setup.exe.crdownload", folder + "/setup.exe");
  ASSERT_TRUE(wait_for([&] { return !events("download-done").empty(); }));
  const auto done = events("download-done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].label, "top");
  EXPECT_EQ(done[0].args["payload"]["name"], "setup.exe");
  EXPECT_EQ(done[0].args["payload"]["runnable"], true);
  EXPECT_EQ(done[0].args["payload"]["count"], 1);
}

TEST_F(StatsPageTest, BrowserReportsShowAsProgressAndGetTheVasksChoicesBack) {
  // The pause is asked for before the browser has reported download 7, so it has to be kept until
  // the first report collects it.
  call_from("top", 1, "download_control", {{"src", 100}, {"id", 7}, {"op", "pause"}});
  ASSERT_TRUE(wait_for([&] { return reply(1).has_value(); }));
  // Plays the browser: the report passes through JSON text, gets the source number 100 that
  // `download_control` used, and the return value is the list of choices waiting for that browser.
  auto report = [&](const Json& r) {
    DlEvent event = *read_dl_event(Json::parse(r.dump()));
    event.src = 100;
    return progress.dl_event(&app->services().events, event);
  };
  EXPECT_EQ(report({{"ev", "start"}, {"id", 7}, {"name", "big.iso"}}).dump(), R"([{"id":7,"op":"pause"}])");
  // The pause was handed over with the start report, so this one gets an empty list: a choice is
  // delivered once.
  EXPECT_EQ(
      report({{"ev", "progress"}, {"items", {{{"id", 7}, {"got", 5}, {"total", 10}, {"paused", true}}}}}),
      Json::array());
  report({{"ev", "end"}, {"id", 7}, {"ok", false}, {"failed", true}});
  ASSERT_TRUE(wait_for([&] { return events("download-progress").size() >= 3; }));
  const auto got = events("download-progress");
  ASSERT_EQ(got.size(), 3u);
  for (const auto& e : got) EXPECT_EQ(e.label, "top");
  EXPECT_EQ(got[0].args["payload"]["ev"], "start");
  EXPECT_EQ(got[1].args["payload"]["items"][0]["paused"], true);
  // Compared as text, so key order counts too. The false `ok` of the report is absent from the
  // payload, while `failed` and the source number are there.
  EXPECT_EQ(got[2].args["payload"].dump(), R"({"src":100,"ev":"end","id":7,"failed":true})");
}

}  // namespace
}  // namespace velmoth
