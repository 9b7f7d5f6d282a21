// The keyboard layout of the window being typed into, on the simulated desktop: what `kb_layout`
// answers, where `kb_next` goes, and when the window-events thread's check reports a change.
#include "quick/kb_layout.hpp"

#include <gtest/gtest.h>

#include "core/core_services.hpp"
#include "core/window_state.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/desk/keyboard_control.hpp"
#include "platform/window.hpp"
#include "support/command_fixture.hpp"

namespace velmoth {
namespace {

using platform::Hwnd;
namespace control = platform::desk::control;

// Checks which window counts as the one being typed into, how its layout is described, and when a
// change is reported. The layout is read from a window handle; kb_layout and kb_next pick that
// window through input_target_window(), from the foreground windows noted and from
// active_window(). The remembered window and the armed flag outlive a call, so tests set them
// explicitly.
class KbLayoutTest : public test::CommandTest {
 protected:
  void SetUp() override {
    control::set_machine_dir(machine.host("machine"));
    control::reset(platform::desk::empty_scenario());
    // Three layouts are installed, which is the count of 3 that layout() puts into each expected
    // value.
    control::set_keyboard_layouts({0x0409, 0x0407, 0x1234});
    active_window() = 0;
    change_handlers([](CommandHandlers& h) { install_kb_layout_commands(h); });
  }
  static Hwnd app(const std::string& exe) {
    control::FakeWindow w;
    w.exe = exe;
    return control::open_window(w);
  }
  static KbLayout layout(const char* short_code, const char* name) { return {short_code, name, 3}; }
};

TEST_F(KbLayoutTest, TheLayoutIsNamedByItsLanguageAndAnUnnamedOneByItsIdInHex) {
  const Hwnd writer = app("C:\\Apps\\writer.exe");
  struct Case {
    std::uint16_t language;
    KbLayout want;
  };
  // The simulated machine has no name for 0x1234, so its hex digits serve as the short code and
  // the name stays empty.
  const Case cases[] = {
      {0x0409, layout("ENU", "English (United States)")},
      {0x0407, layout("DEU", "German (Germany)")},
      {0x1234, layout("1234", "")},
  };
  for (const Case& c : cases) {
    control::set_window_layout(writer, c.language);
    EXPECT_EQ(kb_layout_read(writer), c.want) << c.want.short_code;
  }
  EXPECT_EQ(kb_layout_json(layout("DEU", "German (Germany)")),
            (Json{{"short", "DEU"}, {"name", "German (Germany)"}, {"count", 3}}));
}

TEST_F(KbLayoutTest, TheTargetIsTheForeignWindowInFrontOrTheLastOneAndNextSwitchesIt) {
  // This must come before any window is opened, while there is no target to switch.
  EXPECT_EQ(test::json_of(call("kb_next")), Json(false)) << "no window in front and none remembered";

  const Hwnd writer = app("C:\\Apps\\writer.exe");
  control::set_foreground(writer);
  // Putting a window in front does not by itself tell the code under test; this call does, as the
  // window-events thread would.
  note_foreground_window(writer);
  EXPECT_EQ(test::json_of(call("kb_layout")), kb_layout_json(layout("ENU", "English (United States)")));

  // The program's own window in front: the last foreign one is still the target.
  platform::WindowSpec own;
  own.class_name = "VelMothTest";
  const Hwnd mine = platform::create_window(own);
  control::set_foreground(mine);
  note_foreground_window(mine);
  // The program's own window was noted too, yet it did not replace the writer.
  EXPECT_EQ(input_target_window(), writer);
  EXPECT_EQ(test::json_of(call("kb_next")), Json(true));
  // The layout is read back only after the desktop has settled, so that the switch has reached the
  // window.
  control::settle();
  EXPECT_EQ(test::json_of(call("kb_layout")), kb_layout_json(layout("DEU", "German (Germany)")));
  // The window the dock noted as the pointer came in (`note_foreground`) is the target as well.
  const Hwnd notes = app("C:\\Apps\\notes.exe");
  // notes was never put in front or noted as foreground, so only this store can make it the
  // target.
  active_window().store(notes);
  EXPECT_EQ(input_target_window(), notes);
  (void)platform::destroy_window(mine);
}

TEST_F(KbLayoutTest, AChangeIsReportedOnceAndOnlyAfterAPageAskedForTheLayout) {
  const Hwnd writer = app("C:\\Apps\\writer.exe");
  kb_layout_armed() = false;
  // The caller keeps the last reported layout between calls, and each call compares against it.
  std::optional<KbLayout> last;
  EXPECT_EQ(kb_layout_changed(last, writer), std::nullopt) << "not armed";
  control::set_window_layout(writer, 0x0407);
  EXPECT_EQ(kb_layout_changed(last, writer), std::nullopt) << "not armed";

  kb_layout_armed() = true;
  // The change to German came while unarmed and was not remembered, so the first armed call still
  // finds nothing in last and reports the layout.
  EXPECT_EQ(kb_layout_changed(last, writer), layout("DEU", "German (Germany)"))
      << "the first one after arming";
  EXPECT_EQ(kb_layout_changed(last, writer), std::nullopt);
  control::set_window_layout(writer, 0x0409);
  EXPECT_EQ(kb_layout_changed(last, writer), layout("ENU", "English (United States)"));

  // last can be dereferenced because a reported change has filled it.
  emit_kblayout(*services, *last);
  ASSERT_EQ(sink->events().size(), 1u);
  EXPECT_EQ(sink->events()[0].target, "bar");
  EXPECT_EQ(sink->events()[0].name, "kblayout");
}

}  // namespace
}  // namespace velmoth
