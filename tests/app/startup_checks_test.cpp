// The start-up checks: the Windows build, a former program still running, the data-folder
// migration and its lock, the Run value of a former name, the first-run flag and the web-view
// runtime version. Boxes are read from the stand-in's record (nobody clicks: a box takes its
// default button unless a test scripts an answer).
#include "app/startup_checks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "app/data_migration.hpp"
#include "app/program_state.hpp"
#include "app/run_key.hpp"
#include "core/data_folder.hpp"
#include "core/windows_build.hpp"
#include "platform/env.hpp"
#include "platform/message_box.hpp"
#include "platform/named_mutex.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/files_control.hpp"
#include "platform/standin/machine_file_control.hpp"
#include "platform/standin/message_box_control.hpp"
#include "platform/standin/registry_control.hpp"
#include "platform/standin/shell_control.hpp"
#include "platform/window.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using test::host_exists;
using test::read_host;
using test::write_host;
using testing::HasSubstr;
using testing::Not;
namespace control = platform::desk::control;
namespace standin = platform::standin;

// The build variable, the shown boxes and the record of opened pages belong to the process and not
// to a test, so they are reset here for the tests below.
class StartupChecksTest : public test::StandinTest {
 protected:
  void SetUp() override {
    platform::unset_env("LARKSPAN_BUILD");
    standin::clear_message_boxes();
    standin::clear_shell_executed();
  }
  void TearDown() override {
    platform::unset_env("LARKSPAN_BUILD");
    // A planted failure waits for the next matching write. One that was not used up would
    // otherwise hit a later test.
    standin::clear_machine_file_faults();
  }

  // With no argument this is the former folder itself, without a trailing slash, so it can be
  // removed or renamed as a folder.
  std::string former(const std::string& relative = "") const {
    return machine.host("AppData/Roaming/Tovik" + (relative.empty() ? "" : "/" + relative));
  }
  // This reads the log in the new folder. Tests where the run stays on the former folder read the
  // log there instead.
  std::string log_text() const { return read_host(machine.velmoth("velmoth.log")); }

  static void seed_build(const std::string& build) {
    standin::registry_seed(
        {{"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", {{"CurrentBuildNumber", build}}}});
  }
};

// ---- version texts ----

