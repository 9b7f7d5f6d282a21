// The bar set-up with a real browser: asked from a thread other than the main one, it builds
// the dock and vask windows on the main thread, keeps their desk handles, and runs only once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/bar_setup.hpp"
#include "app/program_state.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

class BarSetup : public test::StandinTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(machine.velmoth());  // where the log goes
    AppBuilder builder;
    builder.web_data_folder(machine.host("web")).headless(true);
    auto built = builder.build();
    ASSERT_TRUE(built) << built.error().message;
    app = *built;
  }
  void TearDown() override {
    if (app) app->host().shutdown();
    program_state().bars_started.store(false);
    bar_window_handles().bar.store(0);
    bar_window_handles().top.store(0);
  }
  // Calls build_bars `times` times on a thread of its own while the main loop turns.
  void build_from_another_thread(int times) {
    std::atomic<bool> done{false};
    std::thread caller([&] {
      for (int i = 0; i < times; ++i) build_bars(*app);
      done = true;
      app->loop().post([] {});  // wakes the loop to see it
    });
    EXPECT_TRUE(app->loop().run_until([&] { return done.load(); }, 60s));
    caller.join();
  }

  AppHandle app;
};

TEST_F(BarSetup, BuildsTheDockAndVaskOnTheMainThreadOnceAndKeepsTheirHandles) {
  build_from_another_thread(2);
  EXPECT_EQ(app->host().labels(), (std::vector<std::string>{"bar", "top"}));
  EXPECT_EQ(bar_window_handles().bar.load(), app->host().native_handle("bar").value());
  EXPECT_EQ(bar_window_handles().top.load(), app->host().native_handle("top").value());
  EXPECT_NE(bar_window_handles().bar.load(), bar_window_handles().top.load());
  const std::string log = test::read_host(machine.velmoth("velmoth.log"));
  EXPECT_THAT(log, HasSubstr("start: bar windows built"));
  EXPECT_THAT(log, HasSubstr("start: services started"));
}

TEST_F(BarSetup, DoesNothingOnceStartedInThisProcess) {
  program_state().bars_started.store(true);
  build_from_another_thread(1);
  EXPECT_TRUE(app->host().labels().empty());
  EXPECT_EQ(bar_window_handles().bar.load(), 0);
}

}  // namespace
}  // namespace velmoth
