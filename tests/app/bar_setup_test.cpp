// The bar set-up without a browser: a window that cannot be built ends the program instead of
// leaving it running without windows, the service steps stop at a fatal failure and only log
// the others, and the guard as the bar code sees it follows the guard record. (The set-up with
// its windows is tested with the real program in tests/integration/bars_test.cpp.)
#include "app/bar_setup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/app_config.hpp"
#include "app/guard.hpp"
#include "app/media_wiring.hpp"
#include "app/program_state.hpp"
#include "bar/hits.hpp"
#include "base/panic.hpp"
#include "platform/message_box.hpp"
#include "platform/process.hpp"
#include "platform/standin/message_box_control.hpp"
#include "support/standin_fixture.hpp"
#include "tray/badges.hpp"
#include "tray/parked_threads.hpp"

namespace velmoth {
namespace {

using testing::HasSubstr;
using testing::Not;

class BarSetupWithoutBrowser : public test::StandinTest {
 protected:
  void SetUp() override { std::filesystem::create_directories(machine.velmoth()); }  // the log
  void TearDown() override {
    program_state().bars_started.store(false);
    program_bars()->dock.window.store(0);
    program_bars()->vask.window.store(0);
  }
  std::string log() const { return test::read_host(machine.velmoth("velmoth.log")); }
};

TEST_F(BarSetupWithoutBrowser, AWindowThatCannotBeBuiltEndsTheProgram) {
  // The web views' data folder cannot be made: a file stands where its parent folder would be.
  test::write_host(machine.host("taken"), "a file");
  AppBuilder builder;
  builder.web_data_folder(machine.host("taken/web")).headless(true);
  auto built = builder.build();
  ASSERT_TRUE(built) << built.error().message;
  AppHandle app = *built;
  platform::standin::clear_message_boxes();
  platform::standin::script_message_box_answers({platform::kIDNO});

  build_bars(*app);  // on the main thread, as a normal start runs it
  build_bars(*app);  // a later caller finds the set-up begun: nothing more

  const std::string text = log();
  EXPECT_THAT(text, HasSubstr("bars: the bar window failed (web view data folder"));
  EXPECT_THAT(text, Not(HasSubstr("the top window failed")));
  EXPECT_THAT(text, Not(HasSubstr("bar windows built")));
  EXPECT_THAT(text, Not(HasSubstr("services started")));
  const auto boxes = platform::standin::shown_message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_THAT(boxes[0].text, HasSubstr("Larkspan could not open its window (web view data folder"));
  EXPECT_TRUE(app->host().labels().empty());
  EXPECT_EQ(program_bars()->dock.window.load(), 0);
  // The exit with code 0 is on its way: the loop ends as soon as it runs.
  ASSERT_TRUE(app->loop().quitting());
  EXPECT_EQ(app->run(nullptr), 0);
}

TEST_F(BarSetupWithoutBrowser, AFatalStepEndsTheServiceStartAndOthersOnlyLog) {
  auto app = std::make_shared<Application>(make_app_config(), Application::Hooks{},
                                           std::make_shared<CoreServices>(), CommandHandlers{});
  ServiceContext context{*app, std::make_shared<Bars>()};
  std::vector<std::string> ran;
  auto step = [&ran](const char* name, bool fatal, const char* failure, const char* error) {
    return ServiceStep{name, fatal, failure,
                       [&ran, name, error](ServiceContext&) -> std::expected<void, std::string> {
                         ran.emplace_back(name);
                         if (error) return std::unexpected(std::string(error));
                         return {};
                       }};
  };
  const std::vector<ServiceStep> steps = {
      step("velmoth-one", true, "one thread", nullptr),
      step("velmoth-watch", false, "watch: thread failed: {}", "no more threads"),
      ServiceStep{"velmoth-later", true, "later thread", {}},  // not built: skipped
      step("velmoth-two", true, "two thread", "Resource temporarily unavailable"),
      step("velmoth-three", true, "three thread", nullptr),
  };
  try {
    run_service_steps(steps, context);
    ADD_FAILURE() << "a fatal step that fails ends the service start";
  } catch (const Panic& p) {
    EXPECT_EQ(p.info().message, "two thread: Resource temporarily unavailable");
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"velmoth-one", "velmoth-watch", "velmoth-two"}));
  EXPECT_THAT(log(), HasSubstr("watch: thread failed: no more threads"));
}

// The per-app levels follow what the dock page reports (badges_shown), and stop while a
// full-screen window covers the screen.
TEST_F(BarSetupWithoutBrowser, PerAppLevelsAreMeasuredOnlyWhileTheDockIsShown) {
  auto app = std::make_shared<Application>(make_app_config(), Application::Hooks{},
                                           std::make_shared<CoreServices>(), CommandHandlers{});
  auto bars = std::make_shared<Bars>();
  const AppAudioHooks hooks = app_audio_hooks(*app, bars);
  struct Case {
    bool dock_shown, full_screen, measured;
  };
  const Case cases[] = {
      {true, false, true}, {false, false, false}, {true, true, false}, {false, true, false}};
  for (const auto& c : cases) {
    dock_shown().store(c.dock_shown);
    bars->full_screen.store(c.full_screen);
    EXPECT_EQ(hooks.measure(), c.measured) << c.dock_shown << " " << c.full_screen;
  }
  dock_shown().store(true);
}

// The pointer loop's return from idle ends the sleep of the toasts and badges readers, so
// their next pass comes at once rather than after their poll.
TEST_F(BarSetupWithoutBrowser, TheUserComingBackWakesTheParkedReaders) {
  ParkedThread parked;
  std::promise<bool> woke;
  std::thread reader([parked, &woke]() mutable { woke.set_value(parked.sleep_for(std::chrono::hours(1))); });
  for (const auto& wake : program_hit_loop()->neighbours.on_user_back) wake();
  EXPECT_TRUE(woke.get_future().get());
  reader.join();
}

TEST_F(BarSetupWithoutBrowser, TheGuardHooksFollowTheRecordedGuardProcess) {
  const GuardHooks hooks = program_guard_hooks();
  program_state().guard.clear();
  EXPECT_FALSE(hooks.recorded());
  EXPECT_FALSE(hooks.alive());

  // This process runs "the program's executable" here, so it can stand for its guard.
  const auto self = identify_process(platform::current_process_id());
  ASSERT_TRUE(self && self->created_ms);
  program_state().guard.set(*self);
  EXPECT_TRUE(hooks.recorded());
  EXPECT_TRUE(hooks.alive());

  // The same number with another creation time is another process, not the guard.
  GuardProcess reused = *self;
  reused.created_ms = *self->created_ms - 60'000;
  program_state().guard.set(reused);
  EXPECT_TRUE(hooks.recorded());
  EXPECT_FALSE(hooks.alive());

  hooks.clear();
  EXPECT_FALSE(hooks.recorded());
  EXPECT_FALSE(program_state().guard.get().has_value());
}

}  // namespace
}  // namespace velmoth
