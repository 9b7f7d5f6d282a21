// Do Not Disturb across the program's life, with the real program: a marker left by a run that
// was killed while it held Do Not Disturb is taken up at the next start (given back, or held on
// while the quiet mode is still on and given back at the quit), and a change the user made in
// between is respected.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include "../support/standin_fixture.hpp"
#include "helpers/program_rig.hpp"
#include "platform/process.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/desk/notification_control.hpp"
#include "platform/standin/desk/scenario.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using rig::wait_until;

// Plants a Do Not Disturb mode and a marker file as a killed run would have left them, starts the
// real program, and judges its decision by the log, the mode and the marker. Both have to be in
// place before start_program(), because the decision is taken during startup. Each test first
// waits for the log line and only then reads the mode and the marker, since those change while the
// program is running.
const std::string kTrayExe = VELMOTH_EXE;
// Names the priority profile, which the tests pair with mode 1: with that mode the setting counts
// as still the program's own, with mode 2 as changed by the user. The build is the same number
// that SetUp puts into LARKSPAN_BUILD.
constexpr const char* kMarker = R"({"profile":"priority","at":1700000000,"build":26300})";

class TrayDnd : public test::StandinTest {
 protected:
  void SetUp() override {
    platform::desk::control::set_machine_dir(machine.host("machine"));
    platform::desk::control::reset(platform::desk::default_scenario());
    test::write_host(machine.velmoth(".migrated"), "");
    ::setenv("LARKSPAN_BUILD", "26300", 1);
  }
  // The variable belongs to the whole test process and is inherited by the programs it starts, so
  // it is removed before other tests run.
  void TearDown() override {
    ::unsetenv("LARKSPAN_BUILD");
    for (const auto& p : rig::processes_with_environment(machine.host())) ::kill(p.pid, SIGKILL);
    wait_until([&] { return rig::processes_with_environment(machine.host()).empty(); }, 20s);
  }
  std::string log() const { return rig::read_text(machine.velmoth("velmoth.log")); }
  // Reads the whole log again on each call, which lets wait_until poll it while the program is
  // still writing.
  bool logged(const std::string& line) const { return log().find(line) != std::string::npos; }
  bool marker() const { return std::filesystem::exists(machine.velmoth("dnd-held.json")); }

  // Returns as soon as the process exists, without waiting for it to be ready; the caller waits
  // for the log line it needs.
  platform::Process start_program() {
    auto started = platform::start_process({.program = platform::to_windows_path(kTrayExe)});
    EXPECT_TRUE(started) << started.error();
    return std::move(*started);
  }
  // Runs the executable a second time with the argument quit, then waits for that client and after
  // it for the program itself. Only once the program has exited can a test check what the shutdown
  // did. A failed ASSERT leaves this helper, not the calling test.
  void quit(platform::Process& program) {
    auto quit = platform::start_process({.program = platform::to_windows_path(kTrayExe), .args = {"quit"}});
    ASSERT_TRUE(quit) << quit.error();
    EXPECT_EQ(quit->wait(60s), platform::WaitResult::Exited);
    ASSERT_EQ(program.wait(60s), platform::WaitResult::Exited);
  }
};

TEST_F(TrayDnd, AMarkerLeftByAKilledRunGivesDoNotDisturbBackAtTheNextStart) {
  platform::desk::control::user_sets_notification_mode(1);
  test::write_host(machine.velmoth("dnd-held.json"), kMarker);
  auto program = start_program();
  EXPECT_TRUE(wait_until(
      [&] {
        return logged("dnd: left-over marker: restored (Do Not Disturb restored after the last run ended)");
      },
      60s, 100ms))
      << log();
  EXPECT_EQ(platform::desk::control::notification_mode(), 0u);
  EXPECT_FALSE(marker());
  quit(program);
}

TEST_F(TrayDnd, TheUsersChangeInBetweenIsKept) {
  // Mode 2 does not fit the priority profile in the marker, so the program removes the marker and
  // leaves the mode alone.
  platform::desk::control::user_sets_notification_mode(2);
  test::write_host(machine.velmoth("dnd-held.json"), kMarker);
  auto program = start_program();
  EXPECT_TRUE(wait_until(
      [&] {
        return logged(
            "dnd: left-over marker: user-changed (Do Not Disturb no longer as set, marker removed)");
      },
      60s, 100ms))
      << log();
  EXPECT_EQ(platform::desk::control::notification_mode(), 2u) << "alarms, as the user left it";
  EXPECT_FALSE(marker());
  quit(program);
}

TEST_F(TrayDnd, WhileQuietIsStillOnTheHoldGoesOnUntilTheQuit) {
  platform::desk::control::user_sets_notification_mode(1);
  test::write_host(machine.velmoth("dnd-held.json"), kMarker);
  // With focus on, the quiet mode is active from the start, so the same mode and marker as in the
  // first test lead to holding on instead of restoring.
  test::write_host(machine.velmoth("config.json"), R"({"focus":true})");
  auto program = start_program();
  EXPECT_TRUE(wait_until(
      [&] { return logged("dnd: left-over marker: set (Quiet is on, still holding Do Not Disturb)"); }, 60s,
      100ms))
      << log();
  EXPECT_EQ(platform::desk::control::notification_mode(), 1u);
  // The marker has to stay for as long as the mode is held; it goes away together with the mode at
  // the quit.
  EXPECT_TRUE(marker());
  quit(program);
  EXPECT_EQ(platform::desk::control::notification_mode(), 0u) << "given back at the quit";
  EXPECT_FALSE(marker());
}

}  // namespace
}  // namespace velmoth
