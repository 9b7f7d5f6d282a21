// The bars of the real program on the default desk, seen from outside through the desk's
// control endpoint (as build/desk sees it): the dock stands at the bottom edge and the vask at
// the top, each on the strip it reserved as an app bar; Explorer's taskbar is hidden with
// auto-hide and its state before is kept in taskbar-before.txt; a quit gives it back, and so
// does the guard when the program is killed. Then the desktop changes under the bars: other
// scales, another program's bar on the bottom, a second monitor, an Explorer restart, a
// full-screen program and a remote session; and the guard itself ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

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

// On the default desk (one 1920 x 1080 monitor): the dock's window is 560 high and at least 640
// wide, centred on the bottom edge (it widens with its row, as the scenario's icons come in), with
// a strip of 70 (its row of 56, plus 14); the closed vask's is 840 x 480 with a strip of 38 (the
// capsule's 32 and its gap of 6).
bool dock_window_in_place(const platform::Rect& r) {
  return r.bottom == 1080 && r.height() == 560 && r.width() >= 640 && r.left + r.right == 1920;
}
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
    ::unsetenv("LARKSPAN_SCENARIO");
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

  // Where the program `pid` shows its window titled `title` on the primary monitor (empty when
  // it is not shown there).
  platform::Rect shown_window(int pid, const std::string& title) const {
    const Json answer = desk({{"action", "windows"}});
    if (!answer.is_object()) return {};
    for (const auto& w : answer.value("windows", Json::array()))
      if (w.value("pid", 0) == pid && w.value("title", "") == title && w.value("visible", false) &&
          on_primary(rect_of(w.value("rect", Json()))))
        return rect_of(w.value("rect", Json()));
    return {};
  }
  // Whether the program has a window of `class_name`, shown or not.
  bool has_window_of_class(int pid, const std::string& class_name) const {
    const Json answer = desk({{"action", "windows"}});
    if (!answer.is_object()) return false;
    for (const auto& w : answer.value("windows", Json::array()))
      if (w.value("pid", 0) == pid && w.value("class", "") == class_name) return true;
    return false;
  }
  static bool on_primary(const platform::Rect& r) { return r.left >= 0 && r.right <= 1920; }
  // The strip the program's window titled `title` reserved at `edge`.
  platform::Rect app_bar(int pid, const std::string& title, const std::string& edge) const {
    const Json answer = desk({{"action", "appbars"}});
    if (!answer.is_object()) return {};
    for (const auto& b : answer.value("appbars", Json::array()))
      if (b.value("pid", 0) == pid && b.value("title", "") == title && b.value("placed", false) &&
          b["edge"] == edge && on_primary(rect_of(b.value("rect", Json()))))
        return rect_of(b.value("rect", Json()));
    return {};
  }
  bool taskbar_hidden_with_autohide() const {
    const Json t = desk({{"action", "taskbar"}});
    return t.is_object() && !t.value("shown", true) && t.value("autohide", false);
  }

  // The next program starts on this scenario (its desk reads the file); this process's own
  // desk, whose part is the shared taskbar record, is reset to the same.
  void use_scenario(const std::string& json) {
    const std::string path = machine.host("scenario.json");
    test::write_host(path, json);
    ::setenv("LARKSPAN_SCENARIO", path.c_str(), 1);
    auto sc = platform::desk::parse_scenario(json);
    ASSERT_TRUE(sc) << sc.error();
    platform::desk::control::reset(*sc);
  }

  // The program's top-level windows titled `title`, shown or not.
  std::vector<Json> windows_titled(int pid, const std::string& title) const {
    std::vector<Json> out;
    const Json answer = desk({{"action", "windows"}});
    if (!answer.is_object()) return out;
    for (const auto& w : answer.value("windows", Json::array()))
      if (w.value("pid", 0) == pid && w.value("title", "") == title) out.push_back(w);
    return out;
  }
  // The program's strips (all of them when `within` is empty, else those inside it).
  std::vector<platform::Rect> strips_of(int pid, const platform::Rect& within = {}) const {
    std::vector<platform::Rect> out;
    const Json answer = desk({{"action", "appbars"}});
    if (!answer.is_object()) return out;
    for (const auto& b : answer.value("appbars", Json::array())) {
      if (b.value("pid", 0) != pid || !b.value("placed", false)) continue;
      const platform::Rect r = rect_of(b.value("rect", Json()));
      if (within == platform::Rect{} || (r.left >= within.left && r.right <= within.right &&
                                         r.top >= within.top && r.bottom <= within.bottom))
        out.push_back(r);
    }
    return out;
  }
  platform::Rect primary_work_area() const {
    const Json answer = desk({{"action", "monitors"}});
    if (!answer.is_object()) return {};
    for (const auto& m : answer.value("monitors", Json::array()))
      if (m.value("primary", false)) return rect_of(m.value("work", Json()));
    return {};
  }
  // Both bars at their places on the default desk, on their strips, the taskbar hidden.
  bool bars_in_place(int pid) const {
    return dock_window_in_place(shown_window(pid, "Velmoth")) &&
           shown_window(pid, "Velmoth top") == kVaskWindow &&
           app_bar(pid, "Velmoth", "bottom") == kDockStrip &&
           app_bar(pid, "Velmoth top", "top") == kVaskStrip && taskbar_hidden_with_autohide();
  }
  // A full-screen player titled `title` comes to the front; answers its window (an object) once
  // both bars of `pid` are hidden, null when it did not open.
  Json open_full_screen_player(int pid, const std::string& title) const {
    const Json player = desk({{"action", "open"},
                              {"exe", "C:\\Program Files\\Player\\player.exe"},
                              {"title", title},
                              {"rect", {{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 1080}}},
                              {"borderless", true},
                              {"foreground", true}});
    EXPECT_TRUE(wait_until(
        [&] {
          return shown_window(pid, "Velmoth") == platform::Rect{} &&
                 shown_window(pid, "Velmoth top") == platform::Rect{};
        },
        20s, 20ms))
        << desk_dump();
    return player;
  }
  std::string desk_dump() const {
    return dump_json(desk({{"action", "windows"}})) + "\n" + dump_json(desk({{"action", "appbars"}})) + "\n" +
           dump_json(desk({{"action", "taskbar"}})) + "\n" + log();
  }

  void quit(platform::Process& program) {
    auto quit = platform::start_process({.program = platform::to_windows_path(kExe), .args = {"quit"}});
    ASSERT_TRUE(quit) << quit.error();
    EXPECT_EQ(quit->wait(60s), platform::WaitResult::Exited);
    ASSERT_EQ(program.wait(60s), platform::WaitResult::Exited);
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
        return dock_window_in_place(shown_window(pid, "Velmoth")) &&
               shown_window(pid, "Velmoth top") == kVaskWindow;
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

// The reserves are page pixels: the dock's 70 and the vask's 38 times the primary monitor's
// scale, rounded half away from zero; the work area lacks both strips.
TEST_F(BarsOnTheDesk, StripsAreThePagesReservesAtThePrimaryMonitorsScale) {
  struct Case {
    const char* scale;
    int dock;
    int vask;
  } cases[] = {{"1.0", 70, 38}, {"1.25", 88, 48}, {"1.5", 105, 57}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("scale ") + c.scale);
    use_scenario(std::string(R"({"monitors": [{"rect": {"x": 0, "y": 0, "w": 1920, "h": 1080}, "scale": )") +
                 c.scale + "}]}");
    auto program = start_program();
    const int pid = static_cast<int>(program.pid());
    const platform::Rect dock_strip{0, 1080 - c.dock, 1920, 1080}, vask_strip{0, 0, 1920, c.vask};
    EXPECT_TRUE(wait_until(
        [&] {
          const auto dock = shown_window(pid, "Velmoth"), vask = shown_window(pid, "Velmoth top");
          return dock.width() > 0 && dock.bottom == 1080 && vask.width() > 0 && vask.top == 0 &&
                 app_bar(pid, "Velmoth", "bottom") == dock_strip &&
                 app_bar(pid, "Velmoth top", "top") == vask_strip &&
                 primary_work_area() == platform::Rect{0, c.vask, 1920, 1080 - c.dock};
        },
        90s, 100ms))
        << "work area " << text_of(primary_work_area()) << "\n"
        << desk_dump();
    quit(program);
  }
}

