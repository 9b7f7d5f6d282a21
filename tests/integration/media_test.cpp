// Media and sound in the real program on the default desk: the live feed records the playing
// track, which survives a kill and a new start, a damaged record is set aside, the feed follows
// a player that changes or hangs, and the volume pop-up hides Windows' flyout only while
// osd-before.txt records it, which the guard and the exit sequence give back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "../support/standin_fixture.hpp"
#include "helpers/program_rig.hpp"
#include "platform/standin/desk/remote_control.hpp"
#include "platform/standin/desk/scenario.hpp"
#include "platform/win_types.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using rig::wait_until;
using testing::HasSubstr;

constexpr std::string_view kMediaReady = "start: bar windows built";
const std::string kMediaExe = VELMOTH_EXE;

class MediaProgram : public test::StandinTest {
 protected:
  struct Run {
    platform::Process process;
    int pid = 0;
  };

  void SetUp() override {
    platform::desk::control::set_machine_dir(machine.host("machine"));
    platform::desk::control::reset(platform::desk::default_scenario());
    test::write_host(machine.velmoth(".migrated"), "");
  }
  void TearDown() override {
    for (const auto& p : rig::processes_with_environment(machine.host())) ::kill(p.pid, SIGKILL);
    wait_until([&] { return rig::processes_with_environment(machine.host()).empty(); }, 20s);
  }

  std::string log() const { return rig::read_text(machine.velmoth("velmoth.log")); }
  std::string data(const std::string& name) const { return machine.velmoth(name); }
  std::string file(const std::string& name) const { return rig::read_text(data(name)); }

  Run start() {
    const auto ready = count(log(), kMediaReady) + 1;
    auto started = platform::start_process({.program = platform::to_windows_path(kMediaExe)});
    EXPECT_TRUE(started) << started.error();
    if (!started) return {};
    Run run{std::move(*started), 0};
    run.pid = static_cast<int>(run.process.pid());
    EXPECT_TRUE(wait_until(
        [&] { return count(log(), kMediaReady) >= ready && rig::guard_of(kMediaExe, run.pid); }, 90s, 50ms))
        << log();
    return run;
  }
  void kill(Run& run) {
    ASSERT_EQ(::kill(run.pid, SIGKILL), 0);
    ASSERT_EQ(run.process.wait(30s), platform::WaitResult::Exited);
  }
  Json desk(const Json& request) const {
    auto answer = platform::desk::ask_remote_control(
        platform::desk::remote_control_socket(machine.host("machine")), request, 10s);
    if (!answer || !answer->value("ok", false)) return nullptr;
    return *answer;
  }
  static std::size_t count(const std::string& text, std::string_view needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
      ++n;
    return n;
  }
  bool stored_title(const std::string& title) const {
    return file("lasttrack.json").find("\"title\":\"" + title + "\"") != std::string::npos;
  }
};

TEST_F(MediaProgram, TheLastTrackSurvivesAKillAndFollowsThePlayer) {
  Run run = start();
  ASSERT_TRUE(wait_until([&] { return test::host_exists(data("lasttrack.img")); }, 30s)) << log();
  EXPECT_EQ(file("lasttrack.json"),
            R"({"title":"Evening Tide","artist":"The Lanterns","app":"Firefox","id":"firefox.exe"})");
  const std::string art = file("lasttrack.img");
  EXPECT_EQ(art, rig::read_text(machine.host("machine/media/cover.png")));
  kill(run);

  Run again = start();
  EXPECT_EQ(file("lasttrack.json"),
            R"({"title":"Evening Tide","artist":"The Lanterns","app":"Firefox","id":"firefox.exe"})");
  EXPECT_EQ(file("lasttrack.img"), art);

  // The new run's feed follows the player: a new title is stored within the settle time.
  ASSERT_TRUE(desk({{"action", "media_player"}, {"index", 0}, {"title", "Morning Swell"}}).is_object());
  EXPECT_TRUE(wait_until([&] { return stored_title("Morning Swell"); }, 10s)) << file("lasttrack.json");

  // A player that hangs holds nobody: the feed goes on and sees the next change.
  ASSERT_TRUE(
      desk({{"action", "media_player"}, {"index", 0}, {"hung", true}, {"title", "Stuck"}}).is_object());
  ASSERT_TRUE(
      desk({{"action", "media_player"}, {"index", 0}, {"hung", false}, {"title", "Noon"}}).is_object());
  EXPECT_TRUE(wait_until([&] { return stored_title("Noon"); }, 15s)) << file("lasttrack.json");
  kill(again);
}

TEST_F(MediaProgram, ADamagedLastTrackIsSetAsideAndTheTrackStoredAfresh) {
  test::write_host(data("lasttrack.json"), "{\"title\":");
  Run run = start();
  ASSERT_TRUE(wait_until([&] { return stored_title("Evening Tide"); }, 30s)) << log();
  EXPECT_EQ(file("lasttrack.json.bad"), "{\"title\":");
  EXPECT_THAT(log(), HasSubstr("lasttrack.json: damaged or unreadable, copy kept as .bad, started fresh"));
  kill(run);
}

TEST_F(MediaProgram, TheFlyoutIsHiddenWhileRecordedAndTheRecordIsGivenBack) {
  test::write_host(data("config.json"), R"({"volumeOsd": true})");
  for (const bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "killed" : "quit");
    Run run = start();
    const Json flyout = desk({{"action", "media_flyout"}});
    ASSERT_TRUE(flyout.is_object());
    const auto hwnd = flyout["hwnd"].get<std::int64_t>();
    // Another program moves the volume: the pop-up takes over from Windows' flyout. The pop-up's
    // thread may still be coming up, so the change is made again until it is seen.
    bool recorded = false;
    for (int i = 0; i < 20 && !recorded; ++i) {
      ASSERT_TRUE(desk({{"action", "media_volume"}, {"volume", 0.3 + 0.01 * i}}).is_object());
      recorded = wait_until([&] { return test::host_exists(data("osd-before.txt")); }, 1s);
    }
    ASSERT_TRUE(recorded) << log();
    EXPECT_THAT(file("osd-before.txt"), testing::StartsWith(std::to_string(hwnd) + " "));
    // The record is written first, the window changed right after it.
    const auto hidden = platform::kWS_EX_LAYERED | platform::kWS_EX_TRANSPARENT;
    EXPECT_TRUE(wait_until(
        [&] {
          const Json window = desk({{"action", "media_window"}, {"hwnd", hwnd}});
          return window.is_object() && (window["ex_style"].get<std::int64_t>() & hidden) == hidden;
        },
        10s));
    if (killed) {
      kill(run);  // the guard gives it back
    } else {
      auto quit =
          platform::start_process({.program = platform::to_windows_path(kMediaExe), .args = {"quit"}});
      ASSERT_TRUE(quit);
      EXPECT_EQ(quit->wait(60s), platform::WaitResult::Exited);
      EXPECT_EQ(run.process.wait(60s), platform::WaitResult::Exited);
    }
    EXPECT_TRUE(wait_until([&] { return !test::host_exists(data("osd-before.txt")); }, 30s));
    EXPECT_TRUE(wait_until([&] { return rig::processes_with_environment(machine.host()).empty(); }, 30s));
  }
}

}  // namespace
}  // namespace velmoth
