// The window list: which windows of the desktop are app windows and what the dock learns of
// each, the active window, the split among the docks of several monitors, and `windows_list`.
#include "apps/window_list.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "apps/window_state.hpp"
#include "base/text.hpp"
#include "core/registry_values.hpp"
#include "platform/com.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/registry_control.hpp"
#include "platform/window.hpp"
#include "support/command_fixture.hpp"

namespace velmoth {
namespace {

using namespace platform;
namespace control = platform::desk::control;
using test::error_of;
using test::json_of;

constexpr const char* kNotepad = "C:\\Windows\\System32\\notepad.exe";

// The fixture gives a test a fresh simulated desktop and its own list object. The active window,
// the shared window_list() and the environment belong to the whole process, so they are put back
// by hand, or one test's state would show in the next.
class WindowListTest : public test::CommandTest {
 protected:
  void SetUp() override {
    control::set_machine_dir(machine.host("machine"));
    // scenario() is virtual, so a derived fixture's monitors are in place from this first reset,
    // before a window is opened.
    control::reset(scenario());
    // A handle left by an earlier test would be reported as "active" where tests expect 0.
    active_window().store(0);
  }
  void TearDown() override {
    // Runs even when a failed ASSERT ended the body early, so a test's hooks never stay on the
    // shared list.
    window_list().set_hooks({});
    active_window().store(0);
    platform::unset_env("LARKSPAN_BUILD");
  }
  virtual desk::Scenario scenario() { return desk::empty_scenario(); }

  // Opens a window that passes the listing rules unless the caller changes something. The default
  // rectangle starts at 100,100, inside the first monitor, and a newly opened window lands in
  // front of the earlier ones.
  static Hwnd open(const std::string& title, const std::string& exe = kNotepad,
                   Rect r = {100, 100, 500, 400}) {
    control::FakeWindow w;
    w.exe = exe;
    w.title = title;
    w.rect = r;
    return control::open_window(w);
  }
  static Hwnd open(control::FakeWindow w) { return control::open_window(w); }

  // A list built on a thread of its own, with COM on that thread or without.
  // A fresh list (it reads the build number once) built on a thread of its own, with COM on
  // that thread or without.
  static std::vector<WindowRecord> build_on_thread(bool com) {
    // The thread fills this vector and it is read only after join(), so no lock is needed. COM is
    // set up per thread and a new thread starts without it, which makes the `com` argument the
    // whole difference between two calls.
    std::vector<WindowRecord> records;
    std::thread([&] {
      if (com) co_initialize_ex(kCOINIT_MULTITHREADED);
      records = WindowList().list_top_windows(current_process_id());
    }).join();
    return records;
  }
  // Keeps the order of the records, so comparing titles checks the z-order as well as the
  // selection.
  static std::vector<std::string> titles(const std::vector<WindowRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.title);
    return out;
  }

