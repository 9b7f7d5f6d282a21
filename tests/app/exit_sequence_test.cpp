// The exit sequence: when an exit is refused, what an exit gives back on the desk, and that a
// failing or stalled step never keeps the following ones from running.
#include "app/exit_sequence.hpp"

#include <gtest/gtest.h>

#include <latch>

#include "app/app_config.hpp"
#include "app/program_state.hpp"
#include "bar/bars.hpp"
#include "bar/taskbar.hpp"
#include "core/com_workers.hpp"
#include "platform/desk/desk_fixture.hpp"
#include "support/standin_fixture.hpp"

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
    DeskTest::TearDown();
  }

  // A dock-like window with a strip at the bottom of the screen and a vask-like one at the top.
  void open_bars(LoopThread& t) {
    for (auto [edge, slot] : {std::pair{ABE_BOTTOM, &program_bars()->dock.window},
                              std::pair{ABE_TOP, &program_bars()->vask.window}}) {
      const Hwnd h = t.run([] {
        return create_window(WindowSpec{
            "VelMothBar", "bar", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, {0, 0, 10, 10}, 0, 0, {}});
      });
      AppBarData d;
      d.hwnd = h;
      d.edge = edge;
      ASSERT_EQ(sh_app_bar_message(ABM_NEW, d), 1u);
      d.rc = edge == ABE_BOTTOM ? Rect{0, 1020, 1920, 1080} : Rect{0, 0, 1920, 40};
      ASSERT_EQ(sh_app_bar_message(ABM_SETPOS, d), 1u);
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
    show_window(control::explorer_tray(), SW_HIDE);
    taskbar_wanted_hidden().store(wanted);
    RunEvent exit{RunEvent::Kind::Exit, 0};
    on_run_event(*app, exit);
    control::settle();  // Explorer carries out what was asked of it
    EXPECT_EQ(is_window_visible(control::explorer_tray()), wanted) << wanted;
    EXPECT_FALSE(taskbar_wanted_hidden().load()) << "nothing hides it again while the process ends";
  }
}

TEST(ExitSteps, RunInOrderAndAFailingStepDoesNotStopTheRest) {
  std::vector<std::string> ran;
  run_exit_steps({{"one", [&] { ran.push_back("one"); }},
                  {"two", [&] { throw std::runtime_error("broken"); }},
                  {"three", [&] { ran.push_back("three"); }}});
  EXPECT_EQ(ran, (std::vector<std::string>{"one", "three"}));

  std::vector<std::string_view> names;
  for (const auto& s : exit_steps()) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"hook threads", "bar windows", "tray host", "volume flyout",
                                                  "do not disturb", "taskbar"}));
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
  std::latch release(1);
  EXPECT_FALSE(com_wait_for(
                   worker,
                   [&] {
                     release.wait();
                     return true;
                   },
                   std::chrono::milliseconds(1))
                   .has_value());
  release.count_down();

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
