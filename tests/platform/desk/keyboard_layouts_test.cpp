// The user's keyboard layouts as the control endpoint's "layout" action changes them: the
// installed list, the foreground program's layout before and after it takes its next one, and a
// removed layout moving the programs typing with it.
#include <gtest/gtest.h>

#include "desk_fixture.hpp"
#include "platform/keyboard_layout.hpp"
#include "platform/standin/desk/keyboard_control.hpp"

namespace velmoth::platform::desk {
namespace {

using J = nlohmann::ordered_json;

class KeyboardLayoutsTest : public DeskTest {
 protected:
  static J layout(const J& request) { return control::layout_remote_action(request); }
  static J add(const std::string& language) { return layout({{"op", "add"}, {"language", language}}); }
  static J remove(const std::string& language) { return layout({{"op", "remove"}, {"language", language}}); }
};

TEST_F(KeyboardLayoutsTest, TheActionAddsAndRemovesLayoutsAndRefusesWhatItCannotRead) {
  struct Case {
    J request;
    J answer;  // {"ok", "layouts"} or {"ok", "error"}
  };
  const Case cases[] = {
      {J::object(), {{"ok", true}, {"layouts", {"en-US"}}}},
      {{{"op", "add"}, {"language", "de-DE"}}, {{"ok", true}, {"layouts", {"en-US", "de-DE"}}}},
      {{{"op", "add"}, {"language", "DE-de"}}, {{"ok", false}, {"error", "de-DE is installed already"}}},
      // A language the desk has no names for, by its id.
      {{{"op", "add"}, {"language", "0418"}}, {{"ok", true}, {"layouts", {"en-US", "de-DE", "0418"}}}},
      {{{"op", "remove"}, {"language", "fr-FR"}}, {{"ok", false}, {"error", "fr-FR is not installed"}}},
      {{{"op", "remove"}, {"language", "0418"}}, {{"ok", true}, {"layouts", {"en-US", "de-DE"}}}},
      {{{"op", "add"}, {"language", "xx-YY"}},
       {{"ok", false}, {"error", "language is not a known locale name (de-DE) or four hex digits"}}},
      {{{"op", "add"}, {"language", "0000"}},
       {{"ok", false}, {"error", "language is not a known locale name (de-DE) or four hex digits"}}},
      {{{"op", "add"}},
       {{"ok", false}, {"error", "language is not a known locale name (de-DE) or four hex digits"}}},
      {{{"op", "swap"}, {"language", "de-DE"}}, {{"ok", false}, {"error", "op is not add or remove"}}},
  };
  for (const auto& c : cases) {
    J answer = layout(c.request);
    answer.erase("foreground");
    EXPECT_EQ(answer, c.answer) << c.request.dump();
  }
  EXPECT_EQ(get_keyboard_layout_count(), 2);
}

TEST_F(KeyboardLayoutsTest, TheForegroundProgramTakesTheAddedLayoutAndLosesItWhenRemoved) {
  const Hwnd editor = open("editor.exe", "Notes");
  control::set_foreground(editor);
  // This program's shell-hook window, on the test's thread: what it is posted is read here.
  WindowSpec spec;
  spec.class_name = "ShellHookTest";
  const Hwnd hook = create_window(spec);
  ASSERT_TRUE(register_shell_hook_window(hook));
  const std::uint32_t shellhook = register_window_message("SHELLHOOK");
  const auto languages_heard = [&] {
    std::vector<std::int64_t> heard;
    for (Msg m; peek_message(m, hook);)
      if (m.message == shellhook && m.wparam == kHSHELL_LANGUAGE) heard.push_back(m.lparam);
    return heard;
  };
  const auto foreground_layout = [] { return layout(J::object())["foreground"]; };

  ASSERT_EQ(add("de-DE")["ok"], true);
  EXPECT_EQ(foreground_layout(), (J{{"hwnd", editor}, {"title", "Notes"}, {"layout", "en-US"}}));
  EXPECT_EQ(languages_heard(), std::vector<std::int64_t>{}) << "adding a layout switches no one";

  // What the dock's language chip asks of the window being typed into.
  ASSERT_TRUE(post_message(editor, kWM_INPUTLANGCHANGEREQUEST, kINPUTLANGCHANGE_FORWARD, kHKL_NEXT));
  control::settle();
  EXPECT_EQ(foreground_layout()["layout"], "de-DE");
  EXPECT_EQ(languages_heard(), std::vector<std::int64_t>{0x0407});

  ASSERT_EQ(remove("de-DE")["ok"], true);
  EXPECT_EQ(foreground_layout()["layout"], "en-US");
  EXPECT_EQ(languages_heard(), std::vector<std::int64_t>{0x0409});
  // With the first one gone, the program that switched and those that never did (this thread)
  // type with the next; the shell hook hears of both.
  ASSERT_EQ(add("fr-FR")["ok"], true);
  ASSERT_EQ(remove("en-US")["ok"], true);
  EXPECT_EQ(foreground_layout()["layout"], "fr-FR");
  EXPECT_EQ(control::window_layout(hook), 0x040C);
  EXPECT_EQ(languages_heard(), (std::vector<std::int64_t>{0x040C, 0x040C}));
}

}  // namespace
}  // namespace velmoth::platform::desk
