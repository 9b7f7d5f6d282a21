// Browser arguments with the test-rig switch, and the process-failure actions.
#include "app/browser_args.hpp"

#include <gtest/gtest.h>

namespace velmoth {
namespace {

// The crash log writes these kinds as numbers: kind=0 for the browser and kind=1 for a renderer.
constexpr auto kBrowser = platform::ProcessFailureKind::browser_exited;
constexpr auto kRenderer = platform::ProcessFailureKind::renderer_exited;

// A changed length shows that an argument set was edited; a change that keeps the length passes
// here.
TEST(BrowserArgs, SetLengths) {
  EXPECT_EQ(kFullBrowserArgs.size(), 139u);
  EXPECT_EQ(kShortBrowserArgs.size(), 108u);
}

// The port is added only when the account name matches as a whole, in either case, and the switch
// is exactly "1". The full set gets 9222 and the short set 9223.
TEST(BrowserArgs, RigSwitch) {
  const std::string full(kFullBrowserArgs), short_set(kShortBrowserArgs);
  struct Case {
    std::optional<std::string> account;
    std::optional<std::string> rig;
    std::string base;
    std::string want;
  } cases[] = {
      {"WDAGUtilityAccount", "1", full, full + " --remote-debugging-port=9222"},
      {"wdagutilityaccount", "1", short_set, short_set + " --remote-debugging-port=9223"},
      {"WDAGUtilityAccount", "true", full, full},
      {"WDAGUtilityAccount", "11", full, full},
      {"WDAGUtilityAccount", std::nullopt, full, full},
      {"WDAGUtilityAccount ", "1", full, full},  // 19 characters
      {"me", "1", full, full},
      {std::nullopt, "1", full, full},
  };
  for (const auto& c : cases) EXPECT_EQ(browser_args_for(c.base, c.account, c.rig), c.want);
}

struct Calls {
  std::vector<std::string> lines;
  std::vector<std::string> reloaded;
  int notices = 0;
  int relaunches = 0;
  int settings_destroyed = 0;
};

class FailureTest : public ::testing::Test {
 protected:
  // The actions capture `this` and only record what was asked, so nothing is really reloaded or
  // restarted. Time is `start` plus `elapsed`, which lets a test cross the ten-second limit
  // without waiting.
  FailureTest() {
    actions.now = [this] { return start + elapsed; };
    actions.seconds_running = [this] { return running; };
    // A fixed time lets the tests compare whole log lines; the spacing of reloads is measured with
    // `now` instead.
    actions.unix_secs = [] { return std::uint64_t{1700000000}; };
    actions.append_crash_log = [this](const std::string& l) { calls.lines.push_back(l); };
    actions.reload = [this](const std::string& l) { calls.reloaded.push_back(l); };
    actions.persist_webview_notice = [this] { ++calls.notices; };
    actions.relaunch_self = [this] { return ++calls.relaunches > 0; };
    actions.destroy_settings_window = [this] { ++calls.settings_destroyed; };
  }
  // `at_seconds` counts from `start`, not from the previous failure.
  FailureAction fail(const std::string& label, platform::ProcessFailureKind kind, int at_seconds) {
    elapsed = std::chrono::seconds(at_seconds);
    return on_webview_process_failed(memory, actions, label, kind);
  }
  // Carries the reload times from one `fail` to the next. Each test gets a new fixture and so
  // begins with none.
  FailureMemory memory;
  ProcessFailureActions actions;
  Calls calls;
  FailureMemory::Clock::time_point start = FailureMemory::Clock::now();
  FailureMemory::Clock::duration elapsed{};
  std::uint64_t running = 30;
};

// Only a reload starts the ten seconds anew. For top, the failures at 3 and 10 are merely logged,
// so the one at 12 is measured from the reload at 0 and reloads again; measured from 10 it would
// have been refused.
TEST_F(FailureTest, RendererReloadedAtMostOncePerTenSecondsPerWindow) {
  EXPECT_EQ(fail("top", kRenderer, 0), FailureAction::Reload);
  EXPECT_EQ(fail("bar", kRenderer, 0), FailureAction::Reload);  // its own key
  EXPECT_EQ(fail("top", kRenderer, 3), FailureAction::Log);
  EXPECT_EQ(fail("top", kRenderer, 10), FailureAction::Log);  // exactly 10 s is not fresh
  EXPECT_EQ(fail("top", kRenderer, 12), FailureAction::Reload);
  EXPECT_EQ(calls.reloaded, (std::vector<std::string>{"top", "bar", "top"}));
  // Every failure is logged, whether or not it leads to a reload: five failures, five lines.
  ASSERT_EQ(calls.lines.size(), 5u);
  EXPECT_EQ(calls.lines[0], "1700000000 webview2 process failed kind=1 window=top action=Reload");
  EXPECT_EQ(calls.lines[2], "1700000000 webview2 process failed kind=1 window=top action=Log");
}

TEST_F(FailureTest, BrowserProcessReloadsInFirstMinuteThenRestarts) {
  running = 30;
  EXPECT_EQ(fail("bar", kBrowser, 0), FailureAction::Reload);
  EXPECT_EQ(fail("top", kBrowser, 5), FailureAction::Log);  // same shared browser, within 10 s
  // From here on the failures lie at least 100 seconds apart, so the ten-second rule never applies
  // and the running time alone decides: 59 still reloads, 60 restarts.
  running = 300;
  EXPECT_EQ(fail("top", kBrowser, 300), FailureAction::Restart);
  EXPECT_EQ(calls.notices, 1);
  EXPECT_EQ(calls.relaunches, 1);
  running = 59;
  EXPECT_EQ(fail("bar", kBrowser, 400), FailureAction::Reload);
  running = 60;
  EXPECT_EQ(fail("bar", kBrowser, 500), FailureAction::Restart);
}

// At 30 seconds running, a first browser failure of a bar would reload. For settings the window is
// destroyed instead, and the failure leaves the bars' ten seconds untouched, so bar can reload one
// second later.
TEST_F(FailureTest, SettingsBrowserIsOnlyLoggedAndItsWindowDestroyed) {
  EXPECT_EQ(fail("settings", kBrowser, 0), FailureAction::Log);
  EXPECT_EQ(calls.settings_destroyed, 1);
  EXPECT_EQ(calls.lines.back(), "1700000000 webview2 process failed kind=0 window=settings action=Log");
  EXPECT_EQ(fail("bar", kBrowser, 1), FailureAction::Reload);  // the settings key is not the shared one
  EXPECT_TRUE(calls.reloaded == std::vector<std::string>{"bar"});
}

TEST_F(FailureTest, OtherKindsAndBrokenMemoryOnlyLog) {
  EXPECT_EQ(fail("top", platform::ProcessFailureKind::other, 0), FailureAction::Log);
  EXPECT_EQ(calls.lines.back(), "1700000000 webview2 process failed kind=2 window=top action=Log");
  // Without its memory the handler cannot tell when it last reloaded, so it does not reload at
  // all. This first renderer failure of bar would otherwise have reloaded; the log line is still
  // written.
  memory.break_lock_for_test();
  EXPECT_EQ(fail("bar", kRenderer, 100), FailureAction::Log);
  EXPECT_TRUE(calls.reloaded.empty());
  EXPECT_EQ(calls.lines.back(), "1700000000 webview2 process failed kind=1 window=bar action=Log");
}

}  // namespace
}  // namespace velmoth
