// The dock's window list and window commands in the running program: its bar page (attached
// over the test rig's debugging port) lists the default scenario's app windows and acts on
// them; the simulated desktop is watched and driven from outside through the desk's control
// endpoint, as the user and other programs would. The program starts once for all of these.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "base/json.hpp"
#include "e2e/running_program.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using e2e::kWait;
using test::read_host;
using test::write_host;
using testing::HasSubstr;
using testing::Not;

// Fixture whose tests share one program and one attached page, both held in static members, so
// what a test does to the desk stays for the tests after it. GoogleTest runs the tests in the
// order written unless told to shuffle, and that order matters: the list test expects Notepad open
// and Firefox not minimized, while later tests close the one and minimize the other. Tests look
// windows up by title and act on them by handle.
class WindowCommandsPageTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    run = std::make_unique<e2e::RunningProgram>();
    page = run->attach("https://velmoth.localhost/index.html");
  }
  static void TearDownTestSuite() {
    // The page goes first because it is a connection into the running program; resetting `run`
    // first would leave it attached to something already torn down.
    page.reset();
    run.reset();
  }
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test dereferences a null
  // `page` when the attach failed.
  void SetUp() override { ASSERT_TRUE(run->alive() && page) << run->failure; }

  // The dock page's call of `cmd` with `args`: {ok, payload}.
  static Json call(const std::string& cmd, const Json& args = Json::object()) {
    return e2e::call(*page, cmd, args);
  }
  // The whole reply to expect from a command that succeeded. Comparing it in one go checks the
  // flag and the payload together; commands with nothing to report are compared against a null
  // payload.
  static Json answered(const Json& value) { return {{"ok", true}, {"payload", value}}; }

  static Json desk(const Json& request) { return run->desk(request); }
  static Json desk_windows() { return desk({{"action", "windows"}}); }
  static Json desk_window(const std::string& title) { return run->desk_window(title); }
  static bool desk_has(std::int64_t hwnd) {
    // The reply needs a name of its own: looping directly over `desk_windows()["windows"]` would
    // iterate an array inside a temporary that is destroyed before the first pass.
    const Json listing = desk_windows();
    for (const auto& w : listing["windows"])
      if (w.value("hwnd", std::int64_t{0}) == hwnd) return true;
    return false;
  }
  // The user clicks the dock: its window takes the foreground, so the program may hand it on.
  static void user_clicks_the_dock() {
    const auto own = static_cast<std::int64_t>(run->program->pid());
    const Json listing = desk_windows();
    for (const auto& w : listing["windows"]) {
      if (w.value("pid", std::int64_t{0}) == own && w.value("visible", false)) {
        // ASSERT_EQ returns from this helper only, so a failure here marks the test failed but the
        // calling test body carries on.
        ASSERT_EQ(desk({{"action", "focus"}, {"hwnd", w["hwnd"]}})["ok"], true);
        return;
      }
    }
    FAIL() << "no shown window of the program on the desk";
  }
  static std::string log() { return run->log(); }
  static bool within(const std::function<bool()>& done) { return e2e::within(done); }

  static inline std::unique_ptr<e2e::RunningProgram> run;
  static inline std::unique_ptr<e2e::DevTools> page;
};

