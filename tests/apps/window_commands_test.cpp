// The window commands against the simulated desktop: what other programs' windows see (their
// state, the foreground, the messages posted to them, whether their process still runs), what
// the shell was asked to start, and the log lines of refusals.
#include "apps/window_commands.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "apps/window_state.hpp"
#include "platform/message.hpp"
#include "platform/process.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/shell_control.hpp"
#include "platform/system_menu.hpp"
#include "platform/window.hpp"
#include "support/command_fixture.hpp"

namespace velmoth {
namespace {

namespace control = platform::desk::control;
using platform::Hwnd;
using test::error_of;
using test::json_of;
using test::read_host;
using test::write_host;
using testing::HasSubstr;
using testing::Not;

class WindowCommandsTest : public test::CommandTest {
 protected:
  // The active and return windows are shared by the whole program and outlast a test, so they are
  // cleared both here and in the destructor.
  WindowCommandsTest() {
    control::set_machine_dir(machine.host("machine"));
    control::reset();
    control::set_auto_pump(false);  // other programs carry out queued changes at settle()
    active_window().store(0);
    return_window().store(0);
    write_host(data("velmoth.log"), "");  // the log never creates the data folder
  }
  ~WindowCommandsTest() override {
    // The dock window is destroyed here, on the thread that made it, because Windows lets no other
    // thread destroy a window.
    if (own_ != 0) platform::destroy_window(own_);
    control::set_auto_pump(true);
    active_window().store(0);
    return_window().store(0);
  }

  // Windows opened with the same exe path share one process, which the end-task tests rely on: two
  // windows of a.exe count as one process to end.
  static Hwnd open(const std::string& exe, const std::string& title,
                   std::uint32_t style = platform::kWS_OVERLAPPEDWINDOW) {
    control::FakeWindow w;
    w.exe = exe;
    w.title = title;
    w.style = style;
    return control::open_window(w);
  }
  static std::uint32_t pid_of(Hwnd h) { return platform::get_window_thread_process_id(h).process_id; }

  // One of the program's own windows (the dock), made on the test's thread.
  Hwnd own_window() {
    // The window is made on first use and then kept, so repeated calls in one test give the same
    // handle, and tests that never ask for it have no dock window at all.
    if (own_ == 0) {
      platform::WindowSpec spec;
      spec.class_name = "VelMothDock";
      spec.title = "dock";
      spec.rect = {0, 1000, 1920, 1080};
      own_ = platform::create_window(spec);
      platform::show_window(own_, platform::kSW_SHOW);
    }
    return own_;
  }

  // The messages of one kind that other programs' windows were posted.
  static std::vector<control::ForeignMessageView> posted(std::uint32_t msg) {
    // Messages pile up over the whole test, so a caller that loops over cases looks at the last
    // entry and not at the count.
    std::vector<control::ForeignMessageView> out;
    for (auto& m : control::foreign_messages())
      if (m.msg == msg) out.push_back(m);
    return out;
  }

  std::string log() const { return read_host(data("velmoth.log")); }

