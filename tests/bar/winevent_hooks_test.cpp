// The hook threads against the simulated desktop: which window events become which window-event
// messages, how the show/hide hook follows Explorer, what a hook that cannot be set leaves, and
// how pointer moves feed the hit loop. Every check waits for an event the thread reports (a
// recorded message, a changed atomic), never for time to pass.
#include "bar/winevent_hooks.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "bar/hits.hpp"
#include "bars_fixture.hpp"
#include "platform/input.hpp"
#include "platform/message.hpp"

namespace velmoth {
namespace {

using platform::Hwnd;
using Kind = WindowEventMessage;
using Kinds = std::vector<Kind>;
namespace control = platform::desk::control;

class WinEventHooksTest : public test::BarsTest {
 protected:
  void SetUp() override {
    BarsTest::SetUp();
    // Opened before the hook thread runs, so their own opening does not show up among the
    // messages. There are two so that fence() can switch between them.
    fences[0] = open("C:\\Fence\\one.exe");
    fences[1] = open("C:\\Fence\\two.exe");
  }
  void TearDown() override {
    // The thread is stopped before the base takes down the desk, since its links also point into
    // this fixture.
    stop();
    BarsTest::TearDown();
  }

  Hwnd open(const std::string& exe, platform::Rect r = {100, 100, 500, 400}, Hwnd parent = 0) {
    control::FakeWindow w;
    w.exe = exe;
    w.rect = r;
    w.parent = parent;
    return control::open_window(w);
  }

  void start(bool shell_hook = false) {
    // Set before the thread starts, because it decides whether the show/hide hook covers every
    // process or Explorer's alone.
    shell_hook_registered = shell_hook;
    WinEventLinks links;
    links.send = [this](Kind k) {
      std::lock_guard lock(mutex);
      sent.push_back(k);
      cv.notify_all();
    };
    links.disconnect = [this] {
      std::lock_guard lock(mutex);
      disconnected = true;
    };
    links.shell_hook_registered = [this] { return shell_hook_registered.load(); };
    // The thread calls this to decide whether a hidden window matters: one that is not in `listed`
    // gives no message.
    links.listed = [this](Hwnd h) {
      std::lock_guard lock(mutex);
      return listed.contains(h);
    };
    std::promise<void> hooked;
    auto ready = hooked.get_future();
    links.hooked = [&hooked] { hooked.set_value(); };
    thread = std::thread([links] { winevent_hook_thread(links); });
    // Waits until the thread reports its hooks as set; an event raised before that would reach no
    // hook.
    ready.wait();
    links.hooked = nullptr;
  }
  void stop() {
    quit_hook_threads();
    // A test may call the thread function directly and not start a thread, so there may be nothing
    // to join.
    if (thread.joinable()) thread.join();
  }

  // What the thread sent for the events `act` raised, `foregrounds` of them foreground changes:
  // a foreground change to one of two fence windows follows them, and once its message came
  // everything raised before it has been handled. (A missing message fails the wait, after a
  // bound far beyond any delivery.)
  Kinds sent_for(const std::function<void()>& act, std::size_t foregrounds = 0) {
    {
      std::lock_guard lock(mutex);
      sent.clear();
    }
    act();
    return fence(foregrounds);
  }
  void wait_for(Kind kind) {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return std::ranges::count(sent, kind) > 0; }));
  }
  Kinds fence(std::size_t foregrounds_before = 0) {
    // Switching between the two windows makes each fence a real foreground change, even right
    // after another fence.
    fence_window = fence_window == fences[0] ? fences[1] : fences[0];
    control::set_foreground(fence_window);
    std::unique_lock lock(mutex);
    const bool came = cv.wait_for(lock, std::chrono::seconds(30), [&] {
      // `foregrounds_before` is the number of foreground messages the action itself causes. When
      // the action brings a window to the front it is 1, so the fence waits for the second one.
      return static_cast<std::size_t>(std::ranges::count(sent, Kind::foreground)) > foregrounds_before;
    });
    EXPECT_TRUE(came) << "the fence's foreground change never came";
    Kinds out = sent;
    // The last message is the fence's own and is taken off. If it did not come, the list stays
    // whole so that the failure shows what was sent.
    if (came) out.pop_back();
    sent.clear();
    return out;
  }

  Hwnd fences[2] = {0, 0};
  Hwnd fence_window = 0;
  std::atomic<bool> shell_hook_registered{false};
  std::mutex mutex;
  std::condition_variable cv;
  Kinds sent;
  std::set<Hwnd> listed;
  bool disconnected = false;
  std::thread thread;
};

