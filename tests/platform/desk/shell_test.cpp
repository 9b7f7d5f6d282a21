// App bars and work areas, Explorer's taskbar and its restarts, monitors.
#include <gmock/gmock.h>

#include <fstream>

#include "base/json.hpp"
#include "desk_fixture.hpp"
#include "platform/standin/desk/scenario.hpp"
#include "platform/standin/desk/state.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth::platform::desk {
namespace {

AppBarData bar_data(Hwnd h, std::uint32_t edge = kABE_BOTTOM, Rect rc = {}) {
  AppBarData d;
  d.hwnd = h;
  d.callback_message = 0x804D;
  d.edge = edge;
  d.rc = rc;
  return d;
}

// Queries and sets a strip of `size` at an edge of the 1920 x 1080 screen, as the bars do.
Rect set_strip(Hwnd h, std::uint32_t edge, std::int32_t size) {
  Rect q{0, 0, 1920, 1080};
  if (edge == kABE_BOTTOM) q.top = 1080 - size;
  if (edge == kABE_TOP) q.bottom = size;
  AppBarData d = bar_data(h, edge, q);
  EXPECT_EQ(sh_app_bar_message(kABM_QUERYPOS, d), 1u);
  if (edge == kABE_BOTTOM) d.rc.top = d.rc.bottom - size;
  if (edge == kABE_TOP) d.rc.bottom = d.rc.top + size;
  EXPECT_EQ(sh_app_bar_message(kABM_SETPOS, d), 1u);
  return d.rc;
}

class Shell : public DeskTest {
 protected:
  Hwnd own_window(LoopThread& t, const std::string& title) {
    return t.run([&] {
      return create_window(
          WindowSpec{"VelMothBar", title, kWS_POPUP, kWS_EX_TOOLWINDOW, {0, 0, 10, 10}, 0, 0, {}});
    });
  }
};

class ShellAutoHideTaskbar : public Shell {
  Scenario scenario() override {
    Scenario sc = empty_scenario();
    sc.taskbar_autohide = true;
    return sc;
  }
};

TEST_F(ShellAutoHideTaskbar, WorkAreaFollowsStripsOnTwoEdgesBesideAForeignBottomBar) {
  EXPECT_EQ(get_work_area(), (Rect{0, 0, 1920, 1080}));  // an auto-hiding taskbar holds nothing
  const Hwnd foreign = control::add_foreign_app_bar(kABE_BOTTOM, 40);
  EXPECT_EQ(get_work_area(), (Rect{0, 0, 1920, 1040}));

  LoopThread t;
  const Hwnd dock = own_window(t, "dock");
  const Hwnd vask = own_window(t, "vask");
  AppBarData d = bar_data(dock);
  ASSERT_EQ(sh_app_bar_message(kABM_NEW, d), 1u);
  EXPECT_EQ(sh_app_bar_message(kABM_NEW, d), 0u);  // once only
  AppBarData v = bar_data(vask);
  ASSERT_EQ(sh_app_bar_message(kABM_NEW, v), 1u);

  // The query answers the strip moved up above the foreign bar.
  AppBarData q = bar_data(dock, kABE_BOTTOM, {0, 1020, 1920, 1080});
  ASSERT_EQ(sh_app_bar_message(kABM_QUERYPOS, q), 1u);
  EXPECT_EQ(q.rc, (Rect{0, 980, 1920, 1040}));
  EXPECT_EQ(set_strip(dock, kABE_BOTTOM, 60), (Rect{0, 980, 1920, 1040}));
  EXPECT_EQ(set_strip(vask, kABE_TOP, 44), (Rect{0, 0, 1920, 44}));
  EXPECT_EQ(get_work_area(), (Rect{0, 44, 1920, 980}));
  const auto info = get_monitor_info(monitor_from_point({5, 5}, kMONITOR_DEFAULTTONEAREST));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->work, (Rect{0, 44, 1920, 980}));
  EXPECT_EQ(info->monitor, (Rect{0, 0, 1920, 1080}));