 private:
  Hwnd own_ = 0;
};

TEST_F(WindowCommandsTest, ActivateMinimisesTheActiveWindowAndRestoresAnIconicOne) {
  // Without the foreground lock a change of the front window cannot be refused, so the steps below
  // show only what the command itself decides.
  control::set_foreground_lock(false);
  const Hwnd a = open("C:\\Apps\\a.exe", "A");
  const Hwnd b = open("C:\\Apps\\b.exe", "B");
  struct Step {
    Hwnd hwnd;
    Hwnd front;  // the foreground window afterwards
    bool a_iconic;
    Hwnd active;
  };
  // The steps depend on each other. Activating A while it is active minimises it, which leaves B
  // in front and no active window; the next call then finds A iconic and restores it.
  const Step steps[] = {
      {a, a, false, a},  // to the front; it becomes the active window
      {a, b, true, 0},   // the active window is minimised and forgotten
      {a, a, false, a},  // iconic: restored and brought to the front
      {b, b, false, b},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(::testing::Message() << "activate " << (s.hwnd == a ? "A" : "B"));
    // Stored anew before each call, so that the zero checked afterwards can only come from that
    // call.
    return_window().store(b);
    EXPECT_EQ(json_of(call("activate", {{"hwnd", s.hwnd}})), Json(nullptr));
    control::settle();
    EXPECT_EQ(platform::get_foreground_window(), s.front);
    EXPECT_EQ(platform::is_iconic(a), s.a_iconic);
    EXPECT_EQ(active_window().load(), s.active);
    EXPECT_EQ(return_window().load(), 0) << "activate forgets the return window";
  }
  // An iconic window that is still the active one is restored, not minimised again.
  control::show(a, platform::kSW_MINIMIZE);
  // The window was minimised without the command, so the active window is set by hand to get the
  // odd state: active and iconic at once. Testing for active before iconic would leave A
  // minimised.
  active_window().store(a);
  call("activate", {{"hwnd", a}});
  control::settle();
  EXPECT_FALSE(platform::is_iconic(a));
  EXPECT_EQ(active_window().load(), a);
  // A window that is gone changes nothing visible and still answers null.
  control::close_window(b);
  EXPECT_EQ(json_of(call("close_window", {{"hwnd", b}})), Json(nullptr));
  EXPECT_EQ(json_of(call("sys_command", {{"hwnd", b}, {"cmd", platform::kSC_CLOSE}})), Json(nullptr));
  // Empty for the whole test: the command for the closed window posted nothing, and the
  // activations above did not work through system commands either.
  EXPECT_TRUE(posted(platform::kWM_SYSCOMMAND).empty());
}

TEST_F(WindowCommandsTest, SystemCommandsAreSentAndOnlyMoveAndSizeComeToTheFrontFirst) {
  struct Case {
    std::uint32_t cmd;
    bool to_front;
  };
  // The last case shows that the command is compared exactly: kSC_MOVE + 2 is still sent, but does
  // not bring the window forward.
  const Case cases[] = {{platform::kSC_MOVE, true},
                        {platform::kSC_SIZE, true},
                        {platform::kSC_CLOSE, false},
                        {platform::kSC_MINIMIZE, false},
                        {platform::kSC_MOVE + 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    const Hwnd w = open("C:\\Apps\\edit.exe", "Edit");
    // The dock is put in front after the window is opened, so if `w` is in front afterwards, the
    // command moved it there.
    control::set_foreground(own_window());  // the user is in the dock
    return_window().store(w);
    EXPECT_EQ(json_of(call("sys_command", {{"hwnd", w}, {"cmd", c.cmd}})), Json(nullptr));
    EXPECT_EQ(platform::get_foreground_window(), c.to_front ? w : own_window());
    const auto sent = posted(platform::kWM_SYSCOMMAND);
    // Stops the test before `back()` is called on an empty list. Earlier cases have left their
    // messages in it, so the last one is compared with this case's window and command.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().hwnd, w);
    EXPECT_EQ(sent.back().wparam, c.cmd);
    EXPECT_EQ(sent.back().lparam, 0);
    EXPECT_EQ(return_window().load(), 0);
  }
}

TEST_F(WindowCommandsTest, WindowMenuOffersWhatFitsTheWindowsStateInMenuOrder) {
  using platform::kMF_DISABLED;
  using platform::kMF_GRAYED;
  using platform::kMF_POPUP;
  using platform::kMF_SEPARATOR;
  // Each list holds only what makes sense in that state: a normal window has no Restore, a
  // maximised one no Move, Size or Maximize, a minimised one no Minimize. `fixed` is a window
  // without a sizing frame or boxes, which leaves Move and Close.
  const Json normal = Json::parse(R"([[61456,"&Move"],[61440,"&Size"],[61472,"Mi&nimize"],
                                      [61488,"Ma&ximize"],[61536,"&Close"]])");
  const Json zoomed = Json::parse(R"([[61728,"&Restore"],[61472,"Mi&nimize"],[61536,"&Close"]])");
  const Json iconic = Json::parse(R"([[61728,"&Restore"],[61488,"Ma&ximize"],[61536,"&Close"]])");
  const Json fixed = Json::parse(R"([[61456,"&Move"],[61536,"&Close"]])");
  struct Case {
    const char* what;
    std::uint32_t style;
    int show;  // -1: as opened
    Json expected;
  };
  const Case cases[] = {
      {"normal", platform::kWS_OVERLAPPEDWINDOW, -1, normal},
      {"maximised", platform::kWS_OVERLAPPEDWINDOW, platform::kSW_MAXIMIZE, zoomed},
      {"minimised", platform::kWS_OVERLAPPEDWINDOW, platform::kSW_MINIMIZE, iconic},
      {"no boxes, no frame", platform::kWS_CAPTION | platform::kWS_SYSMENU, -1, fixed},
      {"no system menu", platform::kWS_CAPTION, -1, Json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Hwnd w = open("C:\\Apps\\edit.exe", c.what, c.style);
    // Negative means leave the window as it was opened; any other value is a show command that
    // puts it in the state under test.
    if (c.show >= 0) control::show(w, c.show);
    EXPECT_EQ(json_of(call("window_menu", {{"hwnd", w}})), c.expected);
  }

  // A program's own items: separators, sub-menus, empty labels and greyed or disabled items are
  // left out; the shortcut text after a tab and trailing blanks go, "&" markers stay.
  const Hwnd w = open("C:\\Apps\\edit.exe", "Custom");
  // "Always on &top \t Ctrl+T" is cut at the tab and then trimmed, and the label " \t" has nothing
  // left, so that item goes. Trimming covers Unicode blanks too: the item 0x70 ends in U+2003. A
  // check mark does not exclude an item, while a greyed Restore is left out.
  control::set_system_menu(w, {{platform::kSC_CLOSE, "&Close\tAlt+F4", 0},
                               {0, "", kMF_SEPARATOR},
                               {0x20, "&Tools", kMF_POPUP},
                               {0x30, "Always on &top \t Ctrl+T", 0},
                               {0x40, "Greyed", kMF_GRAYED},
                               {0x50, "Disabled", kMF_DISABLED},
                               {0x60, " \t", 0},
                               {0x70, "Keep \xC3\xA9t\xC3\xA9\xE2\x80\x83", platform::kMF_CHECKED},
                               {platform::kSC_RESTORE, "&Restore", kMF_GRAYED}});
  EXPECT_EQ(json_of(call("window_menu", {{"hwnd", w}})),
            Json::parse(R"([[61536,"&Close"],[48,"Always on &top"],[112,"Keep été"]])"));
  // A window that no longer exists gives an empty menu, not an error.
  control::close_window(w);
  EXPECT_EQ(json_of(call("window_menu", {{"hwnd", w}})), Json::array());
}

TEST_F(WindowCommandsTest, KeyboardReturnGivesTheKeyboardBackOnlyFromOurWindowToAnother) {
  const Hwnd other = open("C:\\Apps\\edit.exe", "Edit");
  const Hwnd gone = open("C:\\Apps\\gone.exe", "Gone");
  // The handle is kept after its window has closed, to stand for a return window that ended in the
  // meantime.
  control::close_window(gone);
  struct Case {
    const char* what;
    Hwnd back;   // the return window; -1: our own dock
    bool ours;   // our dock has the keyboard
    bool moves;  // the keyboard goes back to `other`
  };
  const Case cases[] = {
      {"from the dock to the other program", other, true, true},
      {"none noted", 0, true, false},
      {"another program is in front", other, false, false},
      {"the window is gone", gone, true, false},
      {"the window is ours", -1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The dock's handle is not known when the table is built, so -1 stands for it and is replaced
    // here.
    const Hwnd back = c.back == -1 ? own_window() : c.back;
    const Hwnd third = open("C:\\Apps\\third.exe", "Third");
    // A fresh third program takes the front when the dock should not have it. `before` is read
    // only after this, so in the cases without a move it is the window that must still be in
    // front.
    control::set_foreground(c.ours ? own_window() : third);
    const Hwnd before = platform::get_foreground_window();
    return_window().store(back);
    EXPECT_EQ(json_of(call("kb_return")), Json(nullptr));
    EXPECT_EQ(platform::get_foreground_window(), c.moves ? other : before);
    EXPECT_EQ(return_window().load(), 0) << "taken either way";
  }
}

TEST_F(WindowCommandsTest, EndTaskAsksEachWindowToCloseOrEndsEachProcessOnce) {
  const Hwnd a1 = open("C:\\Apps\\a.exe", "A1");
  const Hwnd a2 = open("C:\\Apps\\a.exe", "A2");
  const Hwnd b = open("C:\\Apps\\b.exe", "B");
  // Each target pairs a window with the process it is expected to belong to. The last pair is
  // wrong on purpose: b is given with the process id of a, and a window whose real process differs
  // must be left alone, since handles can be reused by another program.
  const Json targets = {{a1, pid_of(a1)}, {a2, pid_of(a2)}, {b, pid_of(a1)} /* b is not a's */};

  // The answer counts processes ended by force, so a polite request gives 0 although two windows
  // were asked to close. It also writes no end-task line to the log.
  EXPECT_EQ(json_of(call("end_task", {{"targets", targets}, {"force", false}})), Json(0));
  const auto closes = posted(platform::kWM_CLOSE);
  ASSERT_EQ(closes.size(), 2u) << "every window of the process gets its own WM_CLOSE";
  EXPECT_EQ(closes[0].hwnd, a1);
  EXPECT_EQ(closes[1].hwnd, a2);
  EXPECT_THAT(log(), Not(HasSubstr("end task:")));

  // Read before the forced call: once the process has ended, its window is gone and can no longer
  // be asked for the id.
  const auto a = pid_of(a1);
  // Two windows of one process give 1, because the process is ended once and not once per window.
  // The log line still says 3 windows, as it counts the targets passed in, including the skipped
  // one.
  EXPECT_EQ(json_of(call("end_task", {{"targets", targets}, {"force", true}})), Json(1));
  EXPECT_FALSE(control::process_image(a)) << "ended";
  EXPECT_FALSE(platform::is_window(a1));
  EXPECT_TRUE(platform::is_window(b)) << "skipped: it belongs to another process";
  EXPECT_THAT(log(), HasSubstr("end task: 1 process(es) ended for 3 window(s)"));
}

TEST_F(WindowCommandsTest, EndTaskRefusesTheShellOurselvesAndWhatItCannotOpen) {
  const Hwnd tray = control::explorer_tray();
  const Hwnd admin = open("C:\\Apps\\admin.exe", "Elevated");
  const Hwnd admin2 = open("C:\\Apps\\admin.exe", "Elevated 2");
  const Hwnd own = own_window();
  // Elevation is set on the process, so it covers both admin windows. Between them in the list
  // stand our own window and an empty target, so the second one is reached only if those are
  // skipped and do not stop the run.
  control::set_elevated(pid_of(admin), true);
  const std::uint32_t me = platform::current_process_id();
  const Json targets = {
      {tray, control::explorer_pid()}, {admin, pid_of(admin)}, {own, me}, {0, 0}, {admin2, pid_of(admin)}};

  // Being elevated blocks only the forced end. A polite close is still posted to both admin
  // windows, while the tray, our dock and the zero target get nothing.
  EXPECT_EQ(json_of(call("end_task", {{"targets", targets}, {"force", false}})), Json(0));
  const auto closes = posted(platform::kWM_CLOSE);
  ASSERT_EQ(closes.size(), 2u) << "only the elevated program's windows";
  EXPECT_EQ(closes[0].hwnd, admin);
  EXPECT_EQ(closes[1].hwnd, admin2);
  platform::Msg m;
  // The list of foreign messages does not cover our own window, so its queue is looked at
  // directly, without removing anything.
  EXPECT_FALSE(
      platform::peek_message(m, own, platform::kWM_CLOSE, platform::kWM_CLOSE, platform::kPM_NOREMOVE))
      << "our own window is never asked to close";

  EXPECT_EQ(json_of(call("end_task", {{"targets", targets}, {"force", true}})), Json(0));
  const std::string text = log();
  EXPECT_THAT(text,
              HasSubstr(fmt::format("end task: pid {} refused (explorer.exe)", control::explorer_pid())));
  const std::string open_failed = fmt::format(
      "end task: pid {} not ended, open failed (an elevated app needs Larkspan elevated): Access is denied. "
      "(os error 5)",
      pid_of(admin));
  // This has to hold before the next check: if the text were missing, `find` and `rfind` would
  // both return npos and compare equal, and "once" would pass with no line at all.
  ASSERT_THAT(text, HasSubstr(open_failed));
  EXPECT_EQ(text.find(open_failed), text.rfind(open_failed)) << "each process is tried once";
  EXPECT_THAT(text, HasSubstr("end task: 0 process(es) ended for 5 window(s)"));
  EXPECT_TRUE(platform::is_window(tray));
  EXPECT_TRUE(platform::is_window(admin));
  EXPECT_TRUE(platform::is_window(own));
}

TEST_F(WindowCommandsTest, LaunchOpensOurWindowsByExactNameAndHandsTheRestToTheShell) {
  // The promises let the test wait until each hook has run, for at most five seconds, even if it
  // runs on another thread. The hooks hold these locals by reference. A second call of the same
  // hook would throw from `set_value`.
  std::promise<void> terminal, settings;
  hooks().shell.open_terminal = [&] { terminal.set_value(); };
  hooks().shell.open_settings = [&] { settings.set_value(); };
  // 42 is no real window, just a non-zero value, so that a later 0 shows that the launch cleared
  // it.
  return_window().store(42);
  EXPECT_EQ(json_of(call("launch", {{"path", "velmoth:terminal"}})), Json(nullptr));
  EXPECT_EQ(terminal.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(return_window().load(), 0);
  EXPECT_EQ(json_of(call("launch", {{"path", "velmoth:settings"}})), Json(nullptr));
  EXPECT_EQ(settings.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(platform::standin::shell_executed().empty()) << "our windows need no shell call";

  // Our names are matched whole and with their case: a trailing slash or capitals turn them into
  // ordinary paths for the shell, which fails. The error gives the path as it was passed, followed
  // by the shell's result code.
  EXPECT_EQ(error_of(call("launch", {{"path", "velmoth:terminal/"}})), "ShellExecute velmoth:terminal/: 31");
  EXPECT_EQ(error_of(call("launch", {{"path", "VELMOTH:SETTINGS"}})), "ShellExecute VELMOTH:SETTINGS: 31");
  EXPECT_EQ(error_of(call("launch", {{"path", "C:\\no\\such\\file.txt"}})),
            "ShellExecute C:\\no\\such\\file.txt: 2");
}

TEST_F(WindowCommandsTest, LaunchAdminAsksForElevationAndReportsNoRefusal) {
  write_host(machine.host("bin/tool.exe"), "");
  const std::string tool = machine.win("bin/tool.exe");
  return_window().store(42);
  // The refusal is switched on only around the call and off again before any later assertion can
  // end the test, since the setting belongs to the simulated shell and not to this fixture.
  platform::standin::set_runas_refused(true);
  EXPECT_EQ(json_of(call("launch_admin", {{"path", tool}})), Json(nullptr));
  platform::standin::set_runas_refused(false);
  EXPECT_EQ(return_window().load(), 0);
  const auto runs = platform::standin::shell_executed();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].verb, "runas");
  EXPECT_EQ(runs[0].file, tool);
  EXPECT_EQ(runs[0].parameters, "");
  EXPECT_EQ(runs[0].show, platform::kSW_SHOWNORMAL);
  // The refusal is visible only here, in the shell's own record; the command answered null as if
  // the program had started.
  EXPECT_EQ(runs[0].result, static_cast<std::intptr_t>(platform::kERROR_ACCESS_DENIED));
}

TEST_F(WindowCommandsTest, LaunchArgumentQuotesTheFileUnlessTheProgramCannotTakeIt) {
  struct Case {
    std::string exe, path;
    bool exists;
    std::optional<std::string> argument;
  };
  // Trailing backslashes are removed because one before the closing quote would escape it, so
  // `C:\x\folder\\` becomes "C:\x\folder". A path of backslashes alone then has nothing left and
  // gives no argument. A path with a quote in it cannot be wrapped in quotes. Packaged apps,
  // Explorer and ApplicationFrameHost get none whatever the file, and Explorer.EXE shows that case
  // does not matter.
  const Case cases[] = {
      {"C:\\Apps\\viewer.exe", "C:\\x\\a b.txt", true, "\"C:\\x\\a b.txt\""},
      {"C:\\Apps\\viewer.exe", "C:\\x\\folder\\\\", true, "\"C:\\x\\folder\""},
      {"C:\\Program Files\\WindowsApps\\Maker.App_1.0\\app.exe", "C:\\x\\a.txt", true, std::nullopt},
      {"C:\\Windows\\Explorer.EXE", "C:\\x\\a.txt", true, std::nullopt},
      {"C:\\Windows\\System32\\ApplicationFrameHost.exe", "C:\\x\\a.txt", true, std::nullopt},
      {"C:\\Apps\\viewer.exe", "C:\\x\\a.txt", false, std::nullopt},
      {"C:\\Apps\\viewer.exe", "C:\\x\\say \"hi\".txt", true, std::nullopt},
      {"C:\\Apps\\viewer.exe", "\\\\", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe + " " + c.path);
    EXPECT_EQ(launch_argument(c.exe, c.path, c.exists), c.argument);
  }
}

TEST_F(WindowCommandsTest, OpenWithStartsTheProgramOnTheFileOrFallsBackToTheDefaultProgram) {
  write_host(machine.host("bin/viewer.exe"), "");
  write_host(machine.host("docs/a.txt"), "");
  const std::string viewer = machine.win("bin/viewer.exe");
  const std::string file = machine.win("docs/a.txt");
  struct Case {
    std::string exe;
    std::vector<std::pair<std::string, std::string>> runs;  // file, parameters
  };
  // Starting the chosen program passes the file as a quoted parameter; the fallback makes the file
  // itself the thing to run, with no parameters. An empty, missing or unsuitable program leads to
  // the same fallback, so the user still gets the file opened.
  const Case cases[] = {
      {viewer, {{viewer, "\"" + file + "\""}}},
      {"", {{file, ""}}},  // no program: the file's default program
      {"C:\\missing\\viewer.exe", {{file, ""}}},
      {"C:\\Windows\\explorer.exe", {{file, ""}}},
      {machine.win("bin"), {{file, ""}}},  // a folder is no program
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    // Cleared for every case, so the comparison below also proves that there was exactly one
    // start: a failed attempt followed by the fallback would show up as two.
    platform::standin::clear_shell_executed();
    return_window().store(42);
    EXPECT_EQ(json_of(call("open_with", {{"exe", c.exe}, {"path", file}})), Json(nullptr));
    EXPECT_EQ(return_window().load(), 0);
    std::vector<std::pair<std::string, std::string>> runs;
    for (const auto& r : platform::standin::shell_executed()) runs.emplace_back(r.file, r.parameters);
    EXPECT_EQ(runs, c.runs);
  }
}

TEST_F(WindowCommandsTest, OpenWithOnlyRefusesRunnableFilesAndScriptHosts) {
  write_host(machine.host("bin/viewer.exe"), "");
  write_host(machine.host("bin/powershell.exe"), "");
  const std::string viewer = machine.win("bin/viewer.exe");
  struct Case {
    std::string exe, path;
    const char* parameters;  // what the program was started with, or nullptr
    const char* log;
  };
  // Unlike `open_with`, this command has no fallback: it starts the given program or nothing, and
  // answers which. The files under C:\x are not created, so a file need not exist to be passed on.
  // The name `setup.exe. ` is judged without its trailing dot and blank, as Windows would open it.
  // The log gives only the extension and the program's name, never the file's path.
  const Case cases[] = {
      {viewer, "C:\\x\\Notes.TXT", "\"C:\\x\\Notes.TXT\"", nullptr},
      {viewer, "C:\\x\\folder\\", "\"C:\\x\\folder\"", nullptr},
      {viewer, "C:\\x\\archive.tarballzz", "\"C:\\x\\archive.tarballzz\"", nullptr},
      {viewer, "C:\\x\\setup.exe. ", nullptr, "drop: a .exe file not opened in viewer.exe"},
      {viewer, "C:\\x\\tool.appref-ms", nullptr, "drop: a file with no extension not opened in viewer.exe"},
      {viewer, "C:\\x\\say \"hi\".txt", nullptr, "drop: a .txt file not opened in viewer.exe"},
      {machine.win("bin/powershell.exe"), "C:\\x\\Notes.TXT", nullptr,
       "drop: a .txt file not opened in powershell.exe"},
      {"C:\\Windows\\System32\\cmd.exe", "C:\\x\\Notes.TXT", nullptr,
       "drop: a .txt file not opened in cmd.exe"},
      {machine.win("bin/viewer"), "C:\\x\\a.txt", nullptr, "drop: a .txt file not opened in viewer"},
      {"C:\\missing\\app.exe", "C:\\x\\README", nullptr,
       "drop: a file with no extension not opened in app.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    platform::standin::clear_shell_executed();
    return_window().store(42);
    // True means the program was started and false that the file was refused; a refusal is an
    // answer, not a failed command.
    EXPECT_EQ(json_of(call("open_with_only", {{"exe", c.exe}, {"path", c.path}})),
              Json(c.parameters != nullptr));
    // The return window is forgotten even when the file is refused.
    EXPECT_EQ(return_window().load(), 0);
    const auto runs = platform::standin::shell_executed();
    if (c.parameters) {
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].file, c.exe);
      EXPECT_EQ(runs[0].parameters, c.parameters);
    } else {
      EXPECT_TRUE(runs.empty()) << "never opened with another program";
      EXPECT_THAT(log(), HasSubstr(c.log));
    }
  }
}

TEST_F(WindowCommandsTest, RunnableNamesAreJudgedByTheirLastComponent) {
  struct Case {
    const char* path;
    bool runnable;
  };
  // Only the last extension of the last component counts, so `C:\x.exe\notes` and
  // `archive.exe.zip` are not runnable, nor is a file simply called `exe`. Trailing dots and
  // blanks are removed first, because Windows ignores them when it opens a file. Both kinds of
  // slash separate components, and a path that ends in one has an empty last component, so
  // `script.ps1\` is not runnable.
  const Case cases[] = {
      {"C:\\x\\Setup.EXE", true},
      {"C:\\x\\setup.exe. . ", true},
      {"C:\\x\\app.appref-ms", true},
      {"C:/x/y/module.PSM1", true},
      {"installer.msixbundle", true},
      {"C:\\x\\notes.txt", false},
      {"C:\\x.exe\\notes", false},
      {"C:\\x\\exe", false},
      {"C:\\x\\archive.exe.zip", false},
      {"C:\\x\\page.html", false},
      {"", false},
      {"C:\\x\\script.ps1\\", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_runnable_name(c.path), c.runnable);
  }
}

TEST_F(WindowCommandsTest, OpenLocationShowsTheFileInItsFolder) {
  write_host(machine.host("docs/report.pdf"), "");
  const std::string file = machine.win("docs/report.pdf");
  return_window().store(42);
  EXPECT_EQ(json_of(call("open_location", {{"path", file}})), Json(nullptr));
  // A missing file also answers null, but the shell is not asked to show anything: the list below
  // holds only the real file.
  EXPECT_EQ(json_of(call("open_location", {{"path", "C:\\no\\such\\file"}})), Json(nullptr));
  EXPECT_EQ(platform::standin::shell_items_shown(), std::vector<std::string>{file});
  // Unlike the launch commands above, showing a file keeps the noted return window.
  EXPECT_EQ(return_window().load(), 42) << "left alone";
}

}  // namespace
}  // namespace velmoth
