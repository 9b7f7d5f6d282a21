// Giving Windows' taskbar back: the state recorded in the restore file, Explorer's windows shown
// again, the file gone; and no window but Explorer's is ever taken for its taskbar.
#include "bar/taskbar.hpp"

#include <gtest/gtest.h>

#include "platform/display.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/window.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace platform;
namespace control = platform::desk::control;
using test::host_exists;
using test::write_host;

class TaskbarRestore : public test::StandinTest {
 protected:
  void SetUp() override {
    control::set_machine_dir(machine.host("machine"));
    control::reset(scenario());
    control::set_auto_pump(false);  // Explorer takes the asynchronous calls at settle()
  }
  void TearDown() override { control::set_auto_pump(true); }
  virtual desk::Scenario scenario() { return desk::empty_scenario(); }

  // As the hide leaves it: auto-hide on, the window hidden.
  static void hide_as_the_bars_do(std::uint32_t state = ABS_AUTOHIDE) {
    set_state(state);
    show_window(control::explorer_tray(), SW_HIDE);
  }
  static void set_state(std::uint32_t state) {
    AppBarData d;
    d.lparam = state;
    sh_app_bar_message(ABM_SETSTATE, d);
  }
  static std::uint32_t state() {
    AppBarData d;
    return static_cast<std::uint32_t>(sh_app_bar_message(ABM_GETSTATE, d));
  }
  std::string restore_file() const { return machine.velmoth("taskbar-before.txt"); }
};

TEST_F(TaskbarRestore, TheRecordedStateIsGivenBackAndAnyOtherFileOnlyShowsTheTaskbar) {
  struct Case {
    const char* file;
    std::uint32_t state_after;  // 0: the state the hide left (auto-hide off, as set below)
  };
  const Case cases[] = {
      {" 3\r\n", 3}, {"+1", 1}, {"2", 2},          {"-1", 0},  {"abc", 0},
      {"", 0},       {"+", 0},  {"4294967296", 0}, {"1 2", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("file \"") + c.file + "\"");
    hide_as_the_bars_do(0);
    write_host(restore_file(), c.file);
    taskbar_restore();
    control::settle();
    EXPECT_EQ(state(), c.state_after);
    EXPECT_TRUE(is_window_visible(control::explorer_tray()));
    EXPECT_FALSE(host_exists(restore_file()));
  }
}

TEST_F(TaskbarRestore, WithoutARestoreFileTheTaskbarIsStillShown) {
  hide_as_the_bars_do();
  taskbar_restore();
  control::settle();
  EXPECT_TRUE(is_window_visible(control::explorer_tray()));
  EXPECT_EQ(state(), ABS_AUTOHIDE);  // nothing recorded, nothing set
  EXPECT_TRUE(taskbar_shown_since().has_value());
}

TEST_F(TaskbarRestore, OnlyExplorersTrayWindowIsEverAddressed) {
  // The program's own tray host and another program both make a "Shell_TrayWnd", above
  // Explorer's in the z-order, hidden; one program's name even ends in "explorer.exe".
  WindowSpec own;
  own.class_name = "Shell_TrayWnd";
  own.style = WS_POPUP;
  own.ex_style = WS_EX_TOPMOST;
  const Hwnd ours = create_window(own);
  ASSERT_NE(ours, 0);
  control::FakeWindow other;
  other.exe = "C:\\Tools\\myexplorer.exe";
  other.class_name = "Shell_TrayWnd";
  other.visible = false;
  other.topmost = true;
  const Hwnd theirs = control::open_window(other);

  ASSERT_EQ(find_window_ex(0, 0, std::string("Shell_TrayWnd"), std::nullopt), theirs);
  hide_as_the_bars_do();
  EXPECT_EQ(find_shell_window(), std::vector<Hwnd>{control::explorer_tray()});
  write_host(restore_file(), "0");
  taskbar_restore();
  control::settle();
  EXPECT_TRUE(is_window_visible(control::explorer_tray()));
  EXPECT_FALSE(is_window_visible(ours));
  EXPECT_FALSE(is_window_visible(theirs));

  // With Explorer gone nothing is Explorer's taskbar, and nothing else is shown in its place.
  control::stop_explorer();
  EXPECT_TRUE(find_shell_window().empty());
  taskbar_restore();
  control::settle();
  EXPECT_FALSE(is_window_visible(ours));
  EXPECT_FALSE(is_window_visible(theirs));
  destroy_window(ours);
}

class SecondaryTaskbars : public TaskbarRestore {
 protected:
  desk::Scenario scenario() override {
    auto sc = desk::empty_scenario();
    sc.monitors.push_back({"\\\\.\\DISPLAY2", {1920, 0, 3840, 1080}, false, 1.0});
    sc.monitors.push_back({"\\\\.\\DISPLAY3", {3840, 0, 5760, 1080}, false, 1.0});
    return sc;
  }
  static std::vector<bool> secondary_visible() {
    std::vector<bool> out;
    for (const char* device : {"\\\\.\\DISPLAY2", "\\\\.\\DISPLAY3"}) {
      Hwnd h = 0;
      while ((h = find_window_ex(0, h, std::string("Shell_SecondaryTrayWnd"), std::nullopt)) != 0) {
        const auto info = get_monitor_info(monitor_from_window(h, MONITOR_DEFAULTTONEAREST));
        if (info && info->device == device) out.push_back(is_window_visible(h));
      }
    }
    return out;
  }
};

TEST_F(SecondaryTaskbars, HiddenOnTheListedMonitorsAndAllShownByARestore) {
  show_secondary_taskbars({"\\\\.\\DISPLAY2"});
  control::settle();
  EXPECT_EQ(secondary_visible(), (std::vector<bool>{false, true}));
  show_secondary_taskbars({"\\\\.\\DISPLAY2", "\\\\.\\DISPLAY3"});
  control::settle();
  EXPECT_EQ(secondary_visible(), (std::vector<bool>{false, false}));
  taskbar_restore();
  control::settle();
  EXPECT_EQ(secondary_visible(), (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace velmoth