  // Separate from the shared window_list() from which the windows_list command answers: hooks for
  // a command test must go there, hooks for direct calls go here. The active window is common to
  // both.
  WindowList list;
};

// Each unwanted window differs from a listable one in one respect, so an extra title in the result
// names the rule that failed. Ten of the eleven windows surround "Editor", which is opened first
// because the owned dialog needs its handle.
TEST_F(WindowListTest, OnlyVisibleUnownedTitledAppWindowsAreListedInZOrder) {
  const Hwnd editor = open("Editor");
  control::FakeWindow hidden, owned, tool, untitled, tray, progman, worker;
  hidden.title = "Hidden";
  hidden.visible = false;
  owned.title = "Owned dialog";
  owned.owner = editor;
  tool.title = "Palette";
  tool.ex_style = kWS_EX_TOOLWINDOW;
  untitled.title = "";
  tray.title = "Taskbar";
  tray.class_name = "Shell_TrayWnd";
  progman.title = "Program Manager";
  progman.class_name = "Progman";
  worker.title = "Desktop";
  worker.class_name = "WorkerW";
  for (const auto& w : {hidden, owned, tool, untitled, tray, progman, worker}) open(w);
  const Hwnd cloaked = open("Cloaked");
  // Cloaking acts on a live handle, and a cloaked window still counts as visible to the window
  // manager, so the plain visibility test would let it through.
  control::cloak(cloaked, true);
  const Hwnd minimized = open("Minimized");
  // A minimized window stays listed. It also keeps its place between "Front" and "Editor", the
  // order in which the three were opened, reversed.
  control::show(minimized, kSW_MINIMIZE);
  const Hwnd front = open("Front", "C:\\Apps\\Front.exe");

  const auto records = list.list_top_windows(current_process_id());
  ASSERT_EQ(titles(records), (std::vector<std::string>{"Front", "Minimized", "Editor"}));
  EXPECT_EQ(records[0].hwnd, front);
  EXPECT_EQ(records[0].exe, "C:\\Apps\\Front.exe");
  EXPECT_EQ(records[0].pid, get_window_thread_process_id(front).process_id);
  EXPECT_TRUE(records[1].minimized);
  EXPECT_FALSE(records[2].minimized);
  // After a build the list object itself answers for the windows it listed, in the same
  // front-to-back order, and a window that was turned down is not known to it.
  EXPECT_EQ(list.listed_windows(), (std::vector<Hwnd>{front, minimized, editor}));
  EXPECT_TRUE(list.is_listed(minimized));
  EXPECT_FALSE(list.is_listed(cloaked));
}

// Whether a window can be ended depends on the file name of its process. The name has to match as
// a whole: velmoth.exe is protected wherever it lies, while velmoth.exe.old is an ordinary
// program. A process without a readable path is never endable.
TEST_F(WindowListTest, EndableFollowsTheProcessImage) {
  control::FakeWindow other_user;
  other_user.title = "Admin tool";
  other_user.exe = "C:\\Tools\\admin.exe";
  other_user.other_user = true;  // cannot be opened: no path
  open(other_user);
  struct Case {
    const char* exe;
    bool endable;
  };
  const Case cases[] = {
      {"C:\\Apps\\Player.EXE", true},
      {"C:\\Windows\\explorer.exe", false},
      {"C:\\Windows\\System32\\ApplicationFrameHost.exe", false},
      {"C:\\Windows\\System32\\svchost.exe", false},
      {"C:\\Program Files\\Larkspan\\velmoth.exe", false},
      {"C:\\Apps\\velmoth.exe.old", true},
  };
  // The path doubles as the title, which keeps the window titled and therefore listed.
  for (const auto& c : cases) open(c.exe, c.exe);
  const auto records = list.list_top_windows(current_process_id());
  // Six cases plus the other user's window make seven records; the missing path does not keep that
  // window out of the list.
  ASSERT_EQ(records.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // With six cases, record 0 belongs to cases[5], the .old file, and record 5 to cases[0], the
    // player.
    const auto& c = cases[std::size(cases) - 1 - i];  // the last opened is in front
    SCOPED_TRACE(c.exe);
    EXPECT_EQ(records[i].exe, c.exe);
    EXPECT_EQ(records[i].endable, c.endable);
  }
  // Opened before the cases, so it is the rearmost record.
  EXPECT_EQ(records.back().title, "Admin tool");
  EXPECT_EQ(records.back().exe, "");
  EXPECT_FALSE(records.back().endable);
}

// Windows created here belong to the test process, whose id is handed to list_top_windows as the
// program's own. Such a window is left out unless the own_windows hook returns its handle, and a
// listed one is still not endable.
TEST_F(WindowListTest, OfTheProgramsOwnWindowsOnlyTheNamedOnesAreListedAndNeverEndable) {
  const auto own = [](const char* title) {
    WindowSpec spec;
    spec.class_name = "VelmothWebView";
    spec.title = title;
    spec.rect = {0, 0, 400, 300};
    const Hwnd h = create_window(spec);
    // A created window starts hidden. Without this call the dock and the preview would be missing
    // for being invisible, and the test would prove nothing about ownership.
    show_window(h, kSW_SHOW);
    return h;
  };
  const Hwnd dock = own("Velmoth");
  const Hwnd settings = own("Larkspan settings");
  const Hwnd terminal = own("Terminal");
  const Hwnd preview = own("Velmoth preview");
  const Hwnd app = open("Editor");
  WindowListHooks hooks;
  // The hook captures handles by reference, so the list may be built with it only while this test
  // body runs.
  hooks.own_windows = [&] { return std::vector<Hwnd>{terminal, settings}; };
  list.set_hooks(hooks);
  const auto records = list.list_top_windows(current_process_id());
  // The dock and the preview are visible and titled like the other two, and are absent because the
  // hook does not return them.
  ASSERT_EQ(titles(records), (std::vector<std::string>{"Editor", "Terminal", "Larkspan settings"}));
  EXPECT_EQ(records[0].hwnd, app);
  EXPECT_TRUE(records[0].endable);
  EXPECT_FALSE(records[1].endable);
  EXPECT_FALSE(records[2].endable);
  // The path was found, so these records are not endable for being the program's own, not for lack
  // of a path as with the other user's window above.
  EXPECT_FALSE(records[2].exe.empty());
  // These windows belong to the test's thread, which is the one that has to destroy them; the
  // editor belongs to the simulated desktop.
  for (const Hwnd h : {dock, settings, terminal, preview}) destroy_window(h);
}

// The limit counts UTF-16 units, neither bytes nor characters, and the cut may fall inside a
// surrogate pair.
TEST_F(WindowListTest, LongTitlesAreCutTo511Utf16Units) {
  const std::string a510(510, 'a');
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  struct Case {
    std::string title, listed;
  };
  // 511 units pass whole and 600 become 511. 510 letters and the emoji make 512 units, so the cut
  // keeps a lone first half, which turns into U+FFFD, itself one unit. The last title has 255 + 1
  // + 255 = 511 units but 512 UTF-8 bytes, and must come through uncut.
  const Case cases[] = {
      {std::string(511, 'x'), std::string(511, 'x')},
      {std::string(600, 'x'), std::string(511, 'x')},
      {a510 + emoji, a510 + "\xEF\xBF\xBD"},  // the cut leaves half a pair
      {std::string(255, 'a') + "\xC3\xA9" + std::string(255, 'b'),
       std::string(255, 'a') + "\xC3\xA9" + std::string(255, 'b')},
  };
  for (const auto& c : cases) {
    // Clears the previous case's window, so the single record is the one under test.
    control::reset(desk::empty_scenario());
    open(c.title);
    const auto records = list.list_top_windows(current_process_id());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, c.listed);
    // Converts back to UTF-16 to check the length there: for the emoji title min(512, 511) is 511,
    // with the replacement character standing for the half pair.
    EXPECT_EQ(to_utf16(records[0].title).size(), std::min<std::size_t>(to_utf16(c.title).size(), 511));
  }
}