  // Setting the same strip again lands in the same place.
  EXPECT_EQ(set_strip(dock, kABE_BOTTOM, 60), (Rect{0, 980, 1920, 1040}));
  // The fault where the desktop answers with the bar's own inner edge.
  control::fault_querypos_own_inner(true);
  AppBarData again = bar_data(dock, kABE_BOTTOM, {0, 1020, 1920, 1080});
  sh_app_bar_message(kABM_QUERYPOS, again);
  EXPECT_EQ(again.rc.bottom, 980);
  control::fault_querypos_own_inner(false);

  ASSERT_EQ(sh_app_bar_message(kABM_REMOVE, v), 1u);
  EXPECT_EQ(get_work_area(), (Rect{0, 0, 1920, 980}));
  control::close_window(foreign);  // a bar whose window goes gives its strip back
  EXPECT_EQ(set_strip(dock, kABE_BOTTOM, 60), (Rect{0, 1020, 1920, 1080}));
  EXPECT_EQ(get_work_area(), (Rect{0, 0, 1920, 1020}));

  // Unknown bars and a wrong structure size are refused.
  AppBarData stranger = bar_data(vask, kABE_BOTTOM, {0, 0, 1920, 1080});
  EXPECT_EQ(sh_app_bar_message(kABM_SETPOS, stranger), 0u);
  AppBarData small = bar_data(dock);
  small.cb_size = 40;
  EXPECT_EQ(sh_app_bar_message(kABM_QUERYPOS, small), 0u);
}

TEST_F(Shell, TaskbarHoldsItsStripUntilAutoHideIsOnUnlessExplorerRefuses) {
  EXPECT_EQ(get_work_area(), (Rect{0, 0, 1920, 1032}));
  AppBarData d = bar_data(0);
  EXPECT_EQ(sh_app_bar_message(kABM_GETSTATE, d), kABS_ALWAYSONTOP);

  // Hiding the window alone keeps the strip reserved.
  const Hwnd tray = control::explorer_tray();
  show_window_async(tray, kSW_HIDE);
  control::settle();
  EXPECT_EQ(get_work_area(), (Rect{0, 0, 1920, 1032}));

  d.lparam = kABS_AUTOHIDE;
  control::explorer_refuse_autohide(true);
  EXPECT_EQ(sh_app_bar_message(kABM_SETSTATE, d), 1u);
  EXPECT_EQ(sh_app_bar_message(kABM_GETSTATE, d) & kABS_AUTOHIDE, 0u);
  control::explorer_refuse_autohide(false);
  sh_app_bar_message(kABM_SETSTATE, d);
  EXPECT_EQ(sh_app_bar_message(kABM_GETSTATE, d), kABS_AUTOHIDE);
  EXPECT_EQ(get_work_area(), (Rect{0, 0, 1920, 1080}));

  // Explorer shows its hidden taskbar again on some changes of its own.
  EXPECT_FALSE(is_window_visible(tray));
  control::explorer_reshow();
  EXPECT_TRUE(is_window_visible(tray));
}