TEST_F(WinEventHooksTest, WindowEventsBecomeTheirKindsAndEventsOfOtherObjectsOrUnlistedHiddenWindowsNone) {
  start();
  const Hwnd editor = open("C:\\Apps\\editor.exe");
  const Hwnd other = open("C:\\Apps\\other.exe");
  const Hwnd unlisted = open("C:\\Apps\\unlisted.exe");
  // Only these two count as windows the bar lists, which separates the two hide cases below:
  // `editor` gives windows_changed, `unlisted` nothing.
  listed = {editor, other};
  (void)fence();  // their own events

  struct Case {
    const char* name;
    std::function<void()> act;
    Kinds want;
  };
  // The cases run in order on the same windows: `other` is minimised before it is restored, and
  // `editor` is cloaked before it is hidden. An empty list means that the event must give no
  // message.
  const Case cases[] = {
      {"a window opens", [&] { open("C:\\Apps\\new.exe"); }, {Kind::shown}},
      {"a child window is shown",
       [&] {
         open("C:\\Apps\\editor.exe", {0, 0, 10, 10}, editor);
       },
       {}},
      {"a listed window is minimised",
       [&] { control::show(other, platform::kSW_MINIMIZE); },
       {Kind::windows_changed}},
      {"and restored", [&] { control::show(other, platform::kSW_SHOWNOACTIVATE); }, {Kind::windows_changed}},
      {"a window is cloaked", [&] { control::cloak(editor, true); }, {Kind::windows_changed}},
      {"a listed window is hidden",
       [&] { control::show(editor, platform::kSW_HIDE); },
       {Kind::windows_changed}},
      {"an unlisted one", [&] { control::show(unlisted, platform::kSW_HIDE); }, {}},
      {"a window in the background moves",
       [&] {
         control::move_window(other, {0, 0, 300, 300});
       },
       {}},
      {"another window comes to the front", [&] { control::set_foreground(other); }, {Kind::foreground}},
      // The last fence's window is in front now; the thread asks which one is when the move
      // reaches it, so the next fence waits for it.
      {"the foreground window moves",
       [&] {
         control::move_window(fence_window, {10, 10, 300, 300});
         wait_for(Kind::moved);
       },
       {Kind::moved}},
      {"a title changes", [&] { control::retitle(other, "Renamed"); }, {}},
  };
  // The number of foreground messages wanted is handed on, so that the fence does not take the
  // case's own foreground change for its own.
  for (const Case& c : cases)
    EXPECT_EQ(sent_for(c.act, std::ranges::count(c.want, Kind::foreground)), c.want) << c.name;
}

TEST_F(WinEventHooksTest, ExplorersTaskbarShownIsToldEveryTimeAndTheShowHideHookFollowsExplorer) {
  start(true);
  const std::uint32_t first = control::explorer_pid();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(show_hide_hook_process(), first) << "with the shell hook, show and hide come from Explorer only";

  const Hwnd tray = control::explorer_tray();
  const auto reshow = [&] {
    control::show(tray, platform::kSW_HIDE);
    control::show(tray, platform::kSW_SHOWNA);
  };
  // Two shows give two messages: unlike the merged kinds, the taskbar's are passed on one by one.
  EXPECT_EQ(sent_for([&] {
              reshow();
              reshow();
            }),
            (Kinds{Kind::taskbar_shown, Kind::taskbar_shown}));
  EXPECT_EQ(sent_for([&] { open("C:\\Apps\\new.exe"); }), Kinds{})
      << "other programs' windows: the shell hook's";

  control::restart_explorer();
  const std::uint32_t second = control::explorer_pid();
  ASSERT_NE(second, first);
  (void)sent_for(rehook_show_hide);
  // sent_for() ended with a fence, so the thread has already dealt with the rehook request when
  // the process is read.
  EXPECT_EQ(show_hide_hook_process(), second);

  // Explorer's process refuses the hook: every process instead, with the line.
  control::restart_explorer();
  control::fault_process_hooks(control::explorer_pid(), true);
  (void)sent_for(rehook_show_hide);
  // Process 0 stands for every process, as in SetWinEventHook.
  EXPECT_EQ(show_hide_hook_process(), 0u);
  EXPECT_EQ(logged("window events:"),
            std::vector<std::string>{
                fmt::format("window events: the show/hide hook for process {} failed, every process instead",
                            control::explorer_pid())});

  // No hook at all: the previous one stays.
  control::restart_explorer();
  control::fault_win_event_hooks(true);
  (void)sent_for(rehook_show_hide);
  control::fault_win_event_hooks(false);
  // A fresh hook on every process would read 0 as well, so the log line below is what proves that
  // the old hook was kept.
  EXPECT_EQ(show_hide_hook_process(), 0u);
  EXPECT_EQ(logged("window events:").back(),
            "window events: the show/hide hook failed, the previous one stays");
}

