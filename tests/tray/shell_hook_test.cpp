// The shell-hook window against the desk: what the session, the display, power, the work area,
// Explorer and other programs' windows tell it reaches the window-events channel as the right
// kinds, and the flags other threads read follow. What the window sends is caught by the test's
// outlet; "nothing sent" is shown by a marker message (a logon notice) arriving next.
#include "tray/shell_hook.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "platform/device_notify.hpp"
#include "platform/display.hpp"
#include "platform/keyboard_layout.hpp"
#include "platform/message.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/desk/keyboard_control.hpp"
#include "platform/standin/desk/tray_control.hpp"
#include "platform/window.hpp"
#include "support/command_fixture.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

namespace control = platform::desk::control;
using Kind = WindowEventMessage;

// No test can check a logon as an event of its own, because `until_marker` stops at the first one.
constexpr std::uint32_t kLogon = 5;  // WTS_SESSION_LOGON: the marker

// `code` defaults to 0, so an expected `{Kind::work_area}` also states that no other code came
// with it.
struct Sent {
  Kind kind;
  std::uint32_t code = 0;
  friend bool operator==(const Sent&, const Sent&) = default;
};
// Lets a failed comparison print the kind and the code in place of raw bytes.
std::ostream& operator<<(std::ostream& o, const Sent& s) {
  return o << "kind " << static_cast<int>(s.kind) << " code " << s.code;
}

// What the window sent, in order.
class Catcher {
 public:
  // Called through the outlet while the test may be reading, hence the lock around the list.
  void take(Kind kind, std::uint32_t code) {
    std::lock_guard lock(mutex_);
    sent_.push_back({kind, code});
    cv_.notify_all();
  }
  // Everything sent before the marker this makes the desk send now (a logon notice).
  std::vector<Sent> until_marker() {
    // The window handles its messages in order, so whatever was caused before this notice is in
    // the list ahead of it. For example, a lock gives codes 7 and 5: the call returns the 7,
    // swallows the 5, and the next call starts behind both.
    control::session_event(kLogon);
    std::vector<Sent> out;
    for (;;) {
      // Taken anew in each round, so that `take` can add entries in between.
      std::unique_lock lock(mutex_);
      // After ten seconds the test fails here and gets what has arrived so far, instead of
      // hanging.
      if (!cv_.wait_for(lock, std::chrono::seconds(10), [&] { return next_ < sent_.size(); })) {
        ADD_FAILURE() << "the marker never came";
        return out;
      }
      const Sent s = sent_[next_++];
      if (s == Sent{Kind::session, kLogon}) return out;
      out.push_back(s);
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Sent> sent_;
  // The first entry not yet read. It stays between calls, so each call returns just what came
  // since the last marker.
  std::size_t next_ = 0;
};

// For steps where other kinds may come along with the one that matters.
int count(const std::vector<Sent>& sent, Kind kind) {
  return static_cast<int>(
      std::count_if(sent.begin(), sent.end(), [&](const Sent& s) { return s.kind == kind; }));
}

class ShellHookTest : public test::StandinTest {
 protected:
  void SetUp() override {
    control::set_machine_dir(machine.host("machine"));
    control::reset();
    std::filesystem::create_directories(machine.velmoth());  // where the log goes
    // Both flags outlive a test, so a lock or a dark display from the one before has to be
    // cleared.
    session_locked() = false;
    display_off() = false;
    ShellHookOutlets out;
    // The outlets point into this fixture, so the hook has to stop in `TearDown`, before the
    // members they use are gone.
    out.send_window_event = [this](Kind kind, std::uint32_t code) { catcher.take(kind, code); };
    // Takes the same mutex as the tests, so a test must release it before it waits for the window
    // to answer.
    out.is_listed = [this](platform::Hwnd h) {
      std::lock_guard lock(mutex);
      return listed.contains(h);
    };
    out.emit_all = [this](const std::string& name, const Json& payload) { note(name, payload); };
    out.emit_to = [this](const std::string& label, const std::string& name) {
      note(label + ":" + name, nullptr);
    };
    out.wake_feed_power = [this] { note("power", nullptr); };
    out.language_changed = [this] { note("language", nullptr); };
    out.clipboard_updated = [this] { note("clipboard", nullptr); };
    // Replaces the timed wait for more device changes with one the test ends itself, so the result
    // does not depend on how fast the changes come.
    out.device_gather = [this] {
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return gathered; });
    };
    // Set before the start, because the window registers for device notices as it comes up.
    control::refuse_device_notifications(platform::kAudioInterface, true);
    ASSERT_TRUE(start_shell_hook(std::move(out)));
    // The window is made on another thread. Events sent before it exists would be lost.
    ASSERT_NE(wait_shell_hook_ready(), 0);
  }
  void TearDown() override {
    // Comes first: a gathering still blocked in `device_gather` has nothing else to wake it while
    // the hook is being stopped.
    end_gathering();
    stop_shell_hook();
    control::refuse_device_notifications(platform::kAudioInterface, false);
  }

