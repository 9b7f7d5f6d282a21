// The setup sequence's parts: the failed-install check, the thread table with the screenshot
// timer, and the first run's ending.
#include "app/setup_sequence.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "base/panic.hpp"
#include "maint/update_state.hpp"
#include "platform/files.hpp"
#include "platform/standin/files_control.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using test::host_exists;
using test::read_host;
using test::write_host;
using testing::HasSubstr;
using testing::Not;

// The update state is shared by the whole process, so it is emptied before and after each test;
// otherwise an "error" left by one test would show up in the next.
class FailedInstall : public test::StandinTest {
 protected:
  FailedInstall() { *lock_update_state() = {}; }
  ~FailedInstall() override { *lock_update_state() = {}; }

  std::string attempt() const { return machine.velmoth("update-attempt"); }
  // The file's last write as the check reads it, plus `age`.
  std::uint64_t written_plus(std::chrono::seconds age) const {
    auto info = platform::file_info(update_attempt_path());
    EXPECT_TRUE(info && info->last_write_ms);
    return *info->last_write_ms + static_cast<std::uint64_t>(std::chrono::milliseconds(age).count());
  }
  // Runs the check `age` after the file was written; answers how often "about" opened.
  int check(std::chrono::seconds age) {
    int about = 0;
    // The running version is fixed at 0.1.0 here, and the attempts in the tests are older or newer
    // than that.
    failed_install_check({"0.1.0", update_attempt_path(), written_plus(age), &status, [&] { ++about; }});
    return about;
  }
  std::vector<std::string> notice_codes() const {
    std::vector<std::string> codes;
    for (const auto& e : status.snapshot()) codes.push_back(e.notice.code);
    return codes;
  }

  StatusList status;
};

TEST_F(FailedInstall, AttemptsThatAreNotNewerAreDeleted) {
  // None of these is newer than 0.1.0: a build suffix does not raise a version, a release
  // candidate comes before its release, and "latest" or an empty file is no version. The age of
  // one hour rules out that a recent write is what decides.
  for (const char* text : {"0.1.0", "0.1.0\nshown", "0.0.9", "latest", "0.1.0+build5", "0.1.0-rc.1", ""}) {
    write_host(attempt(), text);
    EXPECT_EQ(check(1h), 0) << text;
    EXPECT_FALSE(host_exists(attempt())) << text;
  }
  EXPECT_TRUE(status.snapshot().empty());
  EXPECT_EQ(lock_update_state()->status, "");
}

TEST_F(FailedInstall, ARecentOrFutureAttemptIsLeftToItsInstaller) {
  // An installer may still be at work on a young file, so even 119 seconds changes nothing. A
  // write time ahead of the clock, as with -60s, counts as recent instead of very old.
  for (auto age : {0s, 30s, 119s, -60s}) {
    write_host(attempt(), "0.2.0");
    EXPECT_EQ(check(age), 0) << age.count();
    EXPECT_EQ(read_host(attempt()), "0.2.0");
  }
  EXPECT_TRUE(status.snapshot().empty());
  EXPECT_EQ(lock_update_state()->status, "");
}