TEST_F(BarsOnTheDesk, TheDocksStripStartsAboveAnotherProgramsBarOnTheBottom) {
  use_scenario(R"({"appbars": [{"edge": "bottom", "thickness": 40}]})");
  auto program = start_program();
  const int pid = static_cast<int>(program.pid());
  platform::Rect foreign;
  EXPECT_TRUE(wait_until(
      [&] {
        const Json answer = desk({{"action", "appbars"}});
        if (!answer.is_object()) return false;
        for (const auto& b : answer.value("appbars", Json::array()))
          if (b.value("title", "") == "Dockit") foreign = rect_of(b.value("rect", Json()));
        return foreign.height() == 40 && taskbar_hidden_with_autohide() &&
               app_bar(pid, "Velmoth", "bottom") == platform::Rect{0, foreign.top - 70, 1920, foreign.top};
      },
      90s, 100ms))
      << desk_dump();
  EXPECT_THAT(log(), testing::ContainsRegex("strip: Bottom strip starts at [0-9]+, not the screen edge 1080 "
                                            "\\(another bar holds [0-9]+ px there\\)"));
  EXPECT_EQ(shown_window(pid, "Velmoth").bottom, foreign.top);
}

TEST_F(BarsOnTheDesk, WithMultiBarASecondMonitorGetsItsOwnBarsWhileItIsPlugged) {
  // Further vask windows need topAll too; the capsule keeps the vask's strip of 38.
  test::write_host(machine.velmoth("config.json"),
                   R"({"multiBar": true, "topAll": true, "topShape": "capsule"})");
  auto program = start_program();
  const int pid = static_cast<int>(program.pid());
  ASSERT_TRUE(wait_until([&] { return bars_in_place(pid); }, 90s, 100ms)) << desk_dump();

  const platform::Rect second{1920, 0, 3840, 1080};
  ASSERT_TRUE(desk({{"action", "plug"},
                    {"device", "\\\\.\\DISPLAY2"},
                    {"rect", {{"x", 1920}, {"y", 0}, {"w", 1920}, {"h", 1080}}}})
                  .is_object());
  auto on_second = [&](const std::string& title) {
    for (const auto& w : windows_titled(pid, title)) {
      const platform::Rect r = rect_of(w.value("rect", Json()));
      if (w.value("visible", false) && r.left >= second.left && r.right <= second.right && r.width() > 0)
        return r;
    }
    return platform::Rect{};
  };
  auto secondary_taskbar_shown = [&] {
    const Json t = desk({{"action", "taskbar"}});
    if (!t.is_object()) return true;
    for (const auto& s : t.value("secondary", Json::array()))
      if (s.value("device", "") == "\\\\.\\DISPLAY2") return s.value("shown", true);
    return true;  // none yet
  };
  EXPECT_TRUE(wait_until(
      [&] {
        return on_second("Velmoth").bottom == 1080 && on_second("Velmoth top") != platform::Rect{} &&
               on_second("Velmoth top").top == 0 && !secondary_taskbar_shown() &&
               strips_of(pid, second).size() == 2;
      },
      60s, 100ms))
      << desk_dump();
  EXPECT_TRUE(bars_in_place(pid)) << desk_dump();

  ASSERT_TRUE(desk({{"action", "unplug"}, {"device", "\\\\.\\DISPLAY2"}}).is_object());
  EXPECT_TRUE(wait_until(
      [&] {
        return windows_titled(pid, "Velmoth").size() == 1 && windows_titled(pid, "Velmoth top").size() == 1 &&
               strips_of(pid).size() == 2;
      },
      60s, 100ms))
      << desk_dump();
  EXPECT_TRUE(bars_in_place(pid)) << desk_dump();
}