// An id can come from the window itself, from the process's package, or, for a frame window, from
// the app inside it; a window with none of these gets an empty string. The second half checks that
// the id is looked up once and then kept for as long as the window stays listed.
TEST_F(WindowListTest, AppIdsComeFromTheWindowThePackageOrTheFramedAppAndAreKeptWhileListed) {
  control::FakeWindow own_id, packaged, frame, plain;
  own_id.title = "Browser profile";
  own_id.exe = "C:\\Apps\\browser.exe";
  packaged.title = "Calculator";
  packaged.exe = "C:\\Program Files\\WindowsApps\\calc\\Calculator.exe";
  packaged.aumid = "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App";
  frame.title = "Photos";
  frame.exe = "C:\\Windows\\System32\\ApplicationFrameHost.exe";
  frame.class_name = "ApplicationFrameWindow";
  plain.title = "Plain";
  const Hwnd with_own_id = open(own_id);
  // The id is set on the window, and its process has none, so the result can only come from the
  // window.
  control::set_window_app_id(with_own_id, "Browser.Profile.2");
  open(packaged);
  const Hwnd framed = open(frame);
  control::FakeWindow core;
  core.exe = "C:\\Program Files\\WindowsApps\\photos\\Photos.exe";
  core.aumid = "Microsoft.Windows.Photos_8wekyb3d8bbwe!App";
  core.class_name = "Windows.UI.Core.CoreWindow";
  core.title = "Photos";
  // Being a child of the frame makes this the framed app. The frame's own process carries no id,
  // so the Photos id can be reached only through this child.
  core.parent = framed;
  open(core);
  open(plain);

  auto records = list.list_top_windows(current_process_id());
  // "Photos" appears once: the frame is listed, and its child with the same title is not.
  ASSERT_EQ(titles(records), (std::vector<std::string>{"Plain", "Photos", "Calculator", "Browser profile"}));
  EXPECT_EQ(records[0].aumid, "");
  EXPECT_EQ(records[1].aumid, "Microsoft.Windows.Photos_8wekyb3d8bbwe!App");
  EXPECT_EQ(records[2].aumid, "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App");
  EXPECT_EQ(records[3].aumid, "Browser.Profile.2");

  // A later change is seen only once the window has left the list and come back.
  control::set_window_app_id(with_own_id, "Browser.Profile.3");
  // The first window opened is at the back, so back() is the browser throughout. The new id is
  // already set, yet the kept one is returned.
  EXPECT_EQ(list.list_top_windows(current_process_id()).back().aumid, "Browser.Profile.2");
  control::show(with_own_id, kSW_HIDE);
  // This build is needed for more than its count: it is where the list sees the window gone and
  // lets its kept id go.
  EXPECT_EQ(list.list_top_windows(current_process_id()).size(), 3u);
  // Shown without activation, the window stays at the back, so back() still finds it.
  control::show(with_own_id, kSW_SHOWNA);
  EXPECT_EQ(list.list_top_windows(current_process_id()).back().aumid, "Browser.Profile.3");
}