  std::string log() const { return test::read_host(machine.velmoth("velmoth.log")); }

  // The pages' events and wake-ups the window sent, in order, as "name payload".
  void note(const std::string& what, const Json& payload) {
    // A null payload leaves just the name, as in `power`; otherwise the payload follows it after a
    // space. Events for one window carry its label in front, as in `top:devices-changed`.
    std::lock_guard lock(mutex);
    notes.push_back(payload.is_null() ? what : what + " " + payload.dump());
    cv.notify_all();
  }
  // Returns whatever is there after ten seconds, so a missing note shows up in the caller's
  // comparison. With `n` 0 it returns the present list at once.
  std::vector<std::string> wait_notes(std::size_t n) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return notes.size() >= n; });
    return notes;
  }
  // Device changes are gathered until the test ends the wait, however slowly they come.
  void end_gathering() {
    std::lock_guard lock(mutex);
    gathered = true;
    cv.notify_all();
  }

  Catcher catcher;
  std::mutex mutex;
  std::condition_variable cv;
  std::set<platform::Hwnd> listed;
  std::vector<std::string> notes;
  // Stays true once set, so later device changes in the same test pass without a wait.
  bool gathered = false;
};

TEST_F(ShellHookTest, TheWindowIsAHiddenToolWindowRegisteredForTheShellHook) {
  const platform::Hwnd window = shell_hook_window();
  EXPECT_EQ(platform::get_class_name(window), "VelMothShellHook");
  EXPECT_FALSE(platform::is_window_visible(window));
  EXPECT_TRUE(platform::get_window_long(window, platform::kGWL_EXSTYLE) & platform::kWS_EX_TOOLWINDOW);
  EXPECT_TRUE(shell_hook_active().load());
  // The thread started in `SetUp` is still running, so this start is refused and its empty outlets
  // are not put to use.
  EXPECT_FALSE(start_shell_hook({})) << "one thread at a time";
}

TEST_F(ShellHookTest, SessionChangesAreKind9WithTheirCodeAndMoveTheLockedFlag) {
  struct Step {
    const char* what;
    void (*act)();
    std::vector<Sent> sent;
    bool locked;
  };
  // The steps share one window, and each begins with the flag the step before left. The logon step
  // sends nothing but the marker and must find the flag still true from the remote lock; the
  // console connection then clears it.
  const Step steps[] = {
      {"lock", control::lock_session, {{Kind::session, platform::kWTS_SESSION_LOCK}}, true},
      {"unlock", control::unlock_session, {{Kind::session, platform::kWTS_SESSION_UNLOCK}}, false},
      {"remote",
       control::remote_connect,
       {{Kind::session, platform::kWTS_CONSOLE_DISCONNECT}, {Kind::session, platform::kWTS_REMOTE_CONNECT}},
       false},
      {"remote lock",
       [] { control::session_event(platform::kWTS_SESSION_LOCK); },
       {{Kind::session, 7}},
       true},
      {"a logon leaves the flag (it is the marker itself)", nullptr, {}, true},
      {"console",
       control::console_connect,
       {{Kind::session, platform::kWTS_REMOTE_DISCONNECT}, {Kind::session, platform::kWTS_CONSOLE_CONNECT}},
       false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.act != nullptr) s.act();
    // Reading up to the marker also proves that the window has handled the step. Checking the flag
    // earlier could still see its old value.
    EXPECT_EQ(catcher.until_marker(), s.sent);
    EXPECT_EQ(session_locked().load(), s.locked);
  }
}