TEST_F(BarsOnTheDesk, AfterExplorerRestartsTheStripsAreBackAndTheTaskbarHiddenAgain) {
  auto program = start_program();
  const int pid = static_cast<int>(program.pid());
  ASSERT_TRUE(wait_until([&] { return bars_in_place(pid); }, 90s, 100ms)) << desk_dump();
  const Json before = desk({{"action", "taskbar"}});
  ASSERT_TRUE(desk({{"action", "explorer_restart"}}).is_object());
  EXPECT_TRUE(wait_until(
      [&] {
        const Json t = desk({{"action", "taskbar"}});
        return t.is_object() && t["hwnd"] != before["hwnd"] && bars_in_place(pid);
      },
      20s, 100ms))
      << desk_dump();
}

// A full-screen program in front puts both bars away until it closes; a remote session
// stands the program down (the taskbar back as it was, no strips, no bars) until the
// console has the session again.
TEST_F(BarsOnTheDesk, BarsStepAsideForAFullScreenProgramAndARemoteSession) {
  const std::uint32_t before = Taskbar::state();
  auto program = start_program();
  const int pid = static_cast<int>(program.pid());
  ASSERT_TRUE(wait_until([&] { return bars_in_place(pid); }, 90s, 100ms)) << desk_dump();

  const Json player = open_full_screen_player(pid, "Film");
  ASSERT_TRUE(player.is_object());
  ASSERT_TRUE(desk({{"action", "close"}, {"hwnd", player["hwnd"]}}).is_object());
  EXPECT_TRUE(wait_until([&] { return bars_in_place(pid); }, 20s, 50ms)) << desk_dump();

  // Session changes reach the program through its shell-hook window, which opens once the dock's
  // page has loaded its watches: on a slow machine that can be after the bars stood in place.
  ASSERT_TRUE(wait_until([&] { return has_window_of_class(pid, "VelMothShellHook"); }, 30s, 50ms))
      << desk_dump();
  ASSERT_TRUE(desk({{"action", "session"}, {"event", "remote"}}).is_object());
  EXPECT_TRUE(wait_until(
      [&] {
        return Taskbar::shown() && Taskbar::state() == before && strips_of(pid).empty() &&
               shown_window(pid, "Velmoth") == platform::Rect{} &&
               shown_window(pid, "Velmoth top") == platform::Rect{};
      },
      20s, 50ms))
      << desk_dump();
  ASSERT_TRUE(desk({{"action", "session"}, {"event", "console"}}).is_object());
  EXPECT_TRUE(wait_until([&] { return bars_in_place(pid); }, 20s, 50ms)) << desk_dump();
}