// A window is left out only when the list can tell that it is on another desktop. With a single
// desktop, unreadable ids, no COM or a failed query, it is listed.
TEST_F(WindowListTest, WindowsOnOtherVirtualDesktopsAreLeftOutOnlyWhenThereAreSeveral) {
  struct Case {
    const char* name;
    std::size_t desktops;
    bool com;
    bool query_fails;
    const char* build;  // LARKSPAN_BUILD, or null for the registry's
    bool session_key;   // the desktops are named under the session's key only
    bool away_listed;
  };
  // "Away" is hidden in two of the seven cases. A desktop id takes 16 bytes, so 33 of them make
  // 528, past the 512 named in the case, and the desktops then do not count as several. The last
  // two cases hold the same registry data and differ only in the build: 19045 follows the
  // session's key, 22631 the shared one.
  const Case cases[] = {
      {"two desktops", 2, true, false, nullptr, false, false},
      {"one desktop", 1, true, false, nullptr, false, true},
      {"ids past 512 bytes", 33, true, false, nullptr, false, true},
      {"no COM on the thread", 2, false, false, nullptr, false, true},
      {"the query fails", 2, true, true, nullptr, false, true},
      {"older build, session key", 2, true, false, "19045", true, false},
      {"newer build ignores the session key", 2, true, false, "22631", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    control::reset(desk::empty_scenario());
    // Removes the keys seeded by an earlier case. It has to come before set_virtual_desktops,
    // whose ids are read back from the registry below.
    platform::standin::registry_reset();
    // The build number must be in the environment before build_on_thread makes its list, which
    // reads it once.
    if (c.build)
      platform::set_env("LARKSPAN_BUILD", c.build);
    else
      platform::unset_env("LARKSPAN_BUILD");
    control::set_virtual_desktops(c.desktops, 0);
    if (c.session_key) {
      // Explorer's shared key says one desktop; the session's own says the truth.
      const auto ids = read_hkcu_value_bytes(
          "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VirtualDesktops", "VirtualDesktopIDs");
      // The seed takes binary data as hex text. Two ids are 32 bytes, or 64 digits; the first 32
      // digits are exactly one id, which is what the shared key is given.
      std::string hex;
      for (const auto b : ids) hex += fmt::format("{:02x}", b);
      platform::standin::registry_seed(
          {{"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SessionInfo\\1\\VirtualDesktops",
            {{"VirtualDesktopIDs", {{"binary", hex}}}}},
           {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VirtualDesktops",
            {{"VirtualDesktopIDs", {{"binary", hex.substr(0, 32)}}}}}});
    }
    open("Here");
    const Hwnd away = open("Away");
    control::move_to_desktop(away, 1);
    control::fail_desktop_query(away, c.query_fails);
    // The case decides whether the thread has COM, whatever the state of the test's own thread.
    const auto records = build_on_thread(c.com);
    const std::vector<std::string> expected =
        c.away_listed ? std::vector<std::string>{"Away", "Here"} : std::vector<std::string>{"Here"};
    EXPECT_EQ(titles(records), expected);
  }
}

// Compares the text rather than parsed JSON, because parsing would hide a change in key order or
// escaping. The doubled braces are fmt's escape for single ones, and the backslashes before the
// quotes and in the paths are those of the JSON itself.
TEST_F(WindowListTest, ThePayloadIsWrittenKeyForKeyInOrder) {
  const Hwnd first = open("Notes \"draft\"", "C:\\Apps\\notes.exe");
  // Gives one record `minimized` true and the other false; explorer.exe does the same for
  // `endable`.
  control::show(first, kSW_MINIMIZE);
  const Hwnd second = open("Shell", "C:\\Windows\\explorer.exe");
  const auto records = list.list_top_windows(current_process_id());
  const std::uint32_t notes = get_window_thread_process_id(first).process_id;
  const std::uint32_t shell = get_window_thread_process_id(second).process_id;
  EXPECT_EQ(
      dump_json(window_list_payload(records, second)),
      fmt::format(
          R"({{"windows":[{{"hwnd":{},"pid":{},"title":"Shell","exe":"C:\\Windows\\explorer.exe",)"
          R"("aumid":"","minimized":false,"endable":false}},{{"hwnd":{},"pid":{},"title":"Notes \"draft\"",)"
          R"("exe":"C:\\Apps\\notes.exe","aumid":"","minimized":true,"endable":true}}],"active":{}}})",
          second, shell, first, notes, second));
}