TEST_F(Shell, TaskbarStateIsSharedWithOtherProcessesThroughTheMachineFolder) {
  const Hwnd tray = control::explorer_tray();
  AppBarData d = bar_data(tray);
  d.lparam = kABS_AUTOHIDE | kABS_ALWAYSONTOP;
  sh_app_bar_message(kABM_SETSTATE, d);
  show_window(tray, kSW_HIDE);
  const std::filesystem::path record = dir_ / "desk" / "explorer-taskbar.json";
  {
    std::ifstream in(record);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto j = parse_json(text);
    ASSERT_TRUE(j) << text;
    EXPECT_EQ((*j)["state"], 3);
    EXPECT_EQ((*j)["shown"], false);
  }

  // Another process (the guard, --restore-taskbar) gives the taskbar back: this one sees it,
  // with the show event its hooks listen for.
  LoopThread t;
  std::atomic<int> shows{0};
  t.run([&] {
    return set_win_event_hook(
        kEVENT_OBJECT_SHOW, kEVENT_OBJECT_SHOW,
        [&](HookHandle, std::uint32_t, Hwnd h, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {
          if (h == tray) ++shows;
        },
        0, 0, kWINEVENT_SKIPOWNPROCESS);
  });
  {
    std::ofstream out(dir_ / "desk" / "explorer-taskbar.json.tmp");
    out << R"({"state":2,"shown":true,"secondary_hidden":[]})";
  }
  std::filesystem::rename(dir_ / "desk" / "explorer-taskbar.json.tmp", record);
  EXPECT_TRUE(is_window_visible(tray));
  EXPECT_EQ(sh_app_bar_message(kABM_GETSTATE, d), kABS_ALWAYSONTOP);
  t.run([] { return 0; });
  EXPECT_EQ(shows.load(), 1);
}

// A record that does not read as one is kept aside and logged, the taskbar keeps its state,
// and the next change writes a sound record beside the kept copies.
class DamagedTaskbarRecord : public Shell {
 protected:
  test::FreshMachine machine;  // the log goes to its data folder
  std::filesystem::path record() const { return dir_ / "desk" / "explorer-taskbar.json"; }
};

constexpr const char* kDamagedRecords[] = {
    R"({"state": null})",           "not a record", R"({"state": -1})", R"({"shown": 1})",
    R"({"secondary_hidden": [1]})", R"([])",
};

TEST_F(DamagedTaskbarRecord, IsKeptAsideAndTheTaskbarKeepsItsState) {
  std::filesystem::create_directories(machine.velmoth());
  const Hwnd tray = control::explorer_tray();
  AppBarData d = bar_data(tray);
  for (std::size_t i = 0; i < std::size(kDamagedRecords); ++i) {
    SCOPED_TRACE(kDamagedRecords[i]);
    test::write_host(record().string(), kDamagedRecords[i]);
    EXPECT_EQ(sh_app_bar_message(kABM_GETSTATE, d), kABS_ALWAYSONTOP) << "read: the state it had";
    EXPECT_TRUE(is_window_visible(tray));
    const auto kept = record().string() + (i == 0 ? ".bad" : ".bad." + std::to_string(i));
    EXPECT_EQ(test::read_host(kept), kDamagedRecords[i]);
    EXPECT_THAT(test::read_host(machine.velmoth("velmoth.log")),
                testing::HasSubstr("explorer-taskbar.json is damaged"));

    show_window(tray, kSW_HIDE);
    auto written = parse_json(test::read_host(record().string()));
    ASSERT_TRUE(written);
    EXPECT_EQ((*written)["shown"], false);
    EXPECT_EQ(test::read_host(kept), kDamagedRecords[i]) << "the change keeps the damaged copy";
    show_window(tray, kSW_SHOWNA);
  }
}

// What a start does: the desk is built from the scenario while a damaged record lies in the
// machine folder (a record with "state": null used to end every start).
TEST_F(DamagedTaskbarRecord, AStartWithOneUsesTheScenario) {
  for (const char* damaged : kDamagedRecords) {
    SCOPED_TRACE(damaged);
    test::write_host(record().string(), damaged);
    {
      auto l = lock();
      load_initial_scenario(d());
    }
    EXPECT_TRUE(is_window_visible(control::explorer_tray()));
    EXPECT_NE(find_window_ex(0, 0, std::string("Notepad"), std::nullopt), 0) << "the default desktop";
    auto written = parse_json(test::read_host(record().string()));
    ASSERT_TRUE(written) << "the scenario's record is written afresh";
    EXPECT_EQ((*written)["state"], kABS_ALWAYSONTOP);
    std::filesystem::remove(record().string() + ".bad");
  }
}

TEST_F(Shell, ExplorerRestartBroadcastsTaskbarCreatedAndDropsThisProgramsBars) {
  // What the loop's handler reads outlives the loop (made first, ended last).
  std::atomic<int> created{0};
  std::atomic<Hwnd> listener{0};
  const std::uint32_t taskbar_created = register_window_message("TaskbarCreated");
  LoopThread t;
  t.on_message = [&](const Msg& m) {
    if (m.message == taskbar_created && m.hwnd == listener) ++created;
  };
  const Hwnd tray_host = t.run([] {
    return create_window(WindowSpec{"Shell_TrayWnd", "", kWS_POPUP, kWS_EX_TOOLWINDOW, {}, 0, 0, {}});
  });
  listener = tray_host;  // every top-level window hears the broadcast, hidden ones too
  const Hwnd dock = own_window(t, "dock");
  AppBarData d = bar_data(dock);
  sh_app_bar_message(kABM_NEW, d);
  set_strip(dock, kABE_BOTTOM, 60);
  const Hwnd foreign = control::add_foreign_app_bar(kABE_LEFT, 50);
  ASSERT_EQ(get_work_area(), (Rect{50, 0, 1920, 972}));

  const std::uint32_t old_pid = control::explorer_pid();
  const Hwnd old_tray = control::explorer_tray();
  control::restart_explorer();
  t.run([] { return 0; });

  EXPECT_EQ(created.load(), 1);
  EXPECT_NE(control::explorer_pid(), old_pid);
  EXPECT_GT(control::explorer_pid(), 32768u);  // above any host pid_max default
  EXPECT_FALSE(is_window(old_tray));
  // Found by class among the top-level windows: the program's own Shell_TrayWnd comes too,
  // and only the image path tells Explorer's apart.
  std::vector<Hwnd> trays;
  for (Hwnd h = 0; (h = find_window_ex(0, h, std::string("Shell_TrayWnd"), std::nullopt)) != 0;)
    trays.push_back(h);
  ASSERT_EQ(trays.size(), 2u);
  EXPECT_THAT(trays, ::testing::Contains(tray_host));
  EXPECT_THAT(trays, ::testing::Contains(control::explorer_tray()));
  EXPECT_EQ(control::process_image(get_window_thread_process_id(control::explorer_tray()).process_id),
            "C:\\Windows\\explorer.exe");
  EXPECT_TRUE(is_window_visible(control::explorer_tray()));

  // This program's strip is gone until it registers again; the foreign one came back.
  EXPECT_EQ(get_work_area(), (Rect{50, 0, 1920, 1032}));
  AppBarData q = bar_data(dock, kABE_BOTTOM, {0, 1020, 1920, 1080});
  EXPECT_EQ(sh_app_bar_message(kABM_QUERYPOS, q), 0u);
  EXPECT_EQ(sh_app_bar_message(kABM_NEW, d), 1u);
  EXPECT_TRUE(control::app_bar_rect(foreign).has_value());

  // While Explorer is away, app-bar messages fail and there is no shell window.
  control::stop_explorer();
  EXPECT_EQ(get_shell_window(), 0);
  EXPECT_EQ(sh_app_bar_message(kABM_GETSTATE, d), 0u);
}

TEST_F(Shell, MonitorsPlugAndUnplugWithTheirSecondaryTaskbars) {
  control::plug_monitor({"\\\\.\\DISPLAY2", {1920, 0, 4480, 1440}, false, 1.5});
  const auto monitors = enum_display_monitors();
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(get_system_metrics(kSM_CMONITORS), 2);
  EXPECT_EQ(get_system_metrics(kSM_CXSCREEN), 1920);
  EXPECT_EQ(get_system_metrics(kSM_CXVIRTUALSCREEN), 4480);
  const Hmonitor second = monitor_from_point({2000, 10}, kMONITOR_DEFAULTTONULL);
  EXPECT_EQ(get_monitor_info(second)->device, "\\\\.\\DISPLAY2");
  EXPECT_EQ(get_monitor_info(second)->flags, 0u);
  EXPECT_EQ(get_dpi_for_monitor(second), 144u);
  EXPECT_EQ(monitor_from_point({-50, -50}, kMONITOR_DEFAULTTONULL), 0);
  EXPECT_EQ(monitor_from_point({9000, 10}, kMONITOR_DEFAULTTONEAREST), second);

  const Hwnd secondary = find_window_ex(0, 0, std::string("Shell_SecondaryTrayWnd"), std::nullopt);
  ASSERT_NE(secondary, 0);
  EXPECT_EQ(monitor_from_window(secondary, kMONITOR_DEFAULTTONEAREST), second);
  EXPECT_EQ(get_monitor_info(second)->work, (Rect{1920, 0, 4480, 1368}));  // 48 x 1.5

  const Hwnd w = open("C:\\Apps\\a.exe", "On the second", {2000, 100, 2600, 500});
  control::unplug_monitor("\\\\.\\DISPLAY2");
  EXPECT_FALSE(is_window(secondary));
  EXPECT_EQ(monitor_from_window(w, kMONITOR_DEFAULTTONULL),
            monitor_from_point({0, 0}, kMONITOR_DEFAULTTONULL));
}

}  // namespace
}  // namespace velmoth::platform::desk
