// The theme switch as the registry and running programs see it (both values, the roll-back of
// a refused second write, the broadcast), and the desktop toggle over the simulated windows.
#include "quick/theme.hpp"

#include <gtest/gtest.h>

#include "core/registry_values.hpp"
#include "platform/registry.hpp"
#include "platform/standin/registry_control.hpp"
#include "platform/window.hpp"
#include "quick_fixture.hpp"

namespace velmoth::test {
namespace {

// Both theme values live under this key of the current user, the one for apps and the one for the
// system.
constexpr std::string_view kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

class ThemeTest : public QuickTest {
 protected:
  void TearDown() override {
    // A refusal stays on the value name until it is lifted, and a failed check can leave a test
    // early, so both names are cleared here.
    for (const char* name : {"AppsUseLightTheme", "SystemUsesLightTheme"})
      platform::standin::registry_refuse_write(platform::kHKEY_CURRENT_USER, kKey, name, false);
    QuickTest::TearDown();
  }
  // Puts one value into a known state before a test: a number is written, nullopt removes the
  // value.
  static void set(std::string_view name, std::optional<std::uint32_t> value) {
    platform::Hkey key = 0;
    // ASSERT_EQ needs a function returning void and leaves this helper alone, so the calling test
    // goes on after a failure here.
    ASSERT_EQ(platform::reg_create_key(platform::kHKEY_CURRENT_USER, kKey, platform::kKEY_ALL_ACCESS, &key),
              0);
    if (value) {
      const auto bytes = platform::reg_dword_bytes(*value);
      platform::reg_set_value(key, name, platform::kREG_DWORD, bytes.data(), 4);
    } else {
      platform::reg_delete_value(key, name);
    }
    platform::reg_close_key(key);
  }
  // Call this after set() for the same name, because set() does not look at the result of its own
  // write.
  static void refuse(std::string_view name) {
    platform::standin::registry_refuse_write(platform::kHKEY_CURRENT_USER, kKey, name, true);
  }
  // Apps first, system second; the expected pairs below are in that order.
  static std::pair<int, int> values() {
    return {personalize_flag("AppsUseLightTheme"), personalize_flag("SystemUsesLightTheme")};
  }
  static std::size_t broadcasts() {
    std::size_t n = 0;
    // Adds one for each call whose text matches exactly. The list keeps growing during a test, so
    // a test that switches repeatedly has to compare with an earlier count.
    for (const auto& c : control::program_calls())
      n += c == "send broadcast WM_SETTINGCHANGE ImmersiveColorSet";
    return n;
  }
};

TEST_F(ThemeTest, DarkWritesBothValuesAndTellsRunningPrograms) {
  set("AppsUseLightTheme", 1);
  set("SystemUsesLightTheme", 1);
  // The answer is the theme after the switch, true for light, and not a sign of success.
  EXPECT_EQ(json_of(call("quick_theme", {{"light", false}})), false);
  EXPECT_EQ(values(), std::make_pair(0, 0));
  EXPECT_EQ(broadcasts(), 1u);
}

TEST_F(ThemeTest, LightCreatesMissingValuesAndTheAnswerNeedsBothLight) {
  set("AppsUseLightTheme", std::nullopt);
  set("SystemUsesLightTheme", std::nullopt);
  EXPECT_EQ(json_of(call("quick_theme", {{"light", true}})), true);
  EXPECT_EQ(values(), std::make_pair(1, 1));
  // Light apps with a dark shell that cannot be changed: not light.
  set("SystemUsesLightTheme", 0);
  // The apps value is 1 and the system value stays 0, so asking for light still answers false.
  refuse("SystemUsesLightTheme");
  EXPECT_EQ(json_of(call("quick_theme", {{"light", true}})), false);
}

TEST_F(ThemeTest, ARefusedSecondWritePutsTheFirstBackAndStillBroadcasts) {
  struct Case {
    std::optional<std::uint32_t> apps_before;
    int apps_after;
  };
  // The request is always the opposite of the apps value, so that the first write really changes
  // something. From 1 it asks for dark, writes 0 and must return to 1. From 0 it asks for light,
  // writes 1 and must return to 0. A value that was missing reads 1 afterwards.
  for (const Case c : {Case{1, 1}, Case{std::nullopt, 1}, Case{0, 0}}) {
    set("AppsUseLightTheme", c.apps_before);
    set("SystemUsesLightTheme", 1);
    refuse("SystemUsesLightTheme");
    const auto before = broadcasts();
    (void)call("quick_theme", {{"light", c.apps_before == 0u}});
    EXPECT_EQ(values(), std::make_pair(c.apps_after, 1));
    // By the time the second write is refused the apps value has changed and changed back, so
    // programs are told once even though the end result is the old state.
    EXPECT_EQ(broadcasts(), before + 1);
    // Lifted before the next round, which sets this value again.
    platform::standin::registry_refuse_write(platform::kHKEY_CURRENT_USER, kKey, "SystemUsesLightTheme",
                                             false);
  }
}

TEST_F(ThemeTest, ARefusedFirstWriteChangesNothingAndBroadcastsNothing) {
  set("AppsUseLightTheme", 1);
  set("SystemUsesLightTheme", 1);
  // The apps value is written first, so refusing it ends the switch before the system value is
  // tried: both stay 1, and with nothing changed there is no broadcast.
  refuse("AppsUseLightTheme");
  EXPECT_EQ(json_of(call("quick_theme", {{"light", false}})), true);
  EXPECT_EQ(values(), std::make_pair(1, 1));
  EXPECT_EQ(broadcasts(), 0u);
}

TEST_F(ThemeTest, ShowDesktopTwiceBringsBackWhatTheFirstMinimised) {
  control::FakeWindow w;
  // One FakeWindow serves as the template for both windows; the handles returned by open_window
  // tell them apart.
  w.exe = "C:\\Apps\\writer.exe";
  const auto writer = control::open_window(w);
  w.exe = "C:\\Apps\\paint.exe";
  const auto paint = control::open_window(w);
  platform::show_window(paint, platform::kSW_MINIMIZE);  // already down before: stays down
  EXPECT_EQ(json_of(call("quick_show_desktop")), true);
  EXPECT_TRUE(platform::is_iconic(writer));
  // The second call answers true as well, so the answer does not say in which direction the
  // desktop was toggled.
  EXPECT_EQ(json_of(call("quick_show_desktop")), true);
  EXPECT_FALSE(platform::is_iconic(writer));
  // Restoring every minimised window would fail here: paint was down before the first call and is
  // not among those it minimised.
  EXPECT_TRUE(platform::is_iconic(paint));
}

}  // namespace
}  // namespace velmoth::test