// The clipboard history on disk follows its switch at start: with history off (so also by
// default, without a configuration) the program deletes its folder and the one put aside as
// damaged; with history on both stay.
TEST_F(BarsOnTheDesk, AtStartTheClipboardHistoryFoldersGoUnlessHistoryIsOn) {
  struct Case {
    const char* config;  // nullptr: no config.json
    bool kept;
  };
  const Case cases[] = {
      {R"({"clipHistory": false})", false},
      {R"({"volumeOsd": true})", false},
      {nullptr, false},
      {R"({"clipHistory": true})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config ? c.config : "no configuration");
    std::filesystem::remove(machine.velmoth("velmoth.log"));
    std::filesystem::remove(machine.velmoth("config.json"));
    std::filesystem::remove(machine.velmoth("config.good.json"));
    if (c.config) test::write_host(machine.velmoth("config.json"), c.config);
    test::write_host(machine.velmoth("clipboard/index.json"), "[]");
    test::write_host(machine.velmoth("clipboard/1.png"), "x");
    test::write_host(machine.velmoth("clipboard.bad/2.png"), "y");
    auto program = start_program();
    ASSERT_TRUE(wait_until([&] { return log().find("services started") != std::string::npos; }, 90s, 50ms))
        << log();
    EXPECT_EQ(std::filesystem::exists(machine.velmoth("clipboard")), c.kept);
    EXPECT_EQ(std::filesystem::exists(machine.velmoth("clipboard.bad")), c.kept);
    EXPECT_EQ(std::filesystem::exists(machine.velmoth("clipboard/1.png")), c.kept);
    quit(program);
  }
}

// Closing a full-screen program leaves the foreground where Windows puts it, with the window
// that was in front before; the bars come back without taking it. Each round starts the program
// and brings the program in front as soon as the dock shows: the dock's page then still widens
// its window as the scenario's icons come in, and re-placing it must not show it over the
// program, else it is the window the desk activates when the program closes.
TEST_F(BarsOnTheDesk, AClosingFullScreenProgramLeavesTheForegroundToTheWindowBelow) {
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto program = start_program();
    const int pid = static_cast<int>(program.pid());
    auto windows = [&] { return desk({{"action", "windows"}}); };
    auto dock_rect = [&] {
      const auto docks = windows_titled(pid, "Velmoth");
      return docks.empty() ? platform::Rect{} : rect_of(docks.front().value("rect", Json()));
    };
    ASSERT_TRUE(wait_until([&] { return shown_window(pid, "Velmoth").width() > 0; }, 90s, 10ms)) << log();
    const platform::Rect first = dock_rect();
    const Json front = windows().value("foreground", Json(0));
    const Json player = open_full_screen_player(pid, "Film");
    ASSERT_TRUE(player.is_object());
    // The row fills in while the program is in front (on a quick machine it may be full already).
    (void)wait_until([&] { return dock_rect().width() > first.width(); }, 15s, 20ms);
    EXPECT_EQ(shown_window(pid, "Velmoth"), platform::Rect{}) << desk_dump();

    ASSERT_TRUE(desk({{"action", "close"}, {"hwnd", player["hwnd"]}}).is_object());
    EXPECT_TRUE(wait_until([&] { return bars_in_place(pid); }, 20s, 50ms)) << desk_dump();
    EXPECT_EQ(windows().value("foreground", Json(0)), front) << desk_dump();
    quit(program);
  }
}