// The active window must survive a click on the dock, or the dock would lose sight of the window
// the user was working in. The steps move the foreground from nothing to an editor, to the dock
// and to another program.
TEST_F(WindowListTest, TheActiveWindowIsTheLastForegroundWindowOfAnotherProgram) {
  WindowSpec spec;
  spec.class_name = "VelmothWebView";
  spec.title = "Velmoth";
  const Hwnd dock = create_window(spec);
  show_window(dock, kSW_SHOW);
  WindowListHooks hooks;
  // Tells the list which window is the dock; the reference to the local handle is good for this
  // test only.
  hooks.main_dock_window = [&] { return dock; };
  list.set_hooks(hooks);
  const Hwnd editor = open("Editor");
  const Hwnd other = open("Other");

  auto payloads = list.bar_window_list_json(TaskbarApps::where, {});
  EXPECT_EQ(payloads.at(0)["active"], 0);  // nothing in front yet

  control::set_foreground(editor);
  // Stores the foreground window in the shared active_window(), which later lists read.
  list.note_foreground_window();
  EXPECT_EQ(active_window().load(), editor);
  control::set_foreground(dock);  // our own dock in front: the active window stays
  EXPECT_EQ(list.bar_window_list_json(TaskbarApps::where, {}).at(0)["active"],
            static_cast<std::int64_t>(editor));
  // No note_foreground_window() call follows: building the lists picks up the new foreground
  // window by itself.
  control::set_foreground(other);
  EXPECT_EQ(list.bar_window_list_json(TaskbarApps::where, {}).at(0)["active"],
            static_cast<std::int64_t>(other));
  destroy_window(dock);
}

// Three monitors side by side; the window titles name the monitor they stand on.
class SplitTest : public WindowListTest {
 protected:
  // Adds two monitors to the one of the empty scenario, each 1920 wide, so a window's left edge
  // alone tells its monitor: 100 is on the first, 2000 on the second, 3900 on the third.
  desk::Scenario scenario() override {
    desk::Scenario sc = desk::empty_scenario();
    sc.monitors.push_back({"\\\\.\\DISPLAY2", Rect{1920, 0, 3840, 1080}, false, 1.0});
    sc.monitors.push_back({"\\\\.\\DISPLAY3", Rect{3840, 0, 5760, 1080}, false, 1.0});
    return sc;
  }
  void SetUp() override {
    // The base set-up comes first because it resets the desktop and would wipe windows opened
    // earlier.
    WindowListTest::SetUp();
    open("one", kNotepad, {100, 100, 600, 600});
    open("two", kNotepad, {2000, 100, 2600, 600});
    open("three", kNotepad, {3900, 100, 4600, 600});
    open("two again", kNotepad, {2100, 200, 2700, 700});
  }
  // Reduces the payloads to titles, one inner list per dock: the main dock first, then one per
  // device in the order given.
  static std::vector<std::vector<std::string>> split(const std::vector<Json>& payloads) {
    std::vector<std::vector<std::string>> out;
    for (const auto& p : payloads) {
      std::vector<std::string> names;
      for (const auto& w : p["windows"]) names.push_back(w["title"]);
      out.push_back(names);
    }
    return out;
  }
};

