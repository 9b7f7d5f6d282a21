// The program's bar shell without a browser: the web-view options of an extra bar window, the
// main-thread round trip from other threads, and what it answers once the application is
// ending or gone (never a hang). Building real extra windows is covered with the program in
// tests/integration.
#include "app/bar_shell.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "app/browser_args.hpp"
#include "core/runtime.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;

TEST(ExtraWindowSpec, TheDeclaredBarOptionsCreatedHiddenAndUnfocused) {
  const AppConfig config = make_app_config();
  const auto spec = extra_window_webview_spec(config, {"top-2", "top.html", "Velmoth top", 600, 44});
  EXPECT_EQ(spec.label, "top-2");
  EXPECT_EQ(spec.url, std::string(kPageOrigin) + "/top.html");
  EXPECT_EQ(spec.title, "Velmoth top");
  EXPECT_EQ(spec.width, 600);
  EXPECT_EQ(spec.height, 44);
  EXPECT_FALSE(spec.visible);
  EXPECT_FALSE(spec.focused);
  EXPECT_TRUE(spec.transparent);
  EXPECT_TRUE(spec.frameless);
  EXPECT_TRUE(spec.always_on_top);
  EXPECT_TRUE(spec.skip_taskbar);
  EXPECT_FALSE(spec.resizable);
  EXPECT_FALSE(spec.data_folder.has_value());  // the shared browser process of the bars
  EXPECT_EQ(spec.browser_args, browser_args(config.declared_browser_args));
}

class BarShellOverApp : public test::StandinTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(machine.velmoth());
    AppBuilder builder;
    builder.web_data_folder(machine.host("web")).headless(true);
    auto built = builder.build();
    ASSERT_TRUE(built) << built.error().message;
    app = *built;
    shell = make_bar_shell(*app);
  }
  void TearDown() override {
    if (app) app->host().shutdown();
  }
  // Runs `f` on a thread of its own while the main loop turns, and answers its result.
  template <class F>
  auto from_other_thread(F f) {
    std::optional<decltype(f())> out;
    std::atomic<bool> done{false};
    std::thread caller([&] {
      out = f();
      done = true;
      app->loop().post([] {});  // wakes the loop to see it
    });
    EXPECT_TRUE(app->loop().run_until([&] { return done.load(); }, 60s));
    caller.join();
    return std::move(*out);
  }

  AppHandle app;
  std::shared_ptr<BarShell> shell;
};

TEST_F(BarShellOverApp, QueriesFromAnotherThreadAreAnsweredOnTheMainThread) {
  const auto handle = from_other_thread([&] { return shell->native_handle("bar-2"); });
  ASSERT_FALSE(handle.has_value());
  EXPECT_NE(handle.error().find("bar-2"), std::string::npos) << handle.error();
  EXPECT_FALSE(from_other_thread([&] { return shell->scale_factor("bar-2"); }).has_value());
  EXPECT_FALSE(from_other_thread([&] { return shell->close_window("bar-2"); }));
}

TEST_F(BarShellOverApp, AnEndingOrGoneApplicationIsNotReadyForAWindow) {
  const ExtraWindowSpec spec{"bar-2", "index.html", "Velmoth", 400, 70};
  // The loop drops the work of an ending application: answered at once, nothing built.
  app->loop().quit(0);
  std::optional<std::expected<void, WindowBuildError>> built;
  std::thread caller([&] { built = shell->build_extra_window(spec); });
  caller.join();
  ASSERT_FALSE(built->has_value());
  EXPECT_TRUE(built->error().not_ready);
  EXPECT_TRUE(app->host().labels().empty());

  // The shell outlives the application.
  app->host().shutdown();
  app.reset();
  const auto after = shell->build_extra_window(spec);
  ASSERT_FALSE(after.has_value());
  EXPECT_TRUE(after.error().not_ready);
  EXPECT_FALSE(shell->native_handle("bar-2").has_value());
  EXPECT_FALSE(shell->scale_factor("bar-2").has_value());
  EXPECT_FALSE(shell->close_window("bar-2"));
}

TEST_F(BarShellOverApp, SpawnedWorkRunsOnTheAsyncRunTime) {
  std::latch ran(1);
  std::atomic<bool> on_worker{false};
  shell->spawn([&] {
    on_worker = on_runtime_worker();
    ran.count_down();
  });
  ran.wait();
  EXPECT_TRUE(on_worker.load());
}

}  // namespace
}  // namespace velmoth
