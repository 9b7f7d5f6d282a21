// Do Not Disturb held for the quiet mode and always given back: `dnd_quiet` and `dnd_state`
// against the desk's notification mode, the marker file, the recovery at the next start and the
// restore at exit.
#include "tray/dnd.hpp"

#include <gtest/gtest.h>

#include "core/data_folder.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/notification_mode.hpp"
#include "platform/standin/desk/notification_control.hpp"
#include "platform/standin/files_control.hpp"
#include "support/command_fixture.hpp"
#include "tray/dnd_commands.hpp"
#include "tray/tray_fixture.hpp"

namespace velmoth {
namespace {

namespace control = platform::desk::control;

// The tests work from both sides: `quiet` and `call` send commands as a page would, while
// `control` plays Windows and the user. The hold in memory, the marker file and the desk's mode
// are checked separately, because they can end up different.
class DndTest : public test::CommandTest {
 protected:
  void SetUp() override {
    // 26300 is a build on which Do Not Disturb may be changed. Tests of other builds call `build`
    // again.
    build("26300");
    control::reset_notification_mode();
    reset_dnd_subscription();
    dnd_hold() = {};
    platform::create_directories(data_folder());
  }
  // The mode, the hold and the build variable belong to the process and would carry over into the
  // next test.
  void TearDown() override {
    control::reset_notification_mode();
    dnd_hold() = {};
    platform::unset_env("LARKSPAN_BUILD");
  }
  static void build(const char* b) { platform::set_env("LARKSPAN_BUILD", b); }

  Json quiet(bool on) { return test::json_of(call("dnd_quiet", {{"on", on}})); }
  // `windows` is the mode Windows reports after the command, which need not match what was asked
  // for.
  static Json reply(const char* state, const char* note, const char* windows) {
    return {{"state", state}, {"note", note}, {"windows", windows}};
  }
  bool marker() { return platform::read_file(dnd_marker_path(), kMaxDndMarkerBytes).has_value(); }
  // A failed `ASSERT_TRUE` leaves this helper but not the calling test, which runs on with its
  // failure recorded.
  void write_marker(const std::string& text) { ASSERT_TRUE(platform::write_file(dnd_marker_path(), text)); }
  std::string log() { return test::read_host(machine.velmoth("velmoth.log")); }
};

constexpr const char* kSet = "Windows Do Not Disturb is on";

TEST_F(DndTest, HoldingTwiceThenGivingBack) {
  EXPECT_EQ(quiet(true), reply("set", kSet, "priority"));
  EXPECT_EQ(control::notification_mode(), 1u);
  // Read from the file and not from `dnd_hold()`, since the file is all that the next start has to
  // go by.
  const auto m = parse_json(*platform::read_file(dnd_marker_path(), kMaxDndMarkerBytes));
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)["profile"], "priority");
  EXPECT_EQ((*m)["build"], 26300) << "the build it was written on";
  EXPECT_EQ(platform::read_file(dnd_marker_path(), kMaxDndMarkerBytes)->find(' '), std::string::npos)
      << "compact";

  // With the profile call made to fail, a second hold that tried to set it again could not answer
  // `set`.
  control::fail_notification_profile(true);  // a second hold touches nothing
  EXPECT_EQ(quiet(true), reply("set", kSet, "priority"));
  control::fail_notification_profile(false);

  EXPECT_EQ(quiet(false), reply("restored", "", "off"));
  EXPECT_FALSE(marker());
  // The first `false` already gave the mode back, so nothing is held and the answer is `none`.
  EXPECT_EQ(quiet(false), reply("none", "", "off"));
}

