// The bars of the real program on the default desk, seen from outside through the desk's
// control endpoint (as build/desk sees it): the dock stands at the bottom edge and the vask at
// the top, each on the strip it reserved as an app bar; Explorer's taskbar is hidden with
// auto-hide and its state before is kept in taskbar-before.txt; a quit gives it back, and so
// does the guard when the program is killed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "../support/standin_fixture.hpp"
#include "bar/taskbar.hpp"
#include "helpers/program_rig.hpp"
#include "platform/standin/desk/remote_control.hpp"
#include "platform/standin/desk/scenario.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using rig::Taskbar;
using rig::wait_until;

const std::string kExe = VELMOTH_EXE;

// On the default desk (one 1920 x 1080 monitor): the empty dock's window is 640 x 560 with a
// strip of 70 (its row of 56, plus 14), the closed vask's 840 x 480 with a strip of 38 (the
// capsule's 32 and its gap of 6).
constexpr platform::Rect kDockWindow{640, 520, 1280, 1080};
constexpr platform::Rect kVaskWindow{540, 0, 1380, 480};
constexpr platform::Rect kDockStrip{0, 1010, 1920, 1080};
constexpr platform::Rect kVaskStrip{0, 0, 1920, 38};

platform::Rect rect_of(const Json& r) {
  if (!r.is_object()) return {};
  const int x = r.value("x", 0), y = r.value("y", 0);
  return {x, y, x + r.value("w", 0), y + r.value("h", 0)};
}

std::string text_of(const platform::Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

class BarsOnTheDesk : public test::StandinTest {
 protected:
  void SetUp() override {
    platform::desk::control::set_machine_dir(machine.host("machine"));
    platform::desk::control::reset(platform::desk::default_scenario());
    test::write_host(machine.velmoth(".migrated"), "");  // an earlier run: bars, not the first run's setup
  }
  void TearDown() override {
    for (const auto& p : rig::processes_with_environment(machine.host())) ::kill(p.pid, SIGKILL);
    wait_until([&] { return rig::processes_with_environment(machine.host()).empty(); }, 20s);
  }

  std::string log() const { return rig::read_text(machine.velmoth("velmoth.log")); }
  std::filesystem::path restore_file() const { return machine.velmoth("taskbar-before.txt"); }

  // One answer of the running program's desk; null when it does not answer.
  Json desk(const Json& request) const {
    auto answer = platform::desk::ask_remote_control(
        platform::desk::remote_control_socket(machine.host("machine")), request, 10s);
    if (!answer || !answer->value("ok", false)) return nullptr;
    return *answer;
  }

  // Where the program `pid` shows its window titled `title` (empty when it is not shown).
  platform::Rect shown_window(int pid, const std::string& title) const {
    const Json answer = desk({{"action", "windows"}});
    if (!answer.is_object()) return {};
    for (const auto& w : answer.value("windows", Json::array()))
      if (w.value("pid", 0) == pid && w.value("title", "") == title && w.value("visible", false))
        return rect_of(w.value("rect", Json()));
    return {};
  }
  // The strip the program's window titled `title` reserved at `edge`.
  platform::Rect app_bar(int pid, const std::string& title, const std::string& edge) const {
    const Json answer = desk({{"action", "appbars"}});
    if (!answer.is_object()) return {};
    for (const auto& b : answer.value("appbars", Json::array()))
      if (b.value("pid", 0) == pid && b.value("title", "") == title && b.value("placed", false) &&
          b["edge"] == edge)
        return rect_of(b.value("rect", Json()));
    return {};
  }
  bool taskbar_hidden_with_autohide() const {
    const Json t = desk({{"action", "taskbar"}});
    return t.is_object() && !t.value("shown", true) && t.value("autohide", false);
  }

  platform::Process start_program() {
    auto started = platform::start_process({.program = platform::to_windows_path(kExe)});
    EXPECT_TRUE(started) << started.error();
    return std::move(*started);
  }
};

TEST_F(BarsOnTheDesk, StandAtTheirEdgesOnTheirStripsWhileTheTaskbarIsHidden) {
  const std::uint32_t before = Taskbar::state();
  auto program = start_program();
  const int pid = static_cast<int>(program.pid());

  EXPECT_TRUE(wait_until(
      [&] {
        return shown_window(pid, "Velmoth") == kDockWindow && shown_window(pid, "Velmoth top") == kVaskWindow;
      },
      90s, 100ms))
      << "dock " << text_of(shown_window(pid, "Velmoth")) << ", vask "
      << text_of(shown_window(pid, "Velmoth top")) << "\n"
      << log();
  EXPECT_TRUE(wait_until([&] { return taskbar_hidden_with_autohide(); }, 30s, 100ms))
      << dump_json(desk({{"action", "taskbar"}}));
  EXPECT_TRUE(app_bar(pid, "Velmoth", "bottom") == kDockStrip) << dump_json(desk({{"action", "appbars"}}));
  EXPECT_TRUE(app_bar(pid, "Velmoth top", "top") == kVaskStrip) << dump_json(desk({{"action", "appbars"}}));
  ASSERT_TRUE(std::filesystem::exists(restore_file()));
  EXPECT_EQ(parse_taskbar_before(rig::read_text(restore_file())), before);

  // A quit gives the taskbar back as it was.
  auto quit = platform::start_process({.program = platform::to_windows_path(kExe), .args = {"quit"}});
  ASSERT_TRUE(quit) << quit.error();
  EXPECT_EQ(quit->wait(60s), platform::WaitResult::Exited);
  ASSERT_EQ(program.wait(60s), platform::WaitResult::Exited);
  EXPECT_EQ(program.exit_code(), 0u);
  EXPECT_FALSE(std::filesystem::exists(restore_file()));
  EXPECT_TRUE(wait_until([&] { return Taskbar::shown(); }, 10s));
  EXPECT_EQ(Taskbar::state(), before);
  EXPECT_THAT(log(), testing::Not(testing::HasSubstr("window failed")));
}

TEST_F(BarsOnTheDesk, KillingTheProgramGivesTheHiddenTaskbarBackThroughTheGuard) {
  const std::uint32_t before = Taskbar::state();
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto program = start_program();
    const int pid = static_cast<int>(program.pid());
    ASSERT_TRUE(
        wait_until([&] { return std::filesystem::exists(restore_file()) && !Taskbar::shown(); }, 90s, 50ms))
        << log();
    EXPECT_TRUE(rig::guard_of(kExe, pid).has_value());

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_EQ(program.wait(30s), platform::WaitResult::Exited);
    EXPECT_TRUE(
        wait_until([&] { return !std::filesystem::exists(restore_file()) && Taskbar::shown(); }, 30s, 20ms));
    EXPECT_EQ(Taskbar::state(), before);
    EXPECT_TRUE(wait_until([&] { return rig::processes_with_environment(machine.host()).empty(); }, 30s))
        << "the guard or a browser stayed";
  }
}

}  // namespace
}  // namespace velmoth