TEST_F(FailedInstall, AnOldAttemptIsReportedAndItsSettingsOpenOnce) {
  // An earlier update notice is put in first to show that the new one replaces it: only
  // update_install is left in the list afterwards.
  status.set(make_notice("update_refused", NoticeCause::bug, "r", {}));
  write_host(attempt(), "0.2.0");
  EXPECT_EQ(check(1h), 1);
  // The second line is the lasting record that the window was opened, and the next start reads it
  // to stay quiet.
  EXPECT_EQ(read_host(attempt()), "0.2.0\nshown");
  {
    // The braces end the life of the locked handle before lock_update_state is called again below.
    auto state = lock_update_state();
    EXPECT_EQ(state->status, "error");
    EXPECT_EQ(state->new_version, "0.2.0");
    EXPECT_EQ(state->error, "install failed");
  }
  EXPECT_EQ(notice_codes(), std::vector<std::string>{"update_install"});

  // The next start: the status and the notice again, the file and the window left alone.
  *lock_update_state() = {};
  // A new list and an emptied state stand for a new process, so what is known from the first start
  // can come from the file alone. The file was rewritten meanwhile, and the two hours count from
  // that write.
  StatusList next;
  int about = 0;
  failed_install_check({"0.1.0", update_attempt_path(), written_plus(2h), &next, [&] { ++about; }});
  EXPECT_EQ(about, 0);
  EXPECT_EQ(read_host(attempt()), "0.2.0\nshown");
  EXPECT_EQ(lock_update_state()->status, "error");
  ASSERT_EQ(next.snapshot().size(), 1u);
  EXPECT_EQ(next.snapshot()[0].notice.code, "update_install");
}

TEST_F(FailedInstall, LinesEndAtLineFeedsWithoutTheirCarriageReturn) {
  // Without dropping the carriage return, the second line would read "shown\r" and the window
  // would open a second time. An attempt that was already shown is not rewritten, so its line ends
  // stay as they are.
  write_host(attempt(), "0.2.0\r\nshown\r\n");
  EXPECT_EQ(check(1h), 0);  // already shown
  EXPECT_EQ(lock_update_state()->status, "error");
  EXPECT_EQ(read_host(attempt()), "0.2.0\r\nshown\r\n");

  // The second line has to be exactly "shown"; text that merely contains the word does not count.
  // The rewrite then replaces that line and leaves plain line feeds.
  write_host(attempt(), "0.2.0\r\nnot shown");
  EXPECT_EQ(check(1h), 1);
  EXPECT_EQ(read_host(attempt()), "0.2.0\nshown");
}

TEST_F(FailedInstall, AFailedRewriteIsLoggedAndOpensNoWindow) {
  write_host(attempt(), "0.2.0");
  // The rewrite puts a new file in place by renaming, so a failed rename leaves the old content
  // whole. The window stays shut because, with nothing recorded, it would open again on the next
  // start.
  const auto fault = platform::standin::fail_next_rename_onto(update_attempt_path());
  EXPECT_EQ(check(1h), 0);
  platform::standin::remove_file_fault(fault);
  EXPECT_EQ(lock_update_state()->status, "error");  // reported all the same
  EXPECT_EQ(read_host(attempt()), "0.2.0");
  EXPECT_THAT(read_host(machine.velmoth("velmoth.log")),
              HasSubstr("update: could not record install notice: "));
}

TEST_F(FailedInstall, NoAttemptNoChange) {
  // The file was not created, so the check has to return before it looks at the time, given here
  // as 0, or calls the opener, which fails the test.
  failed_install_check({"0.1.0", update_attempt_path(), 0, &status, [] { FAIL(); }});
  EXPECT_TRUE(status.snapshot().empty());
}

// ---- the thread table ----

struct Recorded final : EventSink {
  // The log is shared with the wait function of the test, so events and waits land in one list and
  // their order can be compared. It must be set before the first event.
  std::vector<std::string>* log;
  void deliver(const EventTarget& target, std::string name,
               std::shared_ptr<const std::string> payload) override {
    // An event without a target would be logged with "*", so the expected list also proves that
    // the events are addressed to single windows.
    log->push_back(target.value_or("*") + " " + name + " " + *payload);
  }
  std::vector<std::string> window_labels() const override { return {"bar", "top"}; }
};

TEST(ShotTimer, OpensThenClosesThePanelsOfTheDockAndTheVask) {
  std::vector<std::string> log;
  Recorded sink;
  sink.log = &log;
  // The wait function only notes its argument, so the test takes no real time. The panels open
  // after 9 seconds and close 21 later, 30 seconds from the start, with the windows in the order
  // of window_labels.
  run_shot_timer(sink,
                 [&](std::chrono::milliseconds d) { log.push_back("wait " + std::to_string(d.count())); });
  EXPECT_EQ(log, (std::vector<std::string>{"wait 9000", "bar shot true", "top shot true", "wait 21000",
                                           "bar shot false", "top shot false"}));
}