TEST_F(DndTest, WhatWindowsAndTheUserDoDecideTheOutcome) {
  struct Case {
    const char* what;
    void (*before)();
    Json on;
    Json off;
    // Checked after quiet is turned on and before it is turned off.
    bool marker_after;
    // Checked at the very end, after quiet is off again. It shows that a mode Larkspan did not set
    // is not changed.
    std::uint32_t mode_after;
  };
  // In all four cases nothing is held: no marker is written and turning quiet off answers `none`.
  // If the user had set the mode to 1, it is still 1 afterwards.
  const Case cases[] = {
      {"already on by the user", [] { control::user_sets_notification_mode(1); },
       reply("already", "Do Not Disturb was already on in Windows. Larkspan leaves it as it is.", "priority"),
       reply("none", "", "priority"), false, 1},
      {"Windows does not follow the profile", [] { control::notification_profile_ignored(true); },
       reply("not-followed",
             "Windows did not turn Do Not Disturb on. Notifications from other apps still show.", "off"),
       reply("none", "", "off"), false, 0},
      {"the mode cannot be read", [] { control::fail_notification_mode_read(true); },
       reply("unreadable", "Windows would not say if Do Not Disturb is on, so Larkspan left it alone.",
             "unknown"),
       reply("none", "", "unknown"), false, 0},
      {"an unverified build", [] { platform::set_env("LARKSPAN_BUILD", "22631"); },
       reply("refused",
             "This Windows version is not one Larkspan was checked on, so it did not touch Do Not Disturb. "
             "Turn it "
             "on in Windows.",
             "off"),
       reply("none", "", "off"), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    control::reset_notification_mode();
    build("26300");
    // Has to follow the reset and `build`, which would otherwise undo the mode or the build number
    // it sets.
    c.before();
    EXPECT_EQ(quiet(true), c.on);
    EXPECT_EQ(marker(), c.marker_after);
    EXPECT_EQ(quiet(false), c.off);
    EXPECT_EQ(control::notification_mode(), c.mode_after);
  }
}

TEST_F(DndTest, TheUserChangingTheModeWhileHeldIsRespected) {
  ASSERT_EQ(quiet(true)["state"], "set");
  // The mode is no longer the one that was set, so giving it back would overrule the user. The
  // hold ends without a change to the mode, and the marker goes with it.
  control::user_sets_notification_mode(0);
  EXPECT_EQ(quiet(false),
            reply("user-changed", "You changed Do Not Disturb in Windows, so Larkspan left it as you set it.",
                  "off"));
  EXPECT_FALSE(marker());

  ASSERT_EQ(quiet(true)["state"], "set");
  // Switched on after the hold is in place, so that turning the mode on works and just the attempt
  // to turn it off is ignored.
  control::notification_profile_ignored(true);
  EXPECT_EQ(quiet(false),
            reply("not-followed", "Windows kept Do Not Disturb on. Turn it off in Windows.", "priority"));
  EXPECT_TRUE(marker()) << "kept for the next start";
  // The hold in memory ends although the mode is still on. From here the marker alone records that
  // it has to be given back.
  EXPECT_FALSE(dnd_hold().held);
}

TEST_F(DndTest, AMarkerThatCannotBeWrittenGivesTheHoldBack) {
  // The marker is written through a `.tmp` file, so refusing to create that one makes the write
  // fail. Without a marker, a run that ended early would leave Do Not Disturb on with nothing for
  // the next start to recover from, so the hold is undone at once.
  platform::standin::inject_file_fault(
      {dnd_marker_path() + ".tmp", platform::standin::kFileOpCreate, platform::FileErrorKind::AccessDenied});
  EXPECT_EQ(
      quiet(true),
      reply("not-followed",
            "Larkspan could not note that it turned Do Not Disturb on, so it turned it off again.", "off"));
  EXPECT_EQ(control::notification_mode(), 0u) << "the mode as it was";
  EXPECT_FALSE(marker());
  EXPECT_FALSE(dnd_hold().held);
}

TEST_F(DndTest, TheRecoveryJudgesTheMarkerLeftBehind) {
  struct Case {
    const char* what;
    const char* marker;
    const char* build;
    // The mode Windows is in when the recovery starts.
    std::uint32_t mode;
    // Whether the quiet mode is still on, in which case the hold is taken over and not given back.
    bool focus;
    // Empty when there was no marker to judge.
    std::optional<DndOutcome> outcome;
    bool kept;
    std::uint32_t mode_after;
  };
  const auto o = [](const char* code, const char* note) { return std::optional<DndOutcome>({code, note}); };
  // The profile is compared with its case and the build must be a JSON number. A marker from
  // another build is removed, as 26100 is under 26300. One whose build matches but is not verified
  // stays, with the mode untouched. The last case alone changes the mode, from 1 to 0.
  const Case cases[] = {
      {"no marker", nullptr, "26300", 1, false, std::nullopt, false, 1},
      {"profile in capitals", R"({"profile":"Priority","at":1,"build":26300})", "26300", 1, false,
       o("marker-ignored", "marker unreadable, removed"), false, 1},
      {"build as text", R"({"profile":"priority","at":1,"build":"26300"})", "26300", 1, false,
       o("marker-ignored", "marker unreadable, removed"), false, 1},
      {"another build", R"({"profile":"priority","at":1,"build":26100})", "26300", 1, false,
       o("marker-ignored", "marker from another Windows build, removed"), false, 1},
      {"unverified build", R"({"profile":"priority","at":1,"build":22631})", "22631", 1, false,
       o("refused", "build not verified, marker kept"), true, 1},
      {"the user changed it", R"({"profile":"priority","at":1,"build":26300})", "26300", 0, false,
       o("user-changed", "Do Not Disturb no longer as set, marker removed"), false, 0},
      {"quiet still on", R"({"profile":"priority","at":1,"build":26300})", "26300", 1, true,
       o("set", "Quiet is on, still holding Do Not Disturb"), true, 1},
      {"restored", R"({"profile":"priority","at":1,"build":26300})", "26300", 1, false,
       o("restored", "Do Not Disturb restored after the last run ended"), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    control::reset_notification_mode();
    control::user_sets_notification_mode(c.mode);
    build(c.build);
    // Imitates a fresh start. The case where quiet is still on leaves both a hold and a marker,
    // and either would spoil the case after it.
    dnd_hold() = {};
    platform::delete_file(dnd_marker_path());
    if (c.marker != nullptr) write_marker(c.marker);
    EXPECT_EQ(dnd_task(c.focus), c.outcome);
    EXPECT_EQ(marker(), c.kept);
    EXPECT_EQ(control::notification_mode(), c.mode_after);
    // True for a single case: quiet is on and the outcome is `set`.
    EXPECT_EQ(dnd_hold().held, c.focus && c.outcome && c.outcome->code == "set");
  }
}

TEST_F(DndTest, RecoveryLogsItsOutcomeAndTheExitGivesAHeldModeBack) {
  // Mode 1 together with a matching marker is what a run that ended without giving back leaves
  // behind.
  control::user_sets_notification_mode(1);
  write_marker(R"({"profile":"priority","at":1,"build":26300})");
  // The recovery takes the state of the quiet mode from the settings file. With `focus` true it
  // takes over the old hold, and that gives the exit below something to restore.
  test::write_host(machine.velmoth("config.json"), R"({"focus":true})");
  run_dnd_recovery();
  EXPECT_NE(log().find("dnd: left-over marker: set (Quiet is on, still holding Do Not Disturb)"),
            std::string::npos);
  ASSERT_TRUE(dnd_hold().held);

  // `focus` is still true in the settings, yet the mode goes back to 0: the exit releases a hold
  // whatever the quiet mode says.
  restore_dnd_at_exit(5000);
  EXPECT_FALSE(dnd_hold().held);
  EXPECT_EQ(control::notification_mode(), 0u);
  EXPECT_FALSE(marker());
}

TEST_F(DndTest, StateSubscribesOnceAndSendsEveryChange) {
  build("22000");
  EXPECT_EQ(test::json_of(call("dnd_state")), "unknown") << "not readable before 22621";
  // This change comes after the call on build 22000. Had that call subscribed, an `alarms` event
  // would be in the list below.
  control::user_sets_notification_mode(2);
  build("22631");
  EXPECT_EQ(test::json_of(call("dnd_state")), "alarms");
  EXPECT_EQ(test::json_of(call("dnd_state")), "alarms");
  control::user_sets_notification_mode(0);
  std::vector<Json> sent;
  for (const auto& e : sink->events())
    if (e.name == "dnd-state") sent.push_back(e.payload);
  // Two calls were made on 22631 and the mode changed once after them. Two registrations would
  // have sent `off` twice.
  EXPECT_EQ(sent, std::vector<Json>{"off"}) << "one registration, and none on 22000";

  // Forgets the earlier registration, so the next call tries to subscribe again and now fails. The
  // second call must not add another line to the log.
  reset_dnd_subscription();
  control::fail_notification_mode_events(true);
  call("dnd_state");
  call("dnd_state");
  EXPECT_EQ(test::occurrences(log(), "dnd: NotificationModeChanged is not available here"), 1u);
}

}  // namespace
}  // namespace velmoth
