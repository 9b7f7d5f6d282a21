// The notification reader and the taskbar badges against the desk's notification listener and
// taskbar: what is announced once, what is counted, what a hung listener costs, and how the
// badges of the taskbar and the notification counts make one map.
#include "tray/toasts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/notification_listener.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/desk/notifications_control.hpp"
#include "platform/standin/desk/scenario.hpp"
#include "platform/standin/shell_control.hpp"
#include "support/command_fixture.hpp"
#include "tray/badges.hpp"

// Cases name only the fields they set; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velmoth {
namespace {

namespace control = platform::desk::control;

// Every test starts and ends with the desk's notifications, the toast state and the badge state
// reset, because that state lives outside the fixture object. A test puts toasts or taskbar
// buttons on the desk, runs pass() for one read of the listener, then looks at the collected
// toasts or at the map badges() gives.
class ToastTest : public test::CommandTest {
 protected:
  void SetUp() override {
    control::reset_notifications();
    reset_toasts();
    reset_badges();
    change_handlers([](CommandHandlers& h) {
      install_toast_commands(h);
      install_badge_commands(h, {}, {});
    });
  }
  void TearDown() override {
    control::reset_notifications();
    reset_toasts();
    reset_badges();
  }
  // Runs one read and returns its result, which is false when the listener hangs or access is
  // denied. Announcements are appended and never cleared, so a test compares the total over all
  // its passes.
  bool pass() {
    return toast_pass(memory, [this](const Json& r) { toasts.push_back(r); });
  }
  // The result stays null when badges_pass does not call the sender, which is how a test sees that
  // an unchanged map was not sent again.
  Json badges() {
    Json sent = nullptr;
    badges_pass(22631, [&](const Json& m) { sent = m; });
    return sent;
  }

  // Carried from one pass to the next, so that a later pass can tell new toasts from known ones.
  // It is new for each test, which makes the test's first pass() the first read.
  ToastReaderMemory memory;
  std::vector<Json> toasts;
};

TEST_F(ToastTest, OnlyToastsThatCameAfterTheFirstReadAreAnnouncedOnce) {
  // These ten are on the desk before the first pass, so they become the known set without being
  // announced.
  for (std::uint32_t id = 1; id <= 10; ++id) control::show_toast({id, "Mail!App", "Mail", {"old"}});
  ASSERT_TRUE(pass());
  EXPECT_TRUE(toasts.empty()) << "the first read announces nothing";
  // The first text is tidied to "Anna wrote" and becomes the title. The blank one is dropped, so
  // "Lunch?" becomes the body. The app id is a file path, so "path" repeats it unchanged.
  control::show_toast({11, "C:\\Apps\\chat.exe", "Chat", {"  Anna\n\t wrote ", " ", "Lunch?"}});
  // An old toast goes away in the same pass that brings a new one; the removal must not make the
  // remaining old ones look new.
  control::dismiss_toast(3);
  ASSERT_TRUE(pass());
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0],
            Json::parse(R"({"id":11,"app":"C:\\Apps\\chat.exe","path":"C:\\Apps\\chat.exe","name":"Chat",
                                       "title":"Anna wrote","body":"Lunch?"})"));
  ASSERT_TRUE(pass());
  EXPECT_EQ(toasts.size(), 1u) << "never twice";
  // Mail!App was seen only in the first read and is not in this list.
  EXPECT_EQ(test::json_of(call("toast_apps")), Json::parse(R"([["C:\\Apps\\chat.exe","Chat"]])"));
}

TEST_F(ToastTest, TheProgramsOwnToastsAreCountedButNeverAnnounced) {
  // The empty first read matters: without it the toasts below would be silent merely for being in
  // the first read.
  ASSERT_TRUE(pass());
  // Two executable paths and one packaged app id, with the program's name written in different
  // letter case.
  const char* own[] = {"C:\\Program Files\\Larkspan\\LARKSPAN.EXE", "Studio.Quorl.VelMoth_x!App",
                       "C:\\x\\velmoth.exe"};
  std::uint32_t id = 1;
  for (const char* app : own) control::show_toast({id++, app, "Larkspan", {"hi"}});
  control::show_toast({id++, "Other!App", "Other", {"hi"}, false});  // its app cannot be read
  ASSERT_TRUE(pass());
  EXPECT_TRUE(toasts.empty());
  std::lock_guard lock(toast_counts().mutex);
  EXPECT_EQ(toast_counts().counts.size(), 3u) << "counted, except the one whose app is unreadable";
}