// The guard ending under a running program: the program gives the taskbar back, says so, starts
// one new guard and hides the taskbar again once that one runs. A restore asked for from another
// process gives back a taskbar hidden as the bars hide it.
TEST_F(BarsOnTheDesk, WhenTheGuardEndsTheTaskbarIsGivenBackAndARestoreCanBeAskedFor) {
  const std::uint32_t before = Taskbar::state();
  auto program = start_program();
  const int pid = static_cast<int>(program.pid());
  ASSERT_TRUE(wait_until([&] { return bars_in_place(pid); }, 90s, 100ms)) << desk_dump();
  const auto guard = rig::guard_of(kExe, pid);
  ASSERT_TRUE(guard.has_value());

  ASSERT_EQ(::kill(*guard, SIGKILL), 0);
  EXPECT_TRUE(wait_until(
      [&] {
        return log().find("guard: ended mid-session; Windows' taskbar is back, one restart tried") !=
               std::string::npos;
      },
      30s, 50ms))
      << log();
  EXPECT_TRUE(Taskbar::shown());
  EXPECT_EQ(Taskbar::state(), before);
  EXPECT_TRUE(wait_until(
      [&] {
        const auto again = rig::guard_of(kExe, pid);
        return again && *again != *guard;
      },
      30s, 50ms))
      << "no new guard";
  // With the new guard running, the taskbar is hidden again at the next tick.
  EXPECT_TRUE(wait_until([&] { return !Taskbar::shown(); }, 30s, 50ms)) << log() << desk_dump();
  quit(program);
  ASSERT_TRUE(wait_until([&] { return Taskbar::shown(); }, 10s));

  Taskbar::hide_as_the_bars_do(restore_file());
  ASSERT_FALSE(Taskbar::shown());
  auto restore =
      platform::start_process({.program = platform::to_windows_path(kExe), .args = {"--restore-taskbar"}});
  ASSERT_TRUE(restore) << restore.error();
  ASSERT_EQ(restore->wait(30s), platform::WaitResult::Exited);
  EXPECT_EQ(restore->exit_code(), 0u);
  EXPECT_TRUE(wait_until([&] { return Taskbar::shown(); }, 10s));
  EXPECT_EQ(Taskbar::state(), before);
  EXPECT_FALSE(std::filesystem::exists(restore_file()));
}

}  // namespace
}  // namespace velmoth