TEST_F(ShellHookTest, OnlyTheDisplayComingBackOnChecksTheStrips) {
  // On, dimmed and on again: a dimmed display counts as on.
  control::display_power(1);
  control::display_power(2);
  control::display_power(1);
  EXPECT_EQ(catcher.until_marker(), std::vector<Sent>{});
  EXPECT_FALSE(display_off().load());

  control::display_power(0);
  EXPECT_EQ(catcher.until_marker(), std::vector<Sent>{});
  EXPECT_TRUE(display_off().load());

  // Coming from off, dimmed already counts as on, so two changes give one check of the strips. Had
  // 1 counted as well, there would be two `work_area` entries.
  control::display_power(2);
  control::display_power(1);
  EXPECT_EQ(catcher.until_marker(), (std::vector<Sent>{{Kind::work_area}}));
  EXPECT_FALSE(display_off().load());
  const std::string line = "display: on, strips checked";
  const std::string text = log();
  ASSERT_NE(text.find(line), std::string::npos);
  // Searches again from just behind the first match, so a second line would be found.
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << "logged once";
}

TEST_F(ShellHookTest, ResumeWorkAreaAndDisplayChangesAreTheirKinds) {
  control::resume_from_sleep();
  EXPECT_EQ(catcher.until_marker(), (std::vector<Sent>{{Kind::resumed}}));

  // Another program's app bar takes a strip of the primary monitor.
  control::add_foreign_app_bar(platform::kABE_TOP, 40);
  // Counted and not compared as a whole list, since a new app bar may bring other kinds with it.
  EXPECT_EQ(count(catcher.until_marker(), Kind::work_area), 1);

  control::plug_monitor({"\\\\.\\DISPLAY2", {1920, 0, 3840, 1080}, false, 1.0});
  EXPECT_EQ(count(catcher.until_marker(), Kind::work_area), 1);

  // A settings change that is not the work area says nothing.
  platform::post_message(shell_hook_window(), platform::kWM_SETTINGCHANGE, 71, 0);
  EXPECT_EQ(catcher.until_marker(), std::vector<Sent>{});
}

TEST_F(ShellHookTest, FlashesScreenReaderAndPowerReachThePagesAndTheFeed) {
  const platform::Hwnd h = control::open_window({});
  control::set_foreground_lock(true);
  platform::flash_window_ex({32, h, platform::kFLASHW_ALL, 3, 0});
  control::set_screen_reader(true);
  control::power_status_change();
  // The flash note carries the handle of the flashing window; the other two have no payload.
  EXPECT_EQ(wait_notes(3),
            (std::vector<std::string>{"flash " + std::to_string(h), "screen-reader", "power"}));
  EXPECT_EQ(count(catcher.until_marker(), Kind::work_area), 0) << "none of them is a window-event kind";
}

TEST_F(ShellHookTest, KeyboardLanguageAndClipboardNoticesGoToTheirNeighbours) {
  const platform::Hwnd h = control::open_window({});
  // Two layouts are needed, or the request for the next one below would have nothing to change to.
  control::set_keyboard_layouts({0x0409, 0x0407});
  control::set_window_layout(h, 0x0407);  // the user switched
  (void)platform::post_message(h, platform::kWM_INPUTLANGCHANGEREQUEST, platform::kINPUTLANGCHANGE_FORWARD,
                               platform::kHKL_NEXT);  // the program takes its next one
  (void)platform::post_message(shell_hook_window(), platform::kWM_CLIPBOARDUPDATE, 0, 0);
  auto notes = wait_notes(3);
  std::sort(notes.begin(), notes.end());  // the program takes its layout on its own thread
  // `language` comes twice: once for the user's switch and once for the layout the program takes
  // itself.
  EXPECT_EQ(notes, (std::vector<std::string>{"clipboard", "language", "language"}));
}

