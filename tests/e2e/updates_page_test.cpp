// Updates and diagnostics in the running program: a signed update from a local HTTPS feed runs
// checking, downloading and ready and reaches the vask's line; a stalled main thread leaves a
// hang.log record; a panic in a named thread leaves its crash line; a clashing tool installed
// and another running are listed. The program starts once for all of these.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/base64.hpp"
#include "e2e/running_program.hpp"
#include "maint/release_check.hpp"
#include "platform/standin/http_control.hpp"
#include "platform/standin/registry_control.hpp"
#include "support/https_server.hpp"
#include "support/minisign_tool.hpp"

namespace velmoth {
namespace {

using e2e::kWait;
using e2e::within;
using test::read_host;

// The installer records its arguments in a file beside the test's machine folder.
std::string installer_record() {
  return "/tmp/larkspan-e2e-installer-" + std::to_string(::getpid()) + ".txt";
}
std::string installer() { return "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + installer_record() + "'\n"; }

class UpdatesPageTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    ca = std::make_unique<test::TestCa>();
    server = std::make_unique<test::HttpsServer>(*ca, std::vector<std::string>{"updates.larkspan.invalid"});
    Json feed = Json::object();
    feed["version"] = "0.2.0";
    feed["platforms"]["windows-x86_64"]["url"] = "https://updates.larkspan.invalid/setup.exe";
    feed["platforms"]["windows-x86_64"]["signature"] = base64_encode(test::minisign_sign(installer()));
    feed["release_sig"] = base64_encode(test::minisign_sign(release_text("0.2.0", sha256_hex(installer()))));
    server->on("/updates/latest.json", 200, feed.dump());
    server->on("/setup.exe", 200, installer());
    e2e::RunningProgram::Options options;
    options.test_commands = true;
    options.prepare = [](test::FreshMachine&) {
      platform::standin::route_host("updates.larkspan.invalid", server->port());
      platform::standin::trust_certificates(ca->pem());
      (void)platform::standin::registry_seed(
          {{"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\StartAllBack",
            nlohmann::ordered_json::object()}});
    };
    run = std::make_unique<e2e::RunningProgram>(options);
    dock = run->attach("https://velmoth.localhost/index.html", "", {e2e::kEventRecorder});
  }
  static void TearDownTestSuite() {
    dock.reset();
    run.reset();
    server.reset();
    ca.reset();
  }
  void SetUp() override { ASSERT_TRUE(run->alive() && dock) << run->failure; }