TEST_F(WindowCommandsPageTest, WindowsListAnswersTheScenariosAppWindowsAndTheActiveOne) {
  const Json answer = call("windows_list");
  ASSERT_EQ(answer["ok"], true) << answer;
  const Json& payload = answer["payload"];
  ASSERT_TRUE(payload.is_object()) << payload;
  std::vector<std::string> keys;
  // Collecting every key lets the matcher reject an extra field as well as a missing one.
  for (const auto& [key, value] : payload.items()) keys.push_back(key);
  EXPECT_THAT(keys, testing::UnorderedElementsAre("windows", "active"));

  struct Expected {
    const char* title;
    const char* exe;
    bool endable;
    bool minimized;
  };
  // The cloaked Calculator frame and the hidden tool window of the updater are no app windows.
  const Expected expected[] = {
      {"Windows PowerShell", "C:\\Program Files\\WindowsApps\\Microsoft.WindowsTerminal\\WindowsTerminal.exe",
       true, false},
      {"todo.txt - Notepad", "C:\\Windows\\System32\\notepad.exe", true, false},
      {"Downloads - File Explorer", "C:\\Windows\\explorer.exe", false, false},
      {"Weekly plan - Mozilla Firefox", "C:\\Program Files\\Mozilla Firefox\\firefox.exe", true, false},
      {"main.cpp - larkspan - Visual Studio Code",
       "C:\\Users\\user\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe", true, true},
  };
  std::map<std::string, Json> listed;
  // Windows are keyed by title, so two with the same title would count once in the size check
  // below.
  for (const auto& w : payload["windows"]) listed[w.value("title", "")] = w;
  // With the size equal to the expected count and each expected title found in the loop, no other
  // title can be in the list.
  EXPECT_EQ(listed.size(), std::size(expected)) << payload["windows"];
  for (const auto& e : expected) {
    SCOPED_TRACE(e.title);
    // Must be fatal: `listed[e.title]` on an absent title would insert a null entry and compare
    // against that.
    ASSERT_TRUE(listed.contains(e.title)) << payload["windows"];
    const Json& w = listed[e.title];
    EXPECT_EQ(w["exe"], e.exe);
    EXPECT_EQ(w["endable"], e.endable);
    EXPECT_EQ(w["minimized"], e.minimized);
    const Json on_desk = desk_window(e.title);
    ASSERT_TRUE(on_desk.is_object()) << desk_windows();
    EXPECT_EQ(w["hwnd"], on_desk["hwnd"]) << "the handle is the desk's";
    EXPECT_EQ(w["pid"], on_desk["pid"]);
  }
  const Json foreground = desk_windows()["foreground"];
  // Without this, a missing foreground and a missing active window would both be null and the
  // comparison would pass.
  ASSERT_TRUE(foreground.is_number_integer());
  EXPECT_EQ(payload["active"], foreground) << "the scenario's foreground window is the active one";
}

TEST_F(WindowCommandsPageTest, ActivateBringsAWindowToTheFrontAndASecondActivateMinimisesIt) {
  const Json firefox = desk_window("Weekly plan - Mozilla Firefox");
  ASSERT_TRUE(firefox.is_object());
  const auto hwnd = firefox["hwnd"].get<std::int64_t>();
  // Precondition for the toggle: `activate` on the window already in front minimizes it, so
  // starting with Firefox in front would swap the two steps.
  ASSERT_NE(desk_windows()["foreground"], hwnd);
  user_clicks_the_dock();

  EXPECT_EQ(call("activate", {{"hwnd", hwnd}}), answered(nullptr));
  // The desk is polled rather than read once, so the reply alone is not taken as proof that the
  // window came forward.
  EXPECT_TRUE(within([&] { return desk_windows()["foreground"] == hwnd; })) << desk_windows();
  EXPECT_EQ(desk_window("Weekly plan - Mozilla Firefox")["minimized"], false);

  // The identical call now has the other effect, because the wait above established that the
  // window is in the foreground.
  EXPECT_EQ(call("activate", {{"hwnd", hwnd}}), answered(nullptr));
  EXPECT_TRUE(within([&] { return desk_window("Weekly plan - Mozilla Firefox")["minimized"] == true; }))
      << desk_windows();
}

TEST_F(WindowCommandsPageTest, CloseWindowClosesAnotherProgramsWindow) {
  const Json notepad = desk_window("todo.txt - Notepad");
  ASSERT_TRUE(notepad.is_object());
  // The handle is taken while the window still exists; after closing, the title no longer finds
  // it.
  const auto hwnd = notepad["hwnd"].get<std::int64_t>();
  EXPECT_EQ(call("close_window", {{"hwnd", hwnd}}), answered(nullptr));
  EXPECT_TRUE(within([&] { return !desk_has(hwnd); })) << desk_windows();
}