// The threads a start creates, in order, going through the sequence's slots.
std::vector<std::string> started_with(const Args& args, bool first_run = false) {
  std::vector<std::string> names;
  SetupContext ctx;
  ctx.args = args;
  ctx.first_run = first_run;
  // The body handed over is dropped and an empty one is run in its place: the names are recorded
  // without starting any real work, and the caller still gets a thread it can treat as usual.
  ctx.spawn = [&](const std::string& name,
                  const std::function<void()>&) -> std::expected<std::thread, std::string> {
    names.push_back(name);
    return std::thread([] {});
  };
  // The slots are run in the order of the sequence, so the names add up to the order of a whole
  // start.
  for (auto slot : {SetupSlot::first, SetupSlot::before_install_check, SetupSlot::after_install_check,
                    SetupSlot::after_bars})
    start_setup_threads(slot, ctx);
  return names;
}

TEST(SetupThreads, StartInTableOrderWhenTheirConditionHolds) {
  using Names = std::vector<std::string>;
  // An ordinary start has eight threads. The switch adds velmoth-shot right after velmoth-update,
  // wherever it stands among the arguments, and a first run drops three: 8 - 3 = 5, or 6 with the
  // switch.
  EXPECT_EQ(started_with({"velmoth"}),
            (Names{"velmoth-hang-watch", "velmoth-perf", "velmoth-update", "velmoth-clash", "velmoth-connect",
                   "velmoth-spend", "velmoth-heal-startup", "velmoth-heal-entries"}));
  EXPECT_EQ(started_with({"velmoth", "--shot"}),
            (Names{"velmoth-hang-watch", "velmoth-perf", "velmoth-update", "velmoth-shot", "velmoth-clash",
                   "velmoth-connect", "velmoth-spend", "velmoth-heal-startup", "velmoth-heal-entries"}));
  EXPECT_EQ(started_with({"velmoth", "x", "--shot", "y"}, true),
            (Names{"velmoth-hang-watch", "velmoth-perf", "velmoth-update", "velmoth-shot", "velmoth-clash",
                   "velmoth-spend"}));  // no heal and no connections thread on a first run
  EXPECT_EQ(started_with({"velmoth"}, true), (Names{"velmoth-hang-watch", "velmoth-perf", "velmoth-update",
                                                    "velmoth-clash", "velmoth-spend"}));
}

TEST(SetupThreads, TheScreenshotTimerRunsOnlyForTheExactSwitch) {
  // A near miss in case, value, length, dashes or white space must leave the five threads of a
  // first run; six would mean that the switch was taken.
  for (const char* other : {"--SHOT", "--Shot", "--shot=1", "--shots", "-shot", "--shot "})
    EXPECT_EQ(started_with({"velmoth", other}, true).size(), 5u)
        << other;  // the diagnostics, updates and spend only
}

TEST(SetupThreads, AFatalThreadThatCannotBeCreatedEndsWithItsName) {
  SetupContext ctx;
  ctx.args = {"velmoth", "--shot"};
  ctx.spawn = [](const std::string&,
                 const std::function<void()>&) -> std::expected<std::thread, std::string> {
    return std::unexpected("Resource temporarily unavailable");
  };
  // The diagnostics threads are skipped when they cannot be created.
  start_setup_threads(SetupSlot::first, ctx);
  try {
    // In this slot velmoth-update is the first that cannot be done without, so its failure ends
    // the start with a panic made of the thread's name and the system's error.
    start_setup_threads(SetupSlot::after_install_check, ctx);
    FAIL() << "no panic";
  } catch (const Panic& p) {
    EXPECT_EQ(p.info().message, "velmoth-update: Resource temporarily unavailable");
  }
  for (const auto& t : setup_threads()) EXPECT_TRUE(t.name.starts_with("velmoth-")) << t.name;
}