  static std::unique_ptr<test::TestCa> ca;
  static std::unique_ptr<test::HttpsServer> server;
  static std::unique_ptr<e2e::RunningProgram> run;
  static std::unique_ptr<e2e::DevTools> dock;
};
std::unique_ptr<test::TestCa> UpdatesPageTest::ca;
std::unique_ptr<test::HttpsServer> UpdatesPageTest::server;
std::unique_ptr<e2e::RunningProgram> UpdatesPageTest::run;
std::unique_ptr<e2e::DevTools> UpdatesPageTest::dock;

TEST_F(UpdatesPageTest, ASignedUpdateBecomesReadyAndTheVaskSaysSo) {
  const Json answer = e2e::call(*dock, "update_check");
  ASSERT_EQ(answer.value("ok", Json()), Json(true)) << answer;
  EXPECT_EQ(answer["payload"]["status"], "ready") << answer;
  EXPECT_EQ(answer["payload"]["newVersion"], "0.2.0");
  ASSERT_TRUE(within([] { return !e2e::events(*dock, "update-ready").empty(); }));
  EXPECT_EQ(e2e::events(*dock, "update-ready").front()["payload"], "0.2.0");
  std::vector<std::string> statuses;
  for (const auto& e : e2e::events(*dock, "update-state")) {
    const std::string s = e["payload"].value("status", "");
    if (statuses.empty() || statuses.back() != s) statuses.push_back(s);
  }
  // The daily thread may have found it first; then the state was ready at once.
  if (statuses != std::vector<std::string>{"ready"}) {
    EXPECT_EQ(statuses, (std::vector<std::string>{"checking", "downloading", "ready"}));
  }
  EXPECT_NE(run->log().find("update: 0.2.0 downloaded, installs on quit"), std::string::npos);
  EXPECT_EQ(run->picture("update-ready.png").value("ok", Json()), Json(true));
}

TEST_F(UpdatesPageTest, AStalledMainThreadLeavesOneHangRecord) {
  (void)run->desk({{"action", "idle"}, {"ms", 0}});
  const std::string hang_log = run->machine.velmoth("hang.log");
  // A stall of 12 s always covers a heartbeat for 5 s once the watchdog steps every 5 s (the
  // user is active); a step of 30 s begun before the user came back can miss the first.
  for (int i = 0; i < 4 && read_host(hang_log).empty(); ++i) {
    const Json stalled = e2e::call(*dock, "test_stall", {{"ms", 12000}});
    ASSERT_EQ(stalled.value("ok", Json()), Json(true)) << stalled;
    // A record comes at most a 5 s step and a poll after the stall's heartbeat.
    (void)rig::wait_until([&] { return !read_host(hang_log).empty(); }, std::chrono::seconds(12),
                          std::chrono::milliseconds(100));
  }
  const std::string record = read_host(hang_log);
  ASSERT_FALSE(record.empty());
  EXPECT_NE(record.find(" main thread silent "), std::string::npos) << record;
  const auto events_end = record.find("\nthreads:\n");
  ASSERT_NE(events_end, std::string::npos) << record;
  EXPECT_TRUE(record.substr(0, events_end).ends_with(" test_stall")) << record;
  EXPECT_NE(record.find(" velmoth-hang-watch\n"), std::string::npos) << record;
  // The notice follows the record (and its log line).
  EXPECT_TRUE(within([&] {
    return read_host(run->machine.velmoth("notice.json")).find("\"hang\"") != std::string::npos;
  })) << read_host(run->machine.velmoth("notice.json"));
}

TEST_F(UpdatesPageTest, ALongStallShowsWindowsTaskbarUntilTheMainThreadAnswers) {
  (void)run->desk({{"action", "idle"}, {"ms", 0}});
  const auto shown = [] { return run->desk({{"action", "taskbar"}}).value("shown", false); };
  for (const bool lock : {false, true}) {
    ASSERT_TRUE(within([&] { return !shown(); })) << "the program hides the taskbar";
    std::thread stall([lock] {
      (void)e2e::call(*dock, "test_stall", {{"ms", 36000}, {"taskbar_lock", lock}});
    });
    const bool came = rig::wait_until(shown, std::chrono::seconds(40), std::chrono::milliseconds(200));
    stall.join();
    EXPECT_TRUE(came) << (lock ? "with the taskbar lock held" : "");
    EXPECT_TRUE(within([&] { return !shown(); })) << "hidden again once the main thread answered";
  }
  EXPECT_NE(run->log().find("hang: main thread silent 30 s, Windows' taskbar shown until it answers"),
            std::string::npos);
}

TEST_F(UpdatesPageTest, APanicInANamedThreadWritesTheCrashLine) {
  const Json answer = e2e::call(*dock, "test_panic", {{"thread", "velmoth-e2e-panic"}});
  ASSERT_EQ(answer.value("ok", Json()), Json(true)) << answer;
  ASSERT_TRUE(within([&] { return !read_host(run->machine.velmoth("crash.log")).empty(); }));
  const std::string line = read_host(run->machine.velmoth("crash.log"));
  EXPECT_NE(line.find(" panic thread=velmoth-e2e-panic at app_run.cpp:"), std::string::npos) << line;
  EXPECT_TRUE(line.ends_with(": test panic\n")) << line;
}

TEST_F(UpdatesPageTest, ClashingToolsInstalledAndRunning) {
  ASSERT_EQ(
      run->desk({{"action", "open"}, {"exe", "Windhawk.exe"}, {"title", "Windhawk"}}).value("ok", Json()),
      Json(true));
  const Json answer = e2e::call(*dock, "shell_clashes");
  ASSERT_EQ(answer.value("ok", Json()), Json(true)) << answer;
  EXPECT_EQ(answer["payload"].dump(),
            R"([{"name":"Windhawk","running":true},{"name":"StartAllBack","running":false}])");
  // The About tab with the updater's, the tools' and the problem log's rows, for a look.
  const Json opened = e2e::call(*dock, "open_settings", {{"tab", "about"}});
  ASSERT_EQ(opened.value("ok", Json()), Json(true)) << opened;
  e2e::DevTools settings(e2e::kSettingsRigPort);
  ASSERT_TRUE(settings.attach("https://velmoth.localhost/settings.html#about"));
  const auto text = [&] {
    return settings.evaluate("document.body ? document.body.innerText : ''")
        .value_or(Json(""))
        .get<std::string>();
  };
  // Each row comes with its own read: wait for the last of them, then check what they say.
  ASSERT_TRUE(within([&] {
    const std::string now = text();
    return now.find("Other taskbar tools") != std::string::npos && now.find("Updates") != std::string::npos &&
           now.find("Problem log") != std::string::npos;
  })) << text();
  const std::string about = text();
  EXPECT_NE(about.find("Windhawk (running), StartAllBack (installed). They clash with Larkspan: use one."),
            std::string::npos)
      << about;
  EXPECT_NE(about.find("Version 0.2.0 is ready. It installs when Larkspan quits."), std::string::npos)
      << about;
  EXPECT_NE(about.find("Problem log"), std::string::npos) << about;
  EXPECT_EQ(run->picture("about-updates.png").value("ok", Json()), Json(true));
}

// Last: quitting starts the ready update's installer once, with exactly /P /UPDATE.
TEST_F(UpdatesPageTest, QuittingRunsTheInstallerOnce) {
  auto quit = platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE), .args = {"quit"}});
  ASSERT_TRUE(quit);
  ASSERT_EQ(run->program->wait(std::chrono::seconds(30)), platform::WaitResult::Exited);
  ASSERT_TRUE(within([] { return !read_host(installer_record()).empty(); }));
  EXPECT_EQ(read_host(installer_record()), "/P|/UPDATE|");
  EXPECT_EQ(read_host(run->machine.velmoth("update-attempt")), "0.2.0");
  std::filesystem::remove(installer_record());
}

}  // namespace
}  // namespace velmoth