TEST_F(WinEventHooksTest, AHookThatCannotBeSetLeavesNoHookAndTheChannelDisconnected) {
  control::fault_win_event_hooks(true);
  WinEventLinks links;
  links.send = [](Kind) { FAIL() << "nothing can be sent"; };
  links.disconnect = [this] { disconnected = true; };
  // Runs on the test's own thread. With no hook set it returns instead of waiting for messages, so
  // the checks can follow directly.
  winevent_hook_thread(links);  // ends at once
  EXPECT_TRUE(disconnected);
  EXPECT_EQ(winevent_thread_id(), 0u);
  // No value means no show/hide hook at all, as opposed to 0, which is a hook on every process.
  EXPECT_EQ(show_hide_hook_process(), std::nullopt);
  EXPECT_EQ(logged("window events:"),
            std::vector<std::string>{"window events: a hook failed, the bar falls back to the slow tick"});

  // Only one process refusing: the fixed hooks hold, the show/hide hook falls back.
  control::fault_win_event_hooks(false);
  disconnected = false;
  // Only hooks aimed at Explorer's process fail now. The others are set as usual, so the channel
  // stays connected and start() gets its report.
  control::fault_process_hooks(control::explorer_pid(), true);
  start(true);
  EXPECT_FALSE(disconnected);
  EXPECT_EQ(show_hide_hook_process(), 0u);
}

class CursorHookTest : public test::BarsTest {
 protected:
  void SetUp() override {
    BarsTest::SetUp();
    // Freezing the tick count puts the once-per-second rule under the test's control; it moves on
    // only when a case sets it.
    control::freeze_tick_count(50'000);
    loop->neighbours.idle_ms = [this] { return idle.load(); };
  }
  void TearDown() override {
    quit_hook_threads();
    if (thread.joinable()) thread.join();
    BarsTest::TearDown();
  }
  void start() {
    thread = std::thread([l = loop] { cursor_hook_thread(l); });
    // Blocks while the mode is still 0, that is until the thread has stored how its hook turned
    // out.
    loop->cursor_mode.wait(0);
  }
  // Moves the pointer and waits until the hook counted it: every event raised before it has
  // been handled.
  void pointer_move() {
    // The count is read before the pointer moves; read afterwards it could already include this
    // move, and the wait would not end.
    const std::uint64_t before = loop->cursor_events.load();
    // `x` grows with every call, so the pointer really changes place each time.
    control::move_cursor({++x, 500});
    loop->cursor_events.wait(before);
  }

  std::shared_ptr<HitLoop> loop = std::make_shared<HitLoop>(bars);
  std::atomic<std::uint32_t> idle{0};
  std::thread thread;
  std::int32_t x = 0;
};

TEST_F(CursorHookTest, PointerMovesCountAndMarkThePassAndOtherMovesEndAnIdleSpellAtMostOncePerSecond) {
  start();
  EXPECT_EQ(loop->cursor_mode.load(), static_cast<std::uint8_t>(CursorHookMode::delivering));
  loop->busy = false;
  pointer_move();
  EXPECT_TRUE(loop->busy.load()) << "the loop was woken and counts as running";
  EXPECT_TRUE(loop->moved.load());

  control::FakeWindow w;
  const Hwnd other = control::open_window(w);
  struct Case {
    const char* name;
    std::uint32_t tick;
    std::uint32_t idle_ms;
    bool cleared;
  };
  // The flag is tested at most once per 1000 ms. 60000 tests and clears; 60999 is 999 ms later and
  // is skipped; 61000 tests but finds 120000 ms of idling, so the flag stays; 61500 is again too
  // soon; 62000 tests with 119999 ms, just under the limit, and clears.
  const Case cases[] = {
      {"active again", 60'000, 0, true},
      {"within the same second", 60'999, 0, false},
      {"a second later, still away", 61'000, 120'000, false},
      {"within a second of that test", 61'500, 0, false},
      {"a second after it, active", 62'000, 119'999, true},
  };
  for (const Case& c : cases) {
    control::freeze_tick_count(c.tick);
    idle = c.idle_ms;
    loop->idle_flag = true;
    control::move_window(other, {++x, 0, 400, 400});
    // The pointer move follows the window's move as a fence: once it is counted, the window's
    // event has been handled and idle_flag can be read.
    pointer_move();
    EXPECT_EQ(!loop->idle_flag.load(), c.cleared) << c.name;
  }
}

TEST_F(CursorHookTest, WithoutItsHookTheLoopPollsAndAtQuitTheModeIsNone) {
  control::fault_win_event_hooks(true);
  // Called on the test's own thread, where it returns at once because the hook fails; the mode it
  // leaves tells the hit loop to poll.
  cursor_hook_thread(loop);  // ends at once
  EXPECT_EQ(loop->cursor_mode.load(), static_cast<std::uint8_t>(CursorHookMode::silent));
  EXPECT_EQ(logged("cursor events:"),
            std::vector<std::string>{"cursor events: the hook failed, the hit loop polls"});

  control::fault_win_event_hooks(false);
  // The failed run left another mode behind, and start() waits for the value to leave 0, so it is
  // put back first.
  loop->cursor_mode = 0;
  start();
  quit_hook_threads();
  // Joined before the checks, as the mode and the thread id have their final values only once the
  // thread has ended.
  thread.join();
  EXPECT_EQ(loop->cursor_mode.load(), static_cast<std::uint8_t>(CursorHookMode::none));
  EXPECT_EQ(cursor_thread_id(), 0u);
}

}  // namespace
}  // namespace velmoth