TEST_F(ShellHookTest, DeviceChangesWithinTheWaitGiveOneNoticeToTheVask) {
  // Three changes of one class and one of another, so the single notice below covers both classes.
  for (bool arrival : {true, false, true}) control::device_change(platform::kHidInterface, arrival);
  control::device_change(platform::kBluetoothLeInterface, true);
  // The marker gets through while the gathering is blocked, so the wait cannot be running on the
  // window's own thread.
  EXPECT_EQ(catcher.until_marker(), std::vector<Sent>{}) << "the window has taken all four";
  EXPECT_EQ(wait_notes(0), std::vector<std::string>{}) << "nothing before the wait ends";
  end_gathering();
  EXPECT_EQ(wait_notes(1), std::vector<std::string>{"top:devices-changed"});
  // `gathered` is still true, so this change has its own short gathering and brings a second
  // notice.
  control::device_change(platform::kHidInterface, true);  // after the wait: another one
  EXPECT_EQ(wait_notes(2), (std::vector<std::string>{"top:devices-changed", "top:devices-changed"}));
  // A class whose registration was refused is logged and brings nothing.
  EXPECT_NE(log().find("devices: no audio notices"), std::string::npos);
  // The HID registration was accepted, so the refusal of one class does not affect the others.
  EXPECT_EQ(log().find("devices: no HID notices"), std::string::npos);
}

TEST_F(ShellHookTest, OtherProgramsWindowsAreWindowsChangedAndTitlesAreRedraws) {
  control::FakeWindow hidden;
  // A window that is never shown has no place in the dock, so creating it is not reported.
  hidden.visible = false;
  control::open_window(hidden);
  EXPECT_EQ(catcher.until_marker(), std::vector<Sent>{}) << "a window made hidden";

  control::FakeWindow shown;
  shown.title = "Notes";
  const platform::Hwnd h = control::open_window(shown);
  EXPECT_EQ(catcher.until_marker(), (std::vector<Sent>{{Kind::windows_changed}}));
  control::retitle(h, "Notes *");
  EXPECT_EQ(catcher.until_marker(), (std::vector<Sent>{{Kind::redraw}}));
  // Only a window the dock lists changes the dock when it goes.
  const platform::Hwnd other = control::open_window(shown);
  EXPECT_EQ(catcher.until_marker(), (std::vector<Sent>{{Kind::windows_changed}}));
  {
    // The block ends the lock before a window is closed. `is_listed` needs the same mutex, and
    // holding it while waiting for the marker would block both sides.
    std::lock_guard lock(mutex);
    listed.insert(h);
  }
  // `other` was reported when it opened but is not in `listed`, so its closing is silent, unlike
  // that of `h`.
  control::close_window(other);
  EXPECT_EQ(catcher.until_marker(), std::vector<Sent>{}) << "never listed";
  control::close_window(h);
  EXPECT_EQ(catcher.until_marker(), (std::vector<Sent>{{Kind::windows_changed}}));
}

// `watch_flash` from every dock window: one thread, whose news goes through the core hook.
class WatchFlashTest : public test::CommandTest {
 protected:
  void SetUp() override {
    control::set_machine_dir(machine.host("machine"));
    control::reset();
    change_handlers([](CommandHandlers& h) { install_shell_hook_commands(h); });
    // Here the outlets are those the command sets up itself, and the news is caught one step
    // later, at the core hook.
    hooks().bar.send_window_event = [this](Kind kind, std::uint32_t code) { catcher.take(kind, code); };
  }
  // Must come before `catcher` is destroyed, because the hook still sends to it.
  void TearDown() override { stop_shell_hook(); }
  Catcher catcher;
};

TEST_F(WatchFlashTest, EveryDockWindowCallsItAndOnlyTheFirstStartsTheWindow) {
  // Both calls answer null, so a dock window cannot tell from the reply whether it was the one
  // that started the thread.
  EXPECT_EQ(test::json_of(call("watch_flash", Json::object(), "bar")), Json(nullptr));
  EXPECT_EQ(test::json_of(call("watch_flash", Json::object(), "bar-2")), Json(nullptr));
  ASSERT_NE(wait_shell_hook_ready(), 0);
  int windows = 0;
  // Each search continues behind the window found last and ends at 0, so the loop counts all
  // windows of this class.
  for (platform::Hwnd h = 0; (h = platform::find_window_ex(0, h, "VelMothShellHook", std::nullopt)) != 0;)
    ++windows;
  EXPECT_EQ(windows, 1);
  control::lock_session();
  // One entry and not two, although two dock windows asked for the news.
  EXPECT_EQ(catcher.until_marker(), (std::vector<Sent>{{Kind::session, platform::kWTS_SESSION_LOCK}}));
}

}  // namespace
}  // namespace velmoth
