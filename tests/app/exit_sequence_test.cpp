// The exit sequence: when an exit is refused, what an exit gives back on the desk, and that a
// failing or stalled step never keeps the following ones from running.
#include "app/exit_sequence.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <latch>
#include <memory>
#include <thread>

#include "app/app_config.hpp"
#include "app/program_state.hpp"
#include "bar/bars.hpp"
#include "bar/taskbar.hpp"
#include "bar/winevent_hooks.hpp"
#include "core/com_workers.hpp"
#include "media/volume_osd.hpp"
#include "platform/desk/desk_fixture.hpp"
#include "platform/env.hpp"
#include "platform/standin/desk/media_control.hpp"
#include "platform/standin/desk/notification_control.hpp"
#include "support/standin_fixture.hpp"
#include "tray/dnd.hpp"

namespace velmoth {
namespace {

using namespace platform;
using namespace platform::desk;

// An application without a web-view host: the exit sequence acts on process-wide state.
std::shared_ptr<Application> bare_app() {
  return std::make_shared<Application>(make_app_config(), Application::Hooks{},
                                       std::make_shared<CoreServices>(), CommandHandlers{});
}

class ExitSequence : public DeskTest {
 protected:
  void TearDown() override {
    taskbar_wanted_hidden().store(false);
    program_state().bars_started.store(false);
    program_bars()->dock.window.store(0);
    program_bars()->vask.window.store(0);
    program_bars()->registry.with([](std::vector<BarEntry>& e) { e.clear(); });
    control::reset_notification_mode();
    platform::unset_env("LARKSPAN_BUILD");
    {
      std::lock_guard lock(dnd_state_lock());
      dnd_hold() = {};
    }
    DeskTest::TearDown();
  }

  // A dock-like window with a strip at the bottom of the screen and a vask-like one at the top.
  void open_bars(LoopThread& t) {
    for (auto [edge, slot] : {std::pair{kABE_BOTTOM, &program_bars()->dock.window},
                              std::pair{kABE_TOP, &program_bars()->vask.window}}) {
      const Hwnd h = t.run([] {
        return create_window(WindowSpec{
            "VelMothBar", "bar", kWS_POPUP | kWS_VISIBLE, kWS_EX_TOOLWINDOW, {0, 0, 10, 10}, 0, 0, {}});
      });
      AppBarData d;
      d.hwnd = h;
      d.edge = edge;
      ASSERT_EQ(sh_app_bar_message(kABM_NEW, d), 1u);
      d.rc = edge == kABE_BOTTOM ? Rect{0, 1020, 1920, 1080} : Rect{0, 0, 1920, 40};
      ASSERT_EQ(sh_app_bar_message(kABM_SETPOS, d), 1u);
      slot->store(h);
      ASSERT_TRUE(control::app_bar_rect(h));
      ASSERT_TRUE(is_window_visible(h));
    }
  }
  std::vector<Hwnd> bars() const {
    return {program_bars()->dock.window.load(), program_bars()->vask.window.load()};
  }

