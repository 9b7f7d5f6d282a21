// The bar set-up asked from a thread other than the main one runs only once per process. (A
// full set-up starts the guard from the running executable, which in a test is the test
// itself; the whole set-up is tested with the program in tests/integration/life_test.cpp.)
#include "app/bar_setup.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/program_state.hpp"
#include "bar/bars.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;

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
    program_bars()->dock.window.store(0);
    program_bars()->vask.window.store(0);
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

TEST_F(BarSetup, DoesNothingOnceStartedInThisProcess) {
  program_state().bars_started.store(true);
  build_from_another_thread(1);
  EXPECT_TRUE(app->host().labels().empty());
  EXPECT_EQ(program_bars()->dock.window.load(), 0);
}

}  // namespace
}  // namespace velmoth
