// The power commands on the simulated machine: the energy saver and battery answers, the
// shutdown.exe that `power` starts (and the error when it cannot), the touch points, the touch
// keyboard with the TabTip.exe it starts, and the Copilot app's shell path.
#include "quick/power.hpp"

#include <gtest/gtest.h>

#include "core/com_workers.hpp"
#include "platform/standin/apps_folder_control.hpp"
#include "platform/standin/shell_control.hpp"
#include "platform/standin/system32.hpp"
#include "platform/standin/touch_keyboard_control.hpp"
#include "platform/touch_keyboard.hpp"
#include "platform/window.hpp"
#include "quick_fixture.hpp"

namespace velmoth::test {
namespace {

// Runs the power, battery, touch and Copilot commands on the simulated machine and checks their
// answers along with the programs they started. A test sets the machine's state, sends a command,
// then reads the records the simulated programs keep, such as the shutdown calls or the touch
// keyboard's toggles. Those records and the withheld programs are shared between tests, so the
// fixture resets them around each one.
class PowerTest : public QuickTest {
 protected:
  void SetUp() override {
    QuickTest::SetUp();
    platform::standin::reset_touch_keyboard();
    platform::standin::clear_shell_executed();
  }
  void TearDown() override {
    // A program withheld by a test would stay withheld for the next, so both are given back even
    // if the test failed half way.
    platform::standin::withhold_system32_program("shutdown.exe", false);
    platform::standin::withhold_system32_program("TabTip.exe", false);
    platform::standin::reset_touch_keyboard();
    platform::standin::set_apps_folder_items({});
    QuickTest::TearDown();
  }
};

TEST_F(PowerTest, SaverAndBatteryAnswersFollowTheBattery) {
  struct Case {
    const char* what;
    std::optional<int> percent;
    bool mains;
    bool saver;
    std::optional<std::uint32_t> secs;
    Json energy_saver;
    Json power_state;
  };
  // Without a battery, or with the charge value 255, both answers are null although the saver is
  // on. The remaining time is given only on battery: 5400 seconds on mains still answers null.
  const Case cases[] = {
      {"no battery", std::nullopt, true, true, 600, nullptr, nullptr},
      {"unknown charge", 255, false, true, 600, nullptr, nullptr},
      {"on battery, saver on",
       40,
       false,
       true,
       5400,
       true,
       {{"percent", 40}, {"charging", false}, {"secs", 5400}}},
      {"on battery, time unknown",
       40,
       false,
       false,
       std::nullopt,
       false,
       {{"percent", 40}, {"charging", false}, {"secs", nullptr}}},
      {"on mains", 90, true, false, 5400, false, {{"percent", 90}, {"charging", true}, {"secs", nullptr}}},
  };
  for (const auto& c : cases) {
    audio::set_power(c.percent, c.mains);
    audio::set_energy_saver(c.saver);
    audio::set_battery_time(c.secs);
    EXPECT_EQ(json_of(call("energy_saver")), c.energy_saver) << c.what;
    EXPECT_EQ(json_of(call("power_state")), c.power_state) << c.what;
  }
  // A readable battery is set first, so the nulls below can only come from the failing status
  // call.
  audio::set_power(50, false);
  audio::fail_power_status(true);
  EXPECT_EQ(json_of(call("energy_saver")), nullptr);
  EXPECT_EQ(json_of(call("power_state")), nullptr);
}

TEST_F(PowerTest, EachActionStartsShutdownWithItsArguments) {
  const std::pair<const char*, const char*> cases[] = {
      {"restart", "/r /t 0"}, {"shutdown", "/s /t 0"}, {"signout", "/l"}};
  std::vector<std::string> want;
  for (const auto& [action, args] : cases) {
    auto started = start_power_action(action);
    ASSERT_TRUE(started) << started.error();
    // The program records its arguments itself, so each run must end before the next starts or the
    // recorded order could differ.
    started->wait();
    want.push_back(args);
  }
  EXPECT_EQ(platform::standin::shutdown_calls(), want);
}

TEST_F(PowerTest, UnknownActionsDoNothing) {
  // The words are compared with their case, so Restart is as unknown as reboot.
  for (const char* action : {"Restart", "reboot", ""}) {
    // The command answers null for an unknown action, while the function beneath it returns a
    // failure, and nothing is logged.
    EXPECT_EQ(json_of(call("power", {{"action", action}})), nullptr) << action;
    EXPECT_FALSE(start_power_action(action)) << action;
  }
  EXPECT_TRUE(platform::standin::shutdown_calls().empty());
  EXPECT_TRUE(logged().empty());
}

TEST_F(PowerTest, AShutdownThatCannotStartIsAnErrorAndALogLine) {
  platform::standin::withhold_system32_program("shutdown.exe", true);
  const std::string error = error_of(call("power", {{"action", "restart"}}));
  EXPECT_NE(error, "<not an error>");
  EXPECT_FALSE(error.empty());
  // The log line carries the same text as the answer, after the action's name.
  EXPECT_EQ(logged(), (std::vector<std::string>{"power restart: " + error}));
  EXPECT_TRUE(platform::standin::shutdown_calls().empty());
}

TEST_F(PowerTest, TouchPointsBelowOneCountAsNoTouch) {
  // A count of -1 is raised to 0, and 10 passes unchanged.
  for (const auto& [points, count] : {std::pair{0, 0}, {-1, 0}, {10, 10}}) {
    control::set_touch_points(points);
    EXPECT_EQ(json_of(call("touch_count")), count) << points;
  }
}

TEST_F(PowerTest, TheTouchKeyboardStartsItsProgramOnceThenTogglesAtOnce) {
  // No host runs yet, so this call has to start TabTip.exe and then toggle the keyboard into view.
  EXPECT_EQ(json_of(call("touch_keyboard")), true);
  EXPECT_EQ(platform::standin::tabtip_starts().size(), 1u);
  auto record = platform::standin::touch_keyboard_record();
  EXPECT_TRUE(record.shown);
  // The toggle is handed the desktop window, not a window of the program.
  EXPECT_EQ(record.toggled_with, std::vector<platform::Hwnd>{platform::get_desktop_window()});

  // The host now runs: the second call hides the keyboard without starting the program again.
  EXPECT_EQ(json_of(call("touch_keyboard")), true);
  EXPECT_EQ(platform::standin::tabtip_starts().size(), 1u);
  record = platform::standin::touch_keyboard_record();
  EXPECT_FALSE(record.shown);
  EXPECT_EQ(record.toggled_with.size(), 2u);
  // The shell's own record is counted as well, by the end of the path, so a second launch would be
  // noticed even if the program had not come up.
  std::size_t opened = 0;
  for (const auto& e : platform::standin::shell_executed())
    if (e.file.ends_with("\\microsoft shared\\ink\\TabTip.exe")) ++opened;
  EXPECT_EQ(opened, 1u);
}

TEST_F(PowerTest, TheTouchKeyboardAnswersFalseWhenItsHostNeverComesUp) {
  platform::standin::withhold_system32_program("TabTip.exe", true);
  EXPECT_EQ(json_of(call("touch_keyboard")), false);
  // The program never started, so no toggle was even attempted.
  EXPECT_TRUE(platform::standin::tabtip_starts().empty());
  EXPECT_TRUE(platform::standin::touch_keyboard_record().toggled_with.empty());

  // The program has opened its record and not written it yet: its host is not up.
  test::write_host(platform::standin::touch_keyboard_folder() + "/TabTip.log", "");
  // The invocation is created on the COM worker. Should that job itself fail, value_or(true) makes
  // the check fail instead of passing for the wrong reason.
  EXPECT_FALSE(com_wait(com_sta_worker(), [] {
                 return platform::create_tip_invocation().has_value();
               }).value_or(true));

  // A host that runs but refuses the toggle is tried again as well, and then answers false.
  platform::standin::withhold_system32_program("TabTip.exe", false);
  std::string err;
  // Running the program's main directly brings the host up, so the false below comes from the
  // refused toggle and not from a missing host.
  ASSERT_EQ(platform::standin::tabtip_main({}, err), 0) << err;
  platform::standin::fail_touch_keyboard_toggle(true);
  EXPECT_EQ(json_of(call("touch_keyboard")), false);
  EXPECT_FALSE(platform::standin::touch_keyboard_record().shown);
}

TEST_F(PowerTest, TheTouchKeyboardProgramIsUnderTheCommonFiles) {
  // Without a value for the common files folder the usual one on C: is used; a given folder
  // replaces only that first part.
  EXPECT_EQ(touch_keyboard_program(std::nullopt),
            "C:\\Program Files\\Common Files\\microsoft shared\\ink\\TabTip.exe");
  EXPECT_EQ(touch_keyboard_program("D:\\Common"), "D:\\Common\\microsoft shared\\ink\\TabTip.exe");
}

TEST_F(PowerTest, CopilotIsTheFirstInstalledOfItsTwoApps) {
  const std::u16string copilot = u"Microsoft.Copilot_8wekyb3d8bbwe!App";
  const std::u16string hub = u"Microsoft.MicrosoftOfficeHub_8wekyb3d8bbwe!Microsoft.MicrosoftOfficeHub";
  const auto app = [](std::u16string id) { return platform::AppsFolderItem{std::move(id), {}, u"App"}; };
  struct Case {
    const char* what;
    std::vector<platform::AppsFolderItem> items;
    Json answer;
  };
  // In the last case the hub is listed first and Copilot still wins, so the order of preference
  // decides and not the order of the folder. An unrelated app alone gives null.
  const Case cases[] = {
      {"neither", {app(u"Microsoft.WindowsNotepad_8wekyb3d8bbwe!App")}, nullptr},
      {"only the hub",
       {app(hub)},
       "shell:AppsFolder\\Microsoft.MicrosoftOfficeHub_8wekyb3d8bbwe!Microsoft.MicrosoftOfficeHub"},
      {"both", {app(hub), app(copilot)}, "shell:AppsFolder\\Microsoft.Copilot_8wekyb3d8bbwe!App"},
  };
  for (const auto& c : cases) {
    platform::standin::set_apps_folder_items(c.items);
    EXPECT_EQ(json_of(call("copilot_app")), c.answer) << c.what;
  }
  // A folder that cannot be read answers null, the same as one with neither app, rather than an
  // error.
  platform::standin::break_apps_folder();
  EXPECT_EQ(json_of(call("copilot_app")), nullptr);
}

}  // namespace
}  // namespace velmoth::test