TEST_F(ToastTest, AHungListenerIsCancelledAndTheBackoffGrows) {
  control::hang_listener(true);
  EXPECT_FALSE(pass()) << "given up after 2 s";
  // The pending operation was cancelled rather than left running when the pass gave up.
  EXPECT_EQ(control::cancelled_listener_operations(), 1u);
  std::uint32_t backoff = 5;
  std::vector<std::uint32_t> seen;
  // Each result is fed back in: 5 doubles to 10, 20 and 40, then 80 is capped at 60 and stays
  // there. A success returns to 5 from any of these.
  for (int i = 0; i < 5; ++i) seen.push_back(backoff = next_toast_backoff(backoff, false));
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{10, 20, 40, 60, 60}));
  EXPECT_EQ(next_toast_backoff(backoff, true), 5u);
  control::hang_listener(false);
  // The listener answers again here, so the refused access alone makes the pass fail.
  control::set_listener_access(platform::kLISTENER_ACCESS_DENIED);
  EXPECT_FALSE(pass());
}

TEST_F(ToastTest, TidyingAndPaths) {
  EXPECT_EQ(tidy_toast_text(" a\n\t  b "), "a b");
  // The limit is 160 characters: 160 pass untouched, while 161 are cut to 159 plus the ellipsis,
  // which is 160 again.
  EXPECT_EQ(tidy_toast_text(std::string(160, 'x')), std::string(160, 'x'));
  EXPECT_EQ(tidy_toast_text(std::string(161, 'x')), std::string(159, 'x') + "\u2026");
  // A file path is used as it is; an app id gets the "shell:AppsFolder\" prefix.
  EXPECT_EQ(app_item_path("C:\\a.exe"), "C:\\a.exe");
  EXPECT_EQ(app_item_path("Mail_8we!App"), "shell:AppsFolder\\Mail_8we!App");
}

TEST_F(ToastTest, AccessCommandsRaiseTheNoticeAndAskTheUser) {
  control::set_listener_access(platform::kLISTENER_ACCESS_DENIED);
  EXPECT_EQ(test::json_of(call("notif_access")), "denied");
  EXPECT_EQ(services->status.snapshot().size(), 1u);
  // This only prepares the user's answer. Access changes when notif_request runs, and the notice
  // raised by the denied check above is gone afterwards.
  control::set_consent_answer(platform::kLISTENER_ACCESS_ALLOWED);
  EXPECT_EQ(test::json_of(call("notif_request")), "allowed");
  EXPECT_EQ(test::json_of(call("notif_access")), "allowed");
  EXPECT_TRUE(services->status.snapshot().empty());

  control::set_app_display_name("Mail_8we!App", "Mail");
  EXPECT_EQ(test::json_of(call("app_label", {{"id", "Mail_8we!App"}})), "Mail");
  // An unknown id gives an empty label, not an error.
  EXPECT_EQ(test::json_of(call("app_label", {{"id", "Unknown!App"}})), "");
}