TEST_F(StartupChecksTest, ParseVersion) {
  using V = std::vector<std::uint32_t>;
  // White space around the text and a plus before a part are accepted. One bad part spoils the
  // whole text: an empty one as in "1..2", a minus, trailing words, or a number above 4294967295,
  // the largest that fits 32 bits.
  const std::pair<const char*, std::optional<V>> cases[] = {
      {"111.0.1661.0", V{111, 0, 1661, 0}},
      {" 112\n", V{112}},
      {"+1.+2", V{1, 2}},
      {"4294967295", V{4294967295u}},
      {"4294967296", std::nullopt},
      {"1..2", std::nullopt},
      {"1.2.", std::nullopt},
      {"", std::nullopt},
      {"1.-2", std::nullopt},
      {"120.0.2210.91 beta", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_version(text), expected) << '"' << text << '"';
}

TEST_F(StartupChecksTest, WebViewRuntimeOlderThanRequiredIsRefusedWithItsBox) {
  // Versions are compared part by part and the first difference decides: 1660 is below 1661, so
  // the 99 after it no longer matters, and 112 is above 111 without further parts. When one is the
  // start of the other, the longer is the higher. A text that cannot be read lets the start go on,
  // as it proves nothing about the runtime.
  const std::pair<const char*, bool> cases[] = {
      {"111.0.1661.0", true},   {"111.0.1660.99", false}, {"112", true},
      {"111.0", false},          // a prefix of the required version is lower
      {"100.0.1.0 beta", true},  // not a version: the start goes on
      {"111.0.1661.0.1", true},
  };
  std::filesystem::create_directories(machine.velmoth());  // where the log goes
  // Opened pages are counted from this baseline instead of from zero.
  const auto opened_before = standin::shell_opened_urls().size();
  for (const auto& [installed, passes] : cases) {
    SCOPED_TRACE(installed);
    standin::clear_message_boxes();
    // The answer is No, so that a refused version shows its box without opening the download page.
    // The count after the loop checks this for the refused cases together.
    standin::script_message_box_answers({platform::kIDNO});
    EXPECT_EQ(check_webview_runtime(std::string(installed)), passes);
    const auto boxes = standin::shown_message_boxes();
    if (passes) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Larkspan");
    EXPECT_EQ(boxes[0].type, platform::kMB_YESNO | platform::kMB_ICONWARNING);
    EXPECT_EQ(boxes[0].text,
              std::string("Larkspan needs a newer WebView2.\n\nThis PC has version ") + installed +
                  "; Larkspan needs 111.0.1661.0 or newer. Install the current Evergreen runtime, "
                  "then start Larkspan again.\n\nOpen the WebView2 download page now?");
    EXPECT_THAT(log_text(), HasSubstr(std::string("webview2: ") + installed + " is older than 111.0.1661.0"));
  }
  EXPECT_EQ(standin::shell_opened_urls().size(), opened_before) << "No opens nothing";
  // The last case passes and leaves its scripted No unused. Clearing drops that answer too, so the
  // next box takes its default, Yes, and opens the page.
  standin::clear_message_boxes();
  EXPECT_FALSE(check_webview_runtime(std::string("90.1")));
  EXPECT_EQ(standin::shown_message_boxes().at(0).answer, platform::kIDYES) << "the default button";
  const auto opened = standin::shell_opened_urls();
  ASSERT_EQ(opened.size(), opened_before + 1);
  EXPECT_EQ(opened.back(), "https://developer.microsoft.com/microsoft-edge/webview2/");
}

// The box is shown once per process, so the check runs in a process of its own: another case of
// this executable may have shown it already.
TEST_F(StartupChecksTest, MissingWebViewRuntimeShowsItsBoxOncePerProcess) {
  // The threadsafe style starts the executable afresh for the child, so the child cannot inherit a
  // box that was already shown. The fast style would fork this process with its state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failures inside the child are not seen by the parent, so the child turns them into its exit
  // code, and 0 is the one accepted. An ASSERT that leaves the block early fails the test as well,
  // because the exit is then not reached.
  EXPECT_EXIT(
      {
        std::filesystem::create_directories(machine.velmoth());  // where the log goes
        const auto opened_before = standin::shell_opened_urls().size();
        EXPECT_FALSE(check_webview_runtime(std::unexpected(std::string("no runtime here"))));
        EXPECT_FALSE(check_webview_runtime(std::unexpected(std::string("no runtime here"))));
        const auto boxes = standin::shown_message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text,
                  "Larkspan could not open its window (WebView2 was not found).\n\n"
                  "It needs Microsoft Edge WebView2. Install or repair it, then start Larkspan again.\n\n"
                  "Open the WebView2 download page now?");
        EXPECT_EQ(boxes[0].type, platform::kMB_YESNO | platform::kMB_ICONWARNING);
        EXPECT_EQ(standin::shell_opened_urls().size(), opened_before + 1)
            << "Yes, the default button, opens the page";
        EXPECT_THAT(log_text(), HasSubstr("webview2: not found (no runtime here)"));
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- Windows build ----

TEST_F(StartupChecksTest, BuildsBefore19041AreRefused) {
  struct Case {
    std::optional<const char*> env;
    const char* registry;
    std::uint32_t build;
    bool passes;
  };
  // The limit is 19041, one above the refused 19040. An unreadable build is reported as 0 and
  // passes, while a real 1 is refused, so 0 has to be treated apart from the comparison. The
  // variable is read as leniently as a version part, with spaces and a plus, but "19000x" is
  // dropped and the registry decides.
  const Case cases[] = {
      {std::nullopt, "19040", 19040, false}, {std::nullopt, "19041", 19041, true},
      {std::nullopt, "1", 1, false},         {std::nullopt, "not a number", 0, true},  // unreadable
      {" +19000 ", "22631", 19000, false},  // the variable wins on any machine
      {"19000x", "19040", 19040, false},    // a variable that is no number is ignored
      {"22000", "19040", 22000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.env.value_or("-")) + " / " + c.registry);
    // The variable outlives a case, so cases without one have to remove it; otherwise the value
    // set by an earlier case would still win over the registry.
    if (c.env)
      platform::set_env("LARKSPAN_BUILD", *c.env);
    else
      platform::unset_env("LARKSPAN_BUILD");
    seed_build(c.registry);
    standin::clear_message_boxes();
    // The build is read again in each case, so a value kept from an earlier call would fail here.
    EXPECT_EQ(windows_build(), c.build);
    EXPECT_EQ(check_windows_build(), c.passes);
    const auto boxes = standin::shown_message_boxes();
    ASSERT_EQ(boxes.size(), c.passes ? 0u : 1u);
    if (c.passes) continue;
    EXPECT_EQ(boxes[0].text,
              "Larkspan needs Windows 10 version 2004 or later. Your Windows taskbar stays as it is.");
    EXPECT_EQ(boxes[0].caption, "Larkspan");
    EXPECT_EQ(boxes[0].type, platform::kMB_OK | platform::kMB_ICONWARNING);
  }
}

// ---- a former program still running ----

class FormerProgramTest : public StartupChecksTest {
 protected:
  // This override hides the base version, which is therefore called first, to reset the build
  // variable and the records.
  void SetUp() override {
    StartupChecksTest::SetUp();
    control::set_machine_dir(machine.host("machine"));
  }
  void start_desk(std::vector<platform::desk::ScenarioWindow> windows) {
    // The desk starts from an empty scenario, so the windows that a test passes in are the ones it
    // has to reason about.
    platform::desk::Scenario sc = platform::desk::empty_scenario();
    sc.windows = std::move(windows);
    control::reset(sc);
  }
  static platform::desk::ScenarioWindow window(const std::string& exe, bool visible,
                                               bool other_user = false) {
    platform::desk::ScenarioWindow w;
    w.exe = exe;
    // The class name is the same for all these windows, Notepad's included, so the former program
    // can be recognised by its executable and not by its class.
    w.class_name = "TovikBar";
    w.title = exe;
    w.rect = {0, 0, 400, 48};
    w.visible = visible;
    w.other_user = other_user;
    return w;
  }
  // Messages sent to windows of other programs are recorded by the desk. Keeping the WM_CLOSE ones
  // shows which windows were asked to close, whether or not they did.
  static std::vector<platform::Hwnd> closed_windows() {
    std::vector<platform::Hwnd> out;
    for (const auto& m : control::foreign_messages())
      if (m.msg == platform::kWM_CLOSE) out.push_back(m.hwnd);
    return out;
  }
  // Goes from each window to its process and on to the path of the executable. The paths are
  // compared exactly, which keeps "tovik.exe" and "TOVIK.EXE" apart in the tests.
  static std::vector<platform::Hwnd> windows_of(const std::string& exe) {
    std::vector<platform::Hwnd> out;
    for (auto h : control::z_order()) {
      const auto pid = platform::get_window_thread_process_id(h).process_id;
      if (control::process_image(pid) == exe) out.push_back(h);
    }
    return out;
  }
};

TEST_F(FormerProgramTest, FormerProgramsAreAskedToCloseAndWaitedFor) {
  start_desk({window("C:\\Program Files\\Tovik\\tovik.exe", true), window("C:\\Old\\TOVIK.EXE", true),
              window("C:\\Windows\\notepad.exe", true)});
  // The handles are collected before the call, because the windows are gone once their programs
  // have quit. The two paths show that the folder and the case of the file name do not matter.
  const auto first = windows_of("C:\\Program Files\\Tovik\\tovik.exe");
  const auto second = windows_of("C:\\Old\\TOVIK.EXE");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  // Ten seconds is the longest wait and not a delay: the call returns true once the programs have
  // gone.
  EXPECT_TRUE(close_former_program(10s));
  EXPECT_THAT(closed_windows(), testing::UnorderedElementsAre(first[0], second[0]));
  EXPECT_EQ(windows_of("C:\\Windows\\notepad.exe").size(), 1u) << "other programs are left alone";
  EXPECT_TRUE(standin::shown_message_boxes().empty());
}

TEST_F(FormerProgramTest, AFormerProgramThatDoesNotQuitStopsTheStart) {
  struct Case {
    const char* name;
    std::vector<platform::desk::ScenarioWindow> windows;
    std::size_t closes;  // WM_CLOSE posted
  };
  // Only visible windows are asked to close. A program with nothing but a hidden window gets no
  // message and keeps running, and a hidden window beside a visible one still holds up the start
  // after the visible one was asked.
  const Case cases[] = {
      {"only hidden windows", {window("C:\\Tovik\\tovik.exe", false)}, 0},
      {"a hidden window besides the visible one",
       {window("C:\\Tovik\\tovik.exe", true), window("C:\\Tovik\\tovik.exe", false)},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_desk(c.windows);
    standin::clear_message_boxes();
    // The wait is kept short since these cases are meant to run it out. The false result is what
    // stops the start, and the box tells the user what to do.
    EXPECT_FALSE(close_former_program(50ms));
    EXPECT_EQ(closed_windows().size(), c.closes);
    const auto boxes = standin::shown_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(
        boxes[0].text,
        "Tovik, the old name of Larkspan, is still running and did not quit. Quit Tovik (right-click its "
        "bar, Quit), then start Larkspan again.");
    EXPECT_EQ(boxes[0].type, platform::kMB_OK | platform::kMB_ICONWARNING);
  }
}

TEST_F(FormerProgramTest, AnotherUsersFormerProgramIsNotOurs) {
  // The last argument gives the process to another user. It must be neither asked nor waited for,
  // so the call succeeds within its short limit and shows no box.
  start_desk({window("C:\\Program Files\\Tovik\\tovik.exe", true, true)});
  EXPECT_TRUE(close_former_program(50ms));
  EXPECT_TRUE(closed_windows().empty());
  EXPECT_TRUE(standin::shown_message_boxes().empty());
}

// ---- copy_tree ----

TEST_F(StartupChecksTest, CopyTreeCopiesNestedFoldersAndCountsFiles) {
  write_host(machine.host("src/a.txt"), "a-src");
  write_host(machine.host("src/sub/b.txt"), "b-src");
  write_host(machine.host("src/sub/deeper/c.txt"), "c-src");
  std::filesystem::create_directories(machine.host("src/empty"));
  std::filesystem::create_symlink(machine.host("src/a.txt"), machine.host("src/link.txt"));
  // Two of the four source files already exist in the target with other content, and own.txt is in
  // the target alone. That separates skipping, replacing and leaving alone.
  write_host(machine.host("dst/a.txt"), "a-dst");
  write_host(machine.host("dst/sub/b.txt"), "b-dst");
  write_host(machine.host("dst/own.txt"), "own");

  std::uint64_t kept_count = 0;
  // With the last argument true, files that exist in the target are kept and not counted, while
  // the missing ones are still filled in at every depth, as c.txt two folders down shows.
  ASSERT_TRUE(copy_tree(machine.win("src"), machine.win("dst"), kept_count, true));
  EXPECT_EQ(kept_count, 2u) << "c.txt and link.txt; a.txt and b.txt exist";
  EXPECT_EQ(read_host(machine.host("dst/a.txt")), "a-dst");
  EXPECT_EQ(read_host(machine.host("dst/sub/b.txt")), "b-dst");
  EXPECT_EQ(read_host(machine.host("dst/sub/deeper/c.txt")), "c-src");

  // The target does not exist yet and is created along the way. The count of 4 is a.txt, b.txt,
  // c.txt and link.txt: folders are created, even empty ones, but not counted.
  std::uint64_t count = 0;
  ASSERT_TRUE(copy_tree(machine.win("src"), machine.win("dst2"), count, false));
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(read_host(machine.host("dst2/a.txt")), "a-src");
  EXPECT_EQ(read_host(machine.host("dst2/sub/deeper/c.txt")), "c-src");
  EXPECT_TRUE(std::filesystem::is_directory(machine.host("dst2/empty")));
  EXPECT_FALSE(std::filesystem::is_symlink(machine.host("dst2/link.txt"))) << "a link is copied as a file";
  EXPECT_EQ(read_host(machine.host("dst2/link.txt")), "a-src");

  count = 0;
  // Without the skip switch, files of the same name are replaced and counted. Nothing is deleted,
  // so own.txt stays: the copy merges into the target and does not mirror the source.
  ASSERT_TRUE(copy_tree(machine.win("src"), machine.win("dst"), count, false));
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(read_host(machine.host("dst/a.txt")), "a-src") << "replaced without the skip switch";
  EXPECT_EQ(read_host(machine.host("dst/own.txt")), "own");
}

TEST_F(StartupChecksTest, CopyTreeStopsAtTheFirstFailure) {
  // This is the one file in the tree, so a count of 0 after the failure shows that a file is
  // counted when its copy is done and not when it is begun.
  write_host(machine.host("src/sub/locked.txt"), "x");
  std::uint64_t count = 0;
  const auto fault = standin::deny_access(machine.win("src/sub/locked.txt"));
  const auto copied = copy_tree(machine.win("src"), machine.win("dst"), count, false);
  standin::remove_file_fault(fault);
  ASSERT_FALSE(copied);
  EXPECT_THAT(copied.error(), HasSubstr("access denied"));
  EXPECT_EQ(count, 0u);

  // A missing source is an error and not an empty copy. Its path is in the message, which ends up
  // in the log when a migration fails.
  const auto missing = copy_tree(machine.win("nowhere"), machine.win("dst3"), count, false);
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), HasSubstr("nowhere"));
}

// ---- the data-folder migration ----

TEST_F(StartupChecksTest, FormerFolderIsCopiedOnceAndKept) {
  write_host(former("config.json"), R"({"a":1})");
  write_host(former("shots/one.png"), "png");
  EXPECT_FALSE(host_exists(machine.velmoth()));

  const auto first = migrate_data_folder(1s);
  EXPECT_EQ(first.outcome, MigrationOutcome::copied);
  // The two files are the former folder's own; the .migrated marker is written in addition and is
  // not part of the count.
  EXPECT_EQ(first.copied, 2u);
  EXPECT_EQ(read_host(machine.velmoth("config.json")), R"({"a":1})");
  EXPECT_EQ(read_host(machine.velmoth("shots/one.png")), "png");
  EXPECT_TRUE(host_exists(machine.velmoth(".migrated")));
  EXPECT_EQ(read_host(former("config.json")), R"({"a":1})") << "the former folder is only read";
  EXPECT_FALSE(host_exists(machine.velmoth() + ".part"));
  EXPECT_FALSE(host_exists(machine.velmoth() + ".old"));
  // The choice of folder is made by the migration, and from here on the run reads and writes in
  // the new one.
  EXPECT_EQ(data_folder(), machine.win("AppData/Roaming/VelMoth"));
  const std::string line = "rename: copied 2 files, the old folder is kept: from " +
                           machine.win("AppData/Roaming/Tovik") + " to " +
                           machine.win("AppData/Roaming/VelMoth");
  EXPECT_THAT(log_text(), HasSubstr(line));

  // The former file is changed after the copy to prove that the marker ends the matter. A second
  // copy would bring in this newer text and overwrite what the user has done since.
  write_host(former("config.json"), R"({"a":2})");
  EXPECT_EQ(migrate_data_folder(1s).outcome, MigrationOutcome::nothing);
  EXPECT_EQ(read_host(machine.velmoth("config.json")), R"({"a":1})");
  // The search begins one character after the start of the first line found, so a hit would be a
  // second "rename:" entry.
  EXPECT_EQ(log_text().find("rename:", log_text().find(line) + 1), std::string::npos) << "logged once";
}

TEST_F(StartupChecksTest, FolderSetUpAlreadyOnlyGetsTheMarker) {
  write_host(former("config.json"), "former");
  write_host(former("tasks.json"), "former tasks");
  // A config.json in the new folder means that it is already in use, so the former files are left
  // out entirely. Even tasks.json, which the new folder lacks, is not brought over, since mixing
  // two sets of settings would be worse than missing one.
  write_host(machine.velmoth("config.json"), "current");
  EXPECT_EQ(migrate_data_folder(1s).outcome, MigrationOutcome::marked);
  EXPECT_TRUE(host_exists(machine.velmoth(".migrated")));
  EXPECT_EQ(read_host(machine.velmoth("config.json")), "current");
  EXPECT_FALSE(host_exists(machine.velmoth("tasks.json")));
  EXPECT_THAT(log_text(), Not(HasSubstr("rename:")));
}

TEST_F(StartupChecksTest, FormerFilesWinAndTheNewFoldersOwnFilesSurvive) {
  write_host(former("tasks.json"), "former");
  // The new folder has files but no config.json, so it does not count as set up and the copy goes
  // ahead. Where both have a file the former one wins, and the rest of the new folder is carried
  // over.
  write_host(machine.velmoth("tasks.json"), "new");
  // A start may write its log before the migration, so the log's earlier line has to survive the
  // exchange of folders.
  write_host(machine.velmoth("velmoth.log"), "1 start\n");
  write_host(machine.velmoth("only-new/x.txt"), "x");
  const auto result = migrate_data_folder(1s);
  EXPECT_EQ(result.outcome, MigrationOutcome::copied);
  EXPECT_EQ(result.copied, 1u) << "only the former folder's files are counted";
  EXPECT_EQ(read_host(machine.velmoth("tasks.json")), "former");
  EXPECT_EQ(read_host(machine.velmoth("only-new/x.txt")), "x");
  EXPECT_THAT(log_text(), HasSubstr("1 start\n"));
  EXPECT_FALSE(host_exists(machine.velmoth() + ".old"));
  EXPECT_FALSE(host_exists(machine.velmoth() + ".part"));
}

TEST_F(StartupChecksTest, FailedMigrationKeepsUsingTheFormerFolderAndTellsTheUser) {
  struct Case {
    const char* name;
    std::function<void()> fault;
  };
  // The two faults hit different stages. The first strikes when the finished copy is to take the
  // new folder's name, so the folder that was there must be put back; the second strikes during
  // the copy, before the exchange.
  const Case cases[] = {
      {"the staging folder cannot be renamed into place",
       [&] { standin::fail_next_rename_onto(machine.win("AppData/Roaming/VelMoth")); }},
      {"a former file cannot be read",
       [&] { standin::deny_access(machine.win("AppData/Roaming/Tovik/tasks.json")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves its staging folder behind, and the process remembers its choice of
    // folder, so both are cleared to give the second case the same start.
    std::filesystem::remove_all(former());
    std::filesystem::remove_all(machine.velmoth());
    std::filesystem::remove_all(machine.velmoth() + ".part");
    forget_data_folder_choice();
    write_host(former("tasks.json"), "former");
    write_host(machine.velmoth("mine.txt"), "mine");
    c.fault();
    const auto result = migrate_data_folder(1s);
    // The faults are lifted before the checks and before the later attempt, which has to be able
    // to read tasks.json again.
    standin::clear_file_faults();
    EXPECT_EQ(result.outcome, MigrationOutcome::failed);
    EXPECT_EQ(read_host(machine.velmoth("mine.txt")), "mine") << "the new folder is back under its name";
    EXPECT_FALSE(host_exists(machine.velmoth(".migrated")));
    EXPECT_FALSE(host_exists(machine.velmoth() + ".old"));
    EXPECT_TRUE(host_exists(machine.velmoth() + ".part")) << "removed by the next attempt";
    EXPECT_EQ(read_host(former("tasks.json")), "former");
    const std::string tovik = machine.win("AppData/Roaming/Tovik");
    // After a failure the run works in the former folder, where the user's files are whole. The
    // log and the notice are therefore looked for there and not in the new one.
    EXPECT_EQ(data_folder(), tovik);
    const std::string log = read_host(former("velmoth.log"));
    EXPECT_THAT(log, HasSubstr("rename: copy failed (access denied: "));
    EXPECT_THAT(log, HasSubstr("), the next start tries again: from " + tovik + ", this run uses " + tovik));
    EXPECT_THAT(read_host(former("notice.json")), HasSubstr(R"("code":"migration")"));
  }
  // The next start tries again and clears what the failed one left behind.
  forget_data_folder_choice();
  // These two came from the failed run. Left in the former folder, they would be copied along with
  // tasks.json by the next attempt.
  std::filesystem::remove(former("velmoth.log"));
  std::filesystem::remove(former("notice.json"));
  // A leftover from an earlier staging folder must not slip into the result, so the staging folder
  // has to be emptied before the new copy begins.
  write_host(machine.velmoth() + ".part/stale.txt", "stale");
  EXPECT_EQ(migrate_data_folder(1s).outcome, MigrationOutcome::copied);
  EXPECT_FALSE(host_exists(machine.velmoth() + ".part"));
  EXPECT_FALSE(host_exists(machine.velmoth("stale.txt")));
  EXPECT_EQ(read_host(machine.velmoth("tasks.json")), "former");
  EXPECT_EQ(read_host(machine.velmoth("mine.txt")), "mine");
}

// Two starts must never rename the folders under each other: a start that cannot own the
// migration's mutex leaves both folders alone and says so.
TEST_F(StartupChecksTest, AStartLockedOutOfTheMigrationLeavesTheFoldersAlone) {
  write_host(former("tasks.json"), "former");
  // The empty log makes the new folder exist without counting as set up, so a migration would
  // really have work to do if it got the lock.
  write_host(machine.velmoth("velmoth.log"), "");
  auto other = platform::NamedMutex::open(kMigrationMutexName);
  ASSERT_TRUE(other);
  // The test holds the mutex through a handle of its own and so plays the other start. Waiting 0
  // ms proves that it was free.
  ASSERT_EQ(other->wait(0ms), platform::MutexWait::Acquired);

  // The 20 ms run out because the mutex is held throughout. No staging folder may appear either,
  // since the start that owns the lock could be using it.
  EXPECT_EQ(migrate_data_folder(20ms).outcome, MigrationOutcome::locked_out);
  EXPECT_FALSE(host_exists(machine.velmoth("tasks.json")));
  EXPECT_FALSE(host_exists(machine.velmoth() + ".part"));
  const std::string tovik = machine.win("AppData/Roaming/Tovik");
  // The new folder may be half exchanged by the other start, so this run keeps to the former one.
  EXPECT_EQ(data_folder(), tovik);
  EXPECT_THAT(read_host(former("velmoth.log")),
              HasSubstr("rename: another start is migrating; this run uses " + tovik));

  // Nothing to take over: nothing to say either.
  std::filesystem::remove_all(former());
  // The choice made while locked out is forgotten first, so that the call below decides anew, as a
  // new process would.
  forget_data_folder_choice();
  EXPECT_EQ(migrate_data_folder(20ms).outcome, MigrationOutcome::nothing);

  // Once the other start is done, the next one migrates.
  write_host(former("tasks.json"), "former");
  other->release();
  EXPECT_EQ(migrate_data_folder(1s).outcome, MigrationOutcome::copied);
}

// ---- the Run value of a former name ----

TEST_F(StartupChecksTest, RunValueOfAFormerNameMovesToLarkspan) {
  // Writes a number under the Run key directly through the registry calls, since write_run_value
  // takes text. A failed ASSERT in here leaves the lambda and not the test.
  auto set_dword = [](const char* name) {
    platform::Hkey key = 0;
    ASSERT_EQ(platform::reg_create_key(platform::kHKEY_CURRENT_USER, kRunKey, platform::kKEY_SET_VALUE, &key),
              0);
    const auto bytes = platform::reg_dword_bytes(1);
    platform::reg_set_value(key, name, platform::kREG_DWORD, bytes.data(),
                            static_cast<std::uint32_t>(bytes.size()));
    platform::reg_close_key(key);
  };
  // The moved entry must name the program that is running now, in quotes because its path may hold
  // spaces. The old path is not carried over.
  const std::string quoted = "\"" + platform::own_exe_path() + "\"";
  struct Case {
    std::vector<const char*> former;
    bool moves;
  };
  // More than one former name can be present at once, as in the third case: both values are
  // removed and a single new one takes their place.
  const Case cases[] = {
      {{}, false}, {{"Tovik"}, true}, {{"Velmoth", "Brisleaf"}, true}, {{"Brisleaf"}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.former.size());
    // The new name is deleted as well, because the value written by an earlier case would
    // otherwise stand in the one where nothing moves.
    for (const char* name : {"Tovik", "Velmoth", "Brisleaf", "Larkspan"}) delete_run_value(name);
    for (const char* name : c.former) ASSERT_TRUE(write_run_value(name, "C:\\Old\\tovik.exe"));
    EXPECT_EQ(migrate_run_key(), c.moves);
    EXPECT_EQ(read_run_value("Larkspan"), c.moves ? std::optional(quoted) : std::nullopt);
    for (const char* name : {"Tovik", "Velmoth", "Brisleaf"}) EXPECT_FALSE(run_value_exists(name)) << name;
  }

  // A value of another type is no start-at-sign-in entry.
  delete_run_value("Larkspan");
  // A number cannot be a command line, so it is not taken as a wish to start at sign-in and no new
  // value is written.
  set_dword("Tovik");
  EXPECT_FALSE(migrate_run_key());
  EXPECT_FALSE(run_value_exists("Larkspan"));

  // A registry that refuses the write leaves every value where it was.
  delete_run_value("Tovik");
  ASSERT_TRUE(write_run_value("Velmoth", "C:\\Old\\velmoth.exe"));
  standin::fail_next_machine_write(machine.host("machine/registry.json"), "rename", EIO);
  EXPECT_FALSE(migrate_run_key());
  // The quotes were added by write_run_value, which was given the bare path above.
  EXPECT_EQ(read_run_value("Velmoth"), "\"C:\\Old\\velmoth.exe\"");
  EXPECT_FALSE(run_value_exists("Larkspan"));
}

// ---- first run ----

TEST_F(StartupChecksTest, FirstRunWhenTheDataFolderShowsNoEarlierUse) {
  // A log and tasks.json do not count as earlier use, so the second case is still fresh. The
  // marker does count, because a folder that was taken over belongs to someone who has used the
  // program before.
  const std::pair<std::vector<const char*>, bool> cases[] = {
      {{}, true},
      {{"velmoth.log", "tasks.json"}, true},
      {{"ai.json"}, false},
      {{"connections.json"}, false},
      {{"config.json"}, false},
      {{".migrated"}, false},
  };
  for (const auto& [files, fresh] : cases) {
    SCOPED_TRACE(files.empty() ? "empty" : files[0]);
    // The folder is emptied for each case, since a file left by an earlier one would make the
    // folder look used.
    std::filesystem::remove_all(machine.velmoth());
    std::filesystem::create_directories(machine.velmoth());
    for (const char* name : files) write_host(machine.velmoth(name), "{}");
    EXPECT_EQ(folder_is_fresh(machine.win("AppData/Roaming/VelMoth")), fresh);
  }
}

// The checks in their order on a machine with a former install: the log lines written before
// the migration (a damaged registry file here) do not fix the data folder on the former one,
// so the run uses the migrated folder and its log holds them.
TEST_F(StartupChecksTest, ChecksRunInOrderAndTheRunUsesTheMigratedFolder) {
  control::set_machine_dir(machine.host("machine"));
  control::reset(platform::desk::empty_scenario());
  write_host(former("config.json"), "{}");
  // The text is valid JSON but a list where an object is expected, and that counts as damage too.
  write_host(machine.host("machine/registry.json"), "[1, 2]");  // damaged: set aside and logged
  // The flag starts out wrong on purpose, so the check has to store its answer and cannot pass by
  // leaving a default alone.
  program_state().first_run.store(true);

  run_startup_checks({.former_close = 1s, .migration_lock = 1s});
  EXPECT_EQ(data_folder(), machine.win("AppData/Roaming/VelMoth"));
  const std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("registry.json is damaged"));
  // The line about the damage arises before the folder is chosen, so it has to be held back and
  // then written first. Written at once, it would create a log in the former folder and tie the
  // run to it.
  EXPECT_LT(log.find("registry.json is damaged"), log.find("rename: copied 1 files"))
      << "in the order logged";
  EXPECT_FALSE(host_exists(former("velmoth.log")));
  EXPECT_FALSE(program_state().first_run.load()) << "the migrated folder holds config.json";

  // A refused build stops before anything touches the folders.
  std::filesystem::remove_all(machine.velmoth());
  forget_data_folder_choice();
  // 19000 is below the limit of 19041, and the build is the first check. The new folder was
  // removed just before, so its absence afterwards shows that neither the migration nor the log
  // created it again.
  platform::set_env("LARKSPAN_BUILD", "19000");
  EXPECT_FALSE(run_startup_checks({.former_close = 1s, .migration_lock = 1s}));
  EXPECT_FALSE(host_exists(machine.velmoth()));
}

}  // namespace
}  // namespace velmoth