  test::FreshMachine machine;  // the data folder, where the taskbar's restore file would be
};

TEST_F(ExitSequence, AnExitWithoutCodeIsRefusedOnlyWhileTheBarsWereNeverSetUp) {
  auto app = bare_app();
  struct Case {
    RunEvent::Kind kind;
    std::optional<int> code;
    bool bars;
    bool prevented;
  };
  const Case cases[] = {
      {RunEvent::Kind::ExitRequested, std::nullopt, false, true},  // the setup window closed first
      {RunEvent::Kind::ExitRequested, std::nullopt, true, false},
      {RunEvent::Kind::ExitRequested, 0, false, false},  // an explicit quit
      {RunEvent::Kind::ExitRequested, 0, true, false},
      {RunEvent::Kind::Ready, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    program_state().bars_started.store(c.bars);
    RunEvent event{c.kind, c.code};
    on_run_event(*app, event);
    EXPECT_EQ(event.prevented, c.prevented)
        << static_cast<int>(c.kind) << " " << c.code.value_or(-1) << " " << c.bars;
  }
}

TEST_F(ExitSequence, TheBarsAreHiddenAndLoseTheirStrips) {
  const auto before = get_work_area();
  LoopThread t;
  open_bars(t);
  ASSERT_NE(get_work_area(), before);
  program_state().bars_started.store(true);
  auto app = bare_app();
  RunEvent exit{RunEvent::Kind::Exit, 0};
  on_run_event(*app, exit);
  for (Hwnd h : bars()) {
    EXPECT_FALSE(control::app_bar_rect(h));
    EXPECT_FALSE(is_window_visible(h));
  }
  EXPECT_EQ(get_work_area(), before);
}

TEST_F(ExitSequence, WithoutBarsNothingIsGivenBack) {
  LoopThread t;
  open_bars(t);
  auto app = bare_app();
  RunEvent exit{RunEvent::Kind::Exit, 0};
  on_run_event(*app, exit);
  for (Hwnd h : bars()) {
    EXPECT_TRUE(control::app_bar_rect(h));
    EXPECT_TRUE(is_window_visible(h));
  }
}

TEST_F(ExitSequence, TheTaskbarIsShownAgainOnlyWhileItIsWantedHidden) {
  program_state().bars_started.store(true);
  auto app = bare_app();
  for (bool wanted : {false, true}) {
    show_window(control::explorer_tray(), kSW_HIDE);
    taskbar_wanted_hidden().store(wanted);
    RunEvent exit{RunEvent::Kind::Exit, 0};
    on_run_event(*app, exit);
    control::settle();  // Explorer carries out what was asked of it
    EXPECT_EQ(is_window_visible(control::explorer_tray()), wanted) << wanted;
    EXPECT_FALSE(taskbar_wanted_hidden().load()) << "nothing hides it again while the process ends";
  }
}

// With everything taken over (the hook thread, Windows' volume flyout, do-not-disturb, the
// strips of the bars on both monitors, the taskbar), the exit gives each back, in this order as
// other programs see it, and leaves no strip registered.
TEST_F(ExitSequence, EverythingTakenIsGivenBackInOrder) {
  LoopThread t;
  open_bars(t);
  const Hmonitor second = control::plug_monitor({"\\\\.\\DISPLAY2", {1920, 0, 3840, 1080}, false, 1.0});
  ASSERT_NE(second, 0u);
  for (auto [label, edge] : {std::pair{"bar-1", kABE_BOTTOM}, std::pair{"top-1", kABE_TOP}}) {
    const Hwnd h = t.run([] {
      return create_window(WindowSpec{
          "VelMothBar", "bar", kWS_POPUP | kWS_VISIBLE, kWS_EX_TOOLWINDOW, {1920, 0, 10, 10}, 0, 0, {}});
    });
    AppBarData d;
    d.hwnd = h;
    d.edge = edge;
    ASSERT_EQ(sh_app_bar_message(kABM_NEW, d), 1u);
    d.rc = edge == kABE_BOTTOM ? Rect{1920, 1020, 3840, 1080} : Rect{1920, 0, 3840, 40};
    ASSERT_EQ(sh_app_bar_message(kABM_SETPOS, d), 1u);
    program_bars()->registry.with([&](std::vector<BarEntry>& e) {
      BarEntry entry;
      entry.label = label;
      entry.device = "\\\\.\\DISPLAY2";
      entry.window = h;
      e.push_back(entry);
    });
  }
  std::filesystem::create_directories(machine.velmoth());  // where the undo records go
  platform::set_env("LARKSPAN_BUILD", "26300");            // a Windows whose quiet hours can be held
  flyout::open_volume_flyout();
  ASSERT_TRUE(hide_volume_flyout());
  ASSERT_EQ(hold_dnd(true).value("state", ""), "set");
  show_window(control::explorer_tray(), kSW_HIDE);
  taskbar_wanted_hidden().store(true);
  std::promise<void> hooked;
  WinEventLinks links;
  links.send = [](WindowEventMessage) {};
  links.disconnect = [] {};
  links.hooked = [&hooked] { hooked.set_value(); };
  std::thread hooks([links] { winevent_hook_thread(links); });
  hooked.get_future().wait();
  EXPECT_NE(winevent_thread_id(), 0u);
  program_state().bars_started.store(true);
  const auto before = control::program_calls().size();

  auto app = bare_app();
  RunEvent exit{RunEvent::Kind::Exit, 0};
  on_run_event(*app, exit);
  hooks.join();  // the hook thread ended at WM_QUIT
  EXPECT_EQ(winevent_thread_id(), 0u) << "taken, so that a second pass posts nothing";

  // What other programs saw of what was given back, each once, in the order it first came.
  const std::vector<std::string> given_back = {"quit thread",
                                               "broadcast taskbarcreated",
                                               "show XamlExplorerHostIslandWindow",
                                               "quiet hours Microsoft.QuietHoursProfile.Unrestricted",
                                               "appbar remove",
                                               "show Shell_TrayWnd"};
  const auto calls = control::program_calls();
  std::vector<std::string> order;
  std::size_t strips_removed = 0;
  for (auto it = calls.begin() + static_cast<std::ptrdiff_t>(before); it != calls.end(); ++it) {
    const auto kind =
        std::ranges::find_if(given_back, [&](const std::string& k) { return it->starts_with(k); });
    if (kind == given_back.end()) continue;
    if (*kind == "appbar remove") ++strips_removed;
    if (std::ranges::find(order, *kind) == order.end()) order.push_back(*kind);
  }
  EXPECT_EQ(order, given_back) << testing::PrintToString(calls);
  EXPECT_EQ(strips_removed, 4u) << "the dock and vask of both monitors";
  for (const auto& e : program_bars()->registry.copy())
    EXPECT_FALSE(control::app_bar_rect(e.window)) << e.label;
  for (Hwnd h : bars()) EXPECT_FALSE(control::app_bar_rect(h));
}

TEST(ExitSteps, RunInOrderAndAFailingStepDoesNotStopTheRest) {
  std::vector<std::string> ran;
  run_exit_steps({{"one", [&] { ran.push_back("one"); }},
                  {"two", [&] { throw std::runtime_error("broken"); }},
                  {"three", [&] { ran.push_back("three"); }}});
  EXPECT_EQ(ran, (std::vector<std::string>{"one", "three"}));
}

TEST(ExitSteps, AJobOfAnotherThreadIsWaitedForWithinItsBound) {
  ComWorker worker("velmoth-exit-test", 0);
  bool ran = false;
  EXPECT_TRUE(com_wait_for(
                  worker,
                  [&] {
                    ran = true;
                    return true;
                  },
                  std::chrono::seconds(30))
                  .has_value());
  EXPECT_TRUE(ran);

  // A job that does not finish: the wait ends at its bound.
  // The latch is the job's own: the worker may still be leaving its wait when the test ends.
  auto release = std::make_shared<std::latch>(1);
  EXPECT_FALSE(com_wait_for(
                   worker,
                   [release] {
                     release->wait();
                     return true;
                   },
                   std::chrono::milliseconds(1))
                   .has_value());
  release->count_down();

  // A worker that never started answers at once.
  ComWorker gone(
      "velmoth-exit-gone", 0,
      [](const std::string&, const std::function<void()>&) -> std::expected<std::thread, std::string> {
        return std::unexpected("no threads");
      });
  EXPECT_FALSE(com_wait_for(
                   gone, [] { return true; }, std::chrono::hours(1))
                   .has_value());
}

}  // namespace
}  // namespace velmoth