// `where` gives a window to the dock of its monitor, `mainWhere` does the same but gives the main
// dock everything, and `all` gives every dock everything. A window on a monitor without a dock of
// its own falls to the main one.
TEST_F(SplitTest, TaskbarAppsDecidesWhichDockListsEachWindow) {
  using Lists = std::vector<std::vector<std::string>>;
  const std::vector<std::string> everything{"two again", "three", "two", "one"};
  struct Case {
    const char* name;
    TaskbarApps mode;
    // Devices of the further docks only; the main dock is implied, so `lists` is one longer than
    // this.
    std::vector<std::string> devices;
    Lists lists;
  };
  // With one further dock on DISPLAY2, `where` leaves "three" to the main dock, since nothing
  // stands on DISPLAY3. Naming DISPLAY3 first puts its list first. Device names are compared
  // exactly: lower-case display2 matches no monitor, so its dock gets an empty list and the main
  // dock keeps all four windows.
  const Case cases[] = {
      {"one dock, where", TaskbarApps::where, {}, {everything}},
      {"one dock, mainWhere", TaskbarApps::main_where, {}, {everything}},
      {"one dock, all", TaskbarApps::all, {}, {everything}},
      {"two docks, where", TaskbarApps::where, {"\\\\.\\DISPLAY2"}, {{"three", "one"}, {"two again", "two"}}},
      {"two docks, mainWhere",
       TaskbarApps::main_where,
       {"\\\\.\\DISPLAY2"},
       {everything, {"two again", "two"}}},
      {"two docks, all", TaskbarApps::all, {"\\\\.\\DISPLAY2"}, {everything, everything}},
      {"three docks, where",
       TaskbarApps::where,
       {"\\\\.\\DISPLAY3", "\\\\.\\DISPLAY2"},
       {{"one"}, {"three"}, {"two again", "two"}}},
      {"three docks, mainWhere",
       TaskbarApps::main_where,
       {"\\\\.\\DISPLAY3", "\\\\.\\DISPLAY2"},
       {everything, {"three"}, {"two again", "two"}}},
      {"three docks, all",
       TaskbarApps::all,
       {"\\\\.\\DISPLAY3", "\\\\.\\DISPLAY2"},
       {everything, everything, everything}},
      {"a device named differently matches nothing",
       TaskbarApps::where,
       {"\\\\.\\display2"},
       {everything, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto payloads = list.bar_window_list_json(c.mode, c.devices);
    EXPECT_EQ(split(payloads), c.lists);
    // The split concerns windows alone; the docks agree on the active one, even when it is not in
    // their list.
    for (const auto& p : payloads) EXPECT_EQ(p["active"], payloads.front()["active"]);
  }
}

// The label of the calling window picks the list: bar-2 and bar-3 are found through the
// dock_windows hook, and any other label gets the main dock's share.
TEST_F(SplitTest, WindowsListAnswersTheCallersOwnList) {
  change_handlers([](CommandHandlers& h) { install_window_list_commands(h); });
  WindowListHooks hooks;
  hooks.dock_windows = [] {
    return std::vector<DockWindow>{{"bar-3", "\\\\.\\DISPLAY3"}, {"bar-2", "\\\\.\\DISPLAY2"}};
  };
  // Set on the shared list, since that is the one the command uses, not the fixture's `list`.
  window_list().set_hooks(hooks);
  const auto names = [](const Json& payload) {
    std::vector<std::string> out;
    for (const auto& w : payload["windows"]) out.push_back(w["title"]);
    return out;
  };
  EXPECT_EQ(names(json_of(call("windows_list", Json::object(), "bar-2"))),
            (std::vector<std::string>{"two again", "two"}));
  EXPECT_EQ(names(json_of(call("windows_list", Json::object(), "bar-3"))),
            (std::vector<std::string>{"three"}));
  EXPECT_EQ(names(json_of(call("windows_list", Json::object(), "bar"))), (std::vector<std::string>{"one"}));
  // "settings" is no dock's label and is answered as "bar" is.
  EXPECT_EQ(names(json_of(call("windows_list", Json::object(), "settings"))),
            (std::vector<std::string>{"one"}));
  EXPECT_EQ(json_of(call("windows_list", Json::object(), "bar"))["active"], 0);

  test::Caught caught;
  // The request is built by hand to carry an empty label. It is answered with an error instead of
  // the main dock's list.
  dispatcher->handle_invoke(
      Invoke{CommandRequest{"", false, "windows_list", Json::object()}, ReplyHandle(caught.responder())});
  EXPECT_EQ(error_of(caught.wait()), "current webview is not a WebviewWindow");
  window_list().set_hooks({});
}

// Builders and the final command share one list, including the app ids it keeps. A build that met
// a half-opened window and kept its empty id would show in the last check, made after everything
// has gone quiet.
TEST_F(WindowListTest, ABurstOfWindowsOpenedWhileOtherThreadsBuildIsListedWhole) {
  change_handlers([](CommandHandlers& h) { install_window_list_commands(h); });
  constexpr int kWindows = 300;
  // Builds on other threads all through the burst, as the window-events thread and the media
  // watch make them, meeting each new window while it is being opened.
  std::atomic<bool> opening{true};
  std::vector<std::thread> builders;
  for (int t = 0; t < 2; ++t)
    builders.emplace_back([&] {
      while (opening.load()) (void)window_list().list_top_windows(current_process_id());
    });
  for (int i = 0; i < kWindows; ++i) {
    control::FakeWindow w;
    w.title = fmt::format("Document {}", i);
    w.exe = fmt::format("C:\\Apps\\app{}.exe", i);
    // Every third window has an id, so an id lost or given to a neighbour is noticed.
    if (i % 3 == 0) w.aumid = fmt::format("Apps.Document.{}", i);
    open(w);
  }
  // The builders loop until this is false; it has to be cleared before they are joined, or join()
  // would never return.
  opening = false;
  for (auto& t : builders) t.join();

  const Json payload = json_of(call("windows_list", Json::object(), "bar"));
  ASSERT_EQ(payload["windows"].size(), static_cast<std::size_t>(kWindows));
  for (int i = 0; i < kWindows; ++i) {
    // Frontmost first: the last one opened leads.
    const Json& w = payload["windows"][static_cast<std::size_t>(kWindows - 1 - i)];
    SCOPED_TRACE(w.dump());
    EXPECT_EQ(w["title"], fmt::format("Document {}", i));
    EXPECT_EQ(w["exe"], fmt::format("C:\\Apps\\app{}.exe", i));
    EXPECT_EQ(w["aumid"], i % 3 == 0 ? fmt::format("Apps.Document.{}", i) : "");
  }
}

// Every window is listed (and known to the previews), while the lists sent to the docks, the
// command's and the event's alike, carry the frontmost thousand.
TEST_F(WindowListTest, ThePayloadsCarryTheFrontmostWindowsOnly) {
  change_handlers([](CommandHandlers& h) { install_window_list_commands(h); });
  // Five windows over the limit: with a thousand allowed, 1005 are opened, "Document 1004" leads
  // and "Document 5" is the last to fit.
  const std::size_t count = kPayloadWindows + 5;
  for (std::size_t i = 0; i < count; ++i) open(fmt::format("Document {}", i));
  const auto records = list.list_top_windows(current_process_id());
  // The build itself is not limited; the cut is made on the way to a payload.
  ASSERT_EQ(records.size(), count);
  EXPECT_EQ(list.listed_windows().size(), count);

  // Three routes to a payload: the command, the lists for the docks, and the bare conversion of
  // records that still hold all of them.
  const Json sent[] = {json_of(call("windows_list", Json::object(), "bar")),
                       list.bar_window_list_json(TaskbarApps::where, {}).front(),
                       window_list_payload(records, 0)};
  for (const Json& payload : sent) {
    ASSERT_EQ(payload["windows"].size(), kPayloadWindows);
    // Frontmost first: the last one opened leads; the first five opened are left out.
    EXPECT_EQ(payload["windows"].front()["title"], fmt::format("Document {}", count - 1));
    EXPECT_EQ(payload["windows"].back()["title"], "Document 5");
  }
}

// A closed window's handle and the null handle give a plain false, so callers can pass a handle
// that may have died.
TEST_F(WindowListTest, IsShownWindowNeedsAVisibleWindow) {
  const Hwnd shown = open("Shown");
  const Hwnd hidden = open("Hidden");
  control::show(hidden, kSW_HIDE);
  const Hwnd gone = open("Gone");
  control::close_window(gone);
  EXPECT_TRUE(is_shown_window(shown));
  EXPECT_FALSE(is_shown_window(hidden));
  EXPECT_FALSE(is_shown_window(gone));
  EXPECT_FALSE(is_shown_window(0));
}

}  // namespace
}  // namespace velmoth