// The consent prompt is answered when the user answers it, however long that takes (the
// reader's 2 s bound is not the user's); any answer but "allowed" opens the privacy page.
TEST_F(ToastTest, TheConsentRequestWaitsForTheUsersAnswer) {
  struct Case {
    std::uint32_t answer;
    std::chrono::milliseconds delay;
    const char* word;
    bool privacy_page;
  };
  // The 2,500 ms delay lies beyond the reader's 2 s, so a request sharing that bound would give up
  // before the answer came.
  const Case cases[] = {
      {platform::kLISTENER_ACCESS_ALLOWED, std::chrono::milliseconds(2'500), "allowed", false},
      {platform::kLISTENER_ACCESS_DENIED, std::chrono::milliseconds(0), "denied", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // Both the record of opened pages and the access are set back for each case, so nothing
    // carries over from the case before.
    platform::standin::clear_shell_executed();
    control::set_listener_access(platform::kLISTENER_ACCESS_UNSPECIFIED);
    control::set_consent_answer(c.answer);
    control::set_consent_delay(c.delay);
    EXPECT_EQ(test::json_of(call("notif_request")), c.word);
    EXPECT_EQ(test::json_of(call("notif_access")), c.word) << "the answer is the access from then on";
    const auto opened = platform::standin::shell_executed();
    EXPECT_EQ(std::ranges::any_of(
                  opened, [](const auto& r) { return r.file == "ms-settings:privacy-notifications"; }),
              c.privacy_page);
  }
}

TEST_F(ToastTest, BadgesComeFromTheTaskbarAndTheNotificationCounts) {
  // "99+" counts as 99, a badge that is no number becomes a dot, and "0" gives no entry at all.
  // Progress is a percentage turned into a fraction and held within 0 and 1: 45 gives 0.45, 150
  // gives 1.0 and -3 gives 0.0. With no badge text, the 3 is taken from "3 new messages".
  control::set_taskbar_buttons({
      {"Chat!App", "99+"},
      {"Glyph!App", "\xE2\x97\x8F"},
      {"Zero!App", "0"},
      {"Copy!App", "", false, 45.0},
      {"Over!App", "", false, 150.0},
      {"Neg!App", "", false, -3.0},
      {"Help!App", "", false, {}, "3 new messages"},
      {"Mail!App", "5"},
  });
  ASSERT_TRUE(pass());
  // Mail has a badge of 5 and one toast, and the map says 5, not 6. Notes has no taskbar button,
  // so its two toasts supply the count.
  control::show_toast({1, "Mail!App", "Mail", {"x"}});
  control::show_toast({2, "Notes!App", "Notes", {"x"}});
  control::show_toast({3, "Notes!App", "Notes", {"y"}});
  ASSERT_TRUE(pass());
  const Json expected = Json::parse(R"({
    "Chat!App": {"count": 99, "dot": false}, "Copy!App": {"dot": false, "progress": 0.45},
    "Glyph!App": {"dot": true}, "Help!App": {"count": 3, "dot": false},
    "Mail!App": {"count": 5, "dot": false}, "Neg!App": {"dot": false, "progress": 0.0},
    "Notes!App": {"count": 2, "dot": false}, "Over!App": {"dot": false, "progress": 1.0}})");
  EXPECT_EQ(badges(), expected);
  EXPECT_EQ(badges(), Json(nullptr)) << "unchanged: not sent again";
  EXPECT_EQ(test::json_of(call("badges_now")), expected);

  // On Windows 10 only the notification counts.
  reset_badges();
  // The taskbar buttons are still set but ignored for this build, so Mail falls from 5 to its
  // single toast.
  Json win10 = nullptr;
  badges_pass(19045, [&](const Json& m) { win10 = m; });
  EXPECT_EQ(
      win10,
      Json::parse(R"({"Mail!App": {"count": 1, "dot": false}, "Notes!App": {"count": 2, "dot": false}})"));
}

TEST_F(ToastTest, TheDefaultDesktopStartsWithToastsAndBadges) {
  // Shown before the reset, so Gone!App must be missing from the map below.
  control::show_toast({9, "Gone!App", "Gone", {"x"}});
  control::reset(platform::desk::default_scenario());
  ASSERT_TRUE(pass());
  EXPECT_TRUE(toasts.empty()) << "the first read announces nothing";
  EXPECT_EQ(badges(), Json::parse(R"({
    "C:\\Program Files\\Cloud Drive\\cloud_drive-sync.exe": {"count": 1, "dot": false},
    "Microsoft.VisualStudioCode": {"count": 2, "dot": false},
    "Microsoft.WindowsStore_8wekyb3d8bbwe!App": {"count": 1, "dot": false, "progress": 0.4}})"))
      << "the scenario's toasts replace what was there";
}

TEST_F(ToastTest, ThePaceFollowsTheUserAndTheDock) {
  // The callbacks capture the locals by reference, so each assignment below changes what the next
  // reader_poll_secs call sees.
  PollInputs in;
  bool desktop = true, started = true, full = false;
  std::uint32_t idle = 0;
  in.input_desktop = [&] { return desktop; };
  in.idle_ms = [&] { return idle; };
  in.bars_started = [&] { return started; };
  in.full_screen = [&] { return full; };
  EXPECT_EQ(reader_poll_secs(in), 1u);
  full = true;
  EXPECT_EQ(reader_poll_secs(in), 5u);
  // Hiding the badges slows the pace to 15 s although full screen, worth 5 s, is still on: the
  // slower pace wins.
  EXPECT_EQ(test::json_of(call("badges_shown", {{"shown", false}})), Json(nullptr));
  EXPECT_EQ(reader_poll_secs(in), 15u);
  idle = 120'000;
  EXPECT_EQ(reader_poll_secs(in), 60u);
  // Idle goes back to 0 so that the 60 s below can come only from the lost input desktop.
  idle = 0;
  desktop = false;
  EXPECT_EQ(reader_poll_secs(in), 60u);
}

}  // namespace
}  // namespace velmoth