// end_task checks that the handle still belongs to the process the page named: a handle whose
// program ended and whose process is another one now ends nothing.
TEST_F(WindowCommandsPageTest, EndTaskEndsOnlyTheProcessThatStillOwnsTheWindow) {
  const Json first = desk({{"action", "open"}, {"exe", "C:\\Tools\\first.exe"}, {"title", "first"}});
  ASSERT_EQ(first["ok"], true) << first;
  ASSERT_EQ(desk({{"action", "close"}, {"hwnd", first["hwnd"]}})["ok"], true);
  // Waiting here makes sure the first handle is dead before the second program opens.
  ASSERT_TRUE(within([&] { return !desk_has(first["hwnd"].get<std::int64_t>()); }));
  const Json second = desk({{"action", "open"}, {"exe", "C:\\Tools\\second.exe"}, {"title", "second"}});
  ASSERT_EQ(second["ok"], true) << second;
  // If both programs had the same pid, the first case would name a matching pair and rightly end
  // the second program.
  ASSERT_NE(first["pid"], second["pid"]);

  struct Case {
    const char* name;
    // A list of [window handle, process id] pairs; each case passes exactly one.
    Json targets;
    std::uint32_t ended;
    bool second_left;
  };
  // Order matters: the two mismatched targets run while the second program is alive, and the
  // matching one comes last because it ends that program.
  const Case cases[] = {
      {"the first program's pid with the second's window",
       Json::array({Json::array({second["hwnd"], first["pid"]})}), 0, true},
      {"the closed window with its own pid", Json::array({Json::array({first["hwnd"], first["pid"]})}), 0,
       true},
      {"the second's window with its pid", Json::array({Json::array({second["hwnd"], second["pid"]})}), 1,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log keeps growing over the shared run, so its length now marks where this case's lines
    // begin; `substr(before.size())` later cuts off everything older.
    const std::string before = log();
    EXPECT_EQ(call("end_task", {{"targets", c.targets}, {"force", true}}), answered(c.ended));
    // For the first two cases this reads "0 process(es) ended for 1 window(s)", for the last "1
    // process(es) ended for 1 window(s)".
    const std::string line = "end task: " + std::to_string(c.ended) + " process(es) ended for 1 window(s)\n";
    ASSERT_TRUE(within([&] { return log().size() > before.size(); }));
    const std::string added = log().substr(before.size());
    EXPECT_THAT(added, HasSubstr(line));
    EXPECT_THAT(added, Not(HasSubstr("end task: pid"))) << "no process was opened";
    // Survival is checked at once, after the reply and the log line have arrived; disappearance is
    // polled because the window may go a little later.
    if (c.second_left)
      EXPECT_TRUE(desk_has(second["hwnd"].get<std::int64_t>()));
    else
      EXPECT_TRUE(within([&] { return !desk_has(second["hwnd"].get<std::int64_t>()); }));
  }
}

TEST_F(WindowCommandsPageTest, LaunchStartsAHostProgramAndNamesTheShellsErrorForAMissingOne) {
  // A host program is seen by its path with ".exe" added.
  const std::string folder = run->machine.host("programs");
  const std::string marker = run->machine.host("programs/started.marker");
  const std::string script = folder + "/touch-marker";
  // The script's only effect is creating the marker, so the marker's existence proves that the
  // program really ran and not just that the launch was accepted.
  write_host(script, "#!/bin/sh\ntouch '" + marker + "'\n");
  // A newly written file has no execute permission by default, and the host could not start the
  // script without it.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const std::string exe = platform::to_windows_path(script) + ".exe";

  EXPECT_EQ(call("launch", {{"path", exe}}), answered(nullptr));
  EXPECT_TRUE(within([&] { return std::filesystem::exists(marker); })) << "the program did not run";

  const std::string missing = platform::to_windows_path(folder) + "\\nothing-here.exe";
  // The trailing 2 is the Windows code for a file that was not found, passed on to the page as
  // part of the error text.
  EXPECT_EQ(call("launch", {{"path", missing}}),
            Json({{"ok", false}, {"payload", "ShellExecute " + missing + ": 2"}}));

  const Json shell = desk({{"action", "shell"}});
  ASSERT_EQ(shell["ok"], true) << shell;
  std::vector<std::pair<std::string, std::int64_t>> opened;
  for (const auto& r : shell["executed"])
    if (r["verb"] == "open")
      opened.emplace_back(r["file"].get<std::string>(), r["result"].get<std::int64_t>());
  // ShellExecute reports success with a value above 32, hence 42 for the script and 2 for the
  // missing file. A superset is enough, since the program is shared and other opens may be
  // recorded too.
  EXPECT_THAT(opened, testing::IsSupersetOf({std::pair<std::string, std::int64_t>{exe, 42},
                                             std::pair<std::string, std::int64_t>{missing, 2}}));
}

TEST_F(WindowCommandsPageTest, OpenLocationShowsTheItemInItsFolder) {
  const std::string file = run->machine.host("documents/report.txt");
  write_host(file, "numbers\n");
  const std::string path = platform::to_windows_path(file);
  EXPECT_EQ(call("open_location", {{"path", path}}), answered(nullptr));
  const Json shell = desk({{"action", "shell"}});
  ASSERT_EQ(shell["ok"], true) << shell;
  // Read once without polling, so this also checks that the reply is sent only after the item is
  // shown. The comparison is exact: any second item in the list would fail it.
  EXPECT_EQ(shell["items_shown"], Json::array({path})) << "answered after the shell showed it";
}

}  // namespace
}  // namespace velmoth