TEST(StartInstant, TheFirstFixWins) {
  // The instant belongs to the process and may be fixed already when this test runs, so the test
  // compares two readings and expects no particular time.
  fix_start_instant();
  const auto first = start_instant();
  ASSERT_TRUE(first);
  fix_start_instant();
  EXPECT_EQ(start_instant(), first);
}

// ---- the first run's ending ----

class FirstRunEnding : public test::StandinTest {
 protected:
  // Runs the ending with start at sign-in that answers `on` afterwards.
  void run(bool on) {
    opened = false;
    // The reader answers `on` whatever the writer was told, which lets a test play a system that
    // ignores the request.
    first_run_ending({[this](bool v) { set_calls.push_back(v); }, [on] { return on; }},
                     [this] { opened = true; });
  }
  std::string marker() const { return machine.velmoth("setup-start-default"); }
  std::string log() const { return read_host(machine.velmoth("velmoth.log")); }

  // Calls add up over several runs, so a second run that must not touch the setting leaves the
  // list as it was. `opened` is reset by run.
  std::vector<bool> set_calls;
  bool opened = false;
};

TEST_F(FirstRunEnding, SwitchesStartAtSignInOnOnceAndRecordsIt) {
  run(true);
  EXPECT_EQ(set_calls, std::vector<bool>{true});
  EXPECT_TRUE(host_exists(marker()));
  // The marker is empty: that it exists is the whole record.
  EXPECT_EQ(read_host(marker()), "");
  EXPECT_TRUE(opened);
  EXPECT_THAT(log(), Not(HasSubstr("setup:")));

  run(true);  // the marker stands: start at sign-in is not touched again
  EXPECT_EQ(set_calls, std::vector<bool>{true});
  EXPECT_TRUE(opened);
}

TEST_F(FirstRunEnding, StartAtSignInThatStaysOffLeavesNoMarker) {
  // The setting is read back after it was switched on, and the marker is written only if it took
  // hold. A marker left here would stop the later attempt, which the second run expects.
  run(false);
  EXPECT_EQ(set_calls, std::vector<bool>{true});
  EXPECT_FALSE(host_exists(marker()));
  EXPECT_TRUE(opened);
  EXPECT_THAT(log(), HasSubstr("setup: could not record start default (start at sign-in is still off)"));

  run(false);  // tried again on the next first-run start
  EXPECT_EQ(set_calls, (std::vector<bool>{true, true}));
}

TEST_F(FirstRunEnding, AnExistingMarkerLeavesStartAtSignInAlone) {
  write_host(marker(), "");
  run(false);  // even when the user switched it off since
  EXPECT_TRUE(set_calls.empty());
  EXPECT_TRUE(opened);
  EXPECT_THAT(log(), Not(HasSubstr("setup:")));
}

TEST_F(FirstRunEnding, FolderOrMarkerFailuresAreLoggedAndTheSetupWindowStillOpens) {
  // Start at sign-in can be switched on here but not recorded. The failure goes to the log and the
  // window still opens, since the user has to be able to finish the setup.
  const auto denied = platform::standin::deny_access(platform::to_windows_path(marker()));
  run(true);
  platform::standin::remove_file_fault(denied);
  EXPECT_FALSE(host_exists(marker()));
  EXPECT_TRUE(opened);
  EXPECT_THAT(log(), HasSubstr("setup: could not record start default (access denied: "));

  // A file where the data folder should be.
  std::filesystem::remove_all(machine.velmoth());
  // With a file in the folder's place no marker could ever be written, so start at sign-in is left
  // alone. That is why set_calls, still holding the call of the first half, is cleared first.
  write_host(machine.velmoth(), "x");
  set_calls.clear();
  run(true);
  EXPECT_TRUE(set_calls.empty());
  EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace velmoth
