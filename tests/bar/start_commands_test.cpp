// Start, Task View and the island against the simulated desktop: the keys SendInput receives,
// blocked input, and the vask window that takes the keyboard only while it is shown.
#include "bar/start_commands.hpp"

#include <gtest/gtest.h>

#include "bars_fixture.hpp"
#include "core/core_services.hpp"
#include "support/command_fixture.hpp"

namespace velmoth {
namespace {

using platform::Input;
using platform::kKEYEVENTF_EXTENDEDKEY;
using platform::kKEYEVENTF_KEYUP;
namespace control = platform::desk::control;

// What an input says, for comparing.
std::vector<
    std::tuple<std::uint32_t, std::uint16_t, std::uint16_t, std::uint32_t, std::uint32_t, std::uint64_t>>
keys_of(const std::vector<Input>& inputs) {
  std::vector<
      std::tuple<std::uint32_t, std::uint16_t, std::uint16_t, std::uint32_t, std::uint32_t, std::uint64_t>>
      out;
  for (const auto& in : inputs) out.emplace_back(in.type, in.vk, in.scan, in.flags, in.time, in.extra);
  return out;
}
// Builds one expected key input: the extended-key flag is set on presses and releases alike,
// key-up is added for a release, and scan, time and extra stay 0, so a stray value in them fails
// the comparison.
Input key(std::uint16_t vk, bool up) {
  return Input{platform::kINPUT_KEYBOARD, vk, 0, kKEYEVENTF_EXTENDEDKEY | (up ? kKEYEVENTF_KEYUP : 0u), 0, 0};
}

// Both effects of open_island are caught here: the focus hook is replaced by one that notes the
// label, and the connected sink records the emitted events.
class StartCommandsTest : public test::BarsTest {
 protected:
  StartCommandsTest() {
    services->events.connect(sink);
    services->hooks.shell.focus_webview = [this](const std::string& label) { focused.push_back(label); };
  }
  std::shared_ptr<test::RecordingSink> sink = std::make_shared<test::RecordingSink>();
  std::shared_ptr<CoreServices> services = std::make_shared<CoreServices>();
  std::vector<std::string> focused;
};

TEST_F(StartCommandsTest, KeysArePressedInOneCallAndBlockedInputIsOnlyLogged) {
  constexpr std::uint16_t kWin = 0x5B, kTab = 0x09, kCtrl = 0x11, kRight = 0x27;
  struct Case {
    std::string name;
    std::function<void()> press;
    std::vector<Input> sent;
    std::string blocked_line;
  };
  // A chord goes down in order and comes up in reverse, so the modifiers are still held while the
  // last key is pressed and released. For the three-key chord that is Ctrl, Win, Right down, then
  // Right, Win, Ctrl up.
  const Case cases[] = {
      {"start",
       [] { open_start(); },
       {key(kWin, false), key(kWin, true)},
       "start: SendInput was blocked (an elevated window in front?)"},
      {"task view",
       [] { task_view(); },
       {key(kWin, false), key(kTab, false), key(kTab, true), key(kWin, true)},
       "vdesk: SendInput was blocked (an elevated window in front?)"},
      {"three-key chord",
       [=] {
         const std::uint16_t chord[] = {kCtrl, kWin, kRight};
         send_key_chord(chord);
       },
       {key(kCtrl, false), key(kWin, false), key(kRight, false), key(kRight, true), key(kWin, true),
        key(kCtrl, true)},
       "vdesk: SendInput was blocked (an elevated window in front?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The exact comparison of sent inputs needs each case to begin without those of the case
    // before.
    start_over(scenario());
    c.press();
    EXPECT_EQ(keys_of(control::sent_inputs()), keys_of(c.sent));
    EXPECT_TRUE(logged("start:").empty() && logged("vdesk:").empty());

    control::block_input(true);
    c.press();
    EXPECT_EQ(control::sent_inputs().size(), c.sent.size());  // nothing more went in
    // Both prefixes, "start:" and "vdesk:", are six characters long, so the cut picks the log
    // lines of the source that this case's full line belongs to.
    EXPECT_EQ(logged(c.blocked_line.substr(0, 6)), std::vector<std::string>{c.blocked_line});
  }
}

TEST_F(StartCommandsTest, TheIslandTakesTheKeyboardOnlyWhileShown) {
  open_island(*bars, *services);  // no vask window at all
  const platform::Hwnd top = bar_window("top");
  open_island(*bars, *services);  // hidden: the vask is switched off
  EXPECT_TRUE(focused.empty());
  EXPECT_TRUE(sink->events().empty());

  platform::show_window(top, platform::kSW_SHOWNA);
  open_island(*bars, *services);
  // A single entry after three calls also proves that the two earlier calls asked for no focus.
  EXPECT_EQ(focused, std::vector<std::string>{"top"});
  ASSERT_EQ(sink->events().size(), 1u);
  EXPECT_EQ(sink->events()[0].target, "top");
  EXPECT_EQ(sink->events()[0].name, "kb-focus");
  EXPECT_TRUE(sink->events()[0].payload.is_null());
}

TEST_F(StartCommandsTest, CommandsAnswerNullEvenWhenBlocked) {
  CommandHandlers h;
  install_start_commands(h, bars);
  Dispatcher dispatcher(services, std::move(h));
  // Blocked before any command runs, so the null answers below cannot come from a successful key
  // press.
  control::block_input(true);
  for (const char* cmd : {"open_start", "task_view", "open_island"}) {
    test::Caught caught;
    dispatcher.handle_invoke(test::request(cmd, Json::object(), caught));
    EXPECT_EQ(test::json_of(caught.wait()), Json(nullptr)) << cmd;
  }
  // Each of the two key commands leaves its one line in the log; the failure is told there and not
  // in the answer to the page.
  EXPECT_EQ(logged("start:").size(), 1u);
  EXPECT_EQ(logged("vdesk:").size(), 1u);
}

}  // namespace
}  // namespace velmoth
