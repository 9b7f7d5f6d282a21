// Choosing a picture file for a custom icon: the dialog as the user sees it, and what the page
// receives for a choice, a cancel, a file too big and a file that cannot be read.
#include "apps/icon_pick.hpp"

#include <gtest/gtest.h>

#include "apps_fixture.hpp"
#include "platform/file_dialog.hpp"
#include "platform/standin/file_dialog_control.hpp"

namespace velmoth {
namespace {

namespace standin = platform::standin;
using test::error_of;

constexpr platform::Hwnd kTop = 0x4242;

class IconPickTest : public test::AppsTest {
 protected:
  IconPickTest() {
    standin::reset_file_dialogs();
    change_handlers([this](CommandHandlers& h) { install_icon_pick_command(h, [this] { return top_; }); });
  }
  ~IconPickTest() override { standin::reset_file_dialogs(); }

  platform::Hwnd top_ = kTop;
};

std::string pick_bytes_of(const Reply& r) {
  const auto* b = std::get_if<Bytes>(&r);
  return b ? std::string(b->begin(), b->end()) : std::string("<no bytes>");
}

TEST_F(IconPickTest, TheDialogAsksForAPictureAndItsChoiceIsRead) {
  make_file(machine.win("Pictures/cat.png"), "picture bytes");
  test::Caught caught;
  dispatcher->handle_invoke(test::request("icon_custom_pick", Json::object(), caught));
  const auto seen = standin::wait_for_file_dialog();
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->title, "Choose an icon");
  EXPECT_EQ(seen->ok_label, "Use");
  using Types = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(seen->types, (Types{{"Pictures", "*.png;*.ico;*.svg;*.jpg;*.jpeg;*.webp"}}));
  // The dialog's own options are kept; file-system items that exist are added.
  EXPECT_EQ(seen->options & 0x1040u, 0x1040u);
  EXPECT_NE(seen->options & platform::kFOS_NOCHANGEDIR, 0u);
  EXPECT_EQ(seen->owner, kTop);
  EXPECT_FALSE(caught.answered());  // modal: nothing is answered while the dialog waits

  ASSERT_TRUE(standin::answer_file_dialog(machine.win("Pictures/cat.png")));
  EXPECT_EQ(pick_bytes_of(caught.wait()), "picture bytes");
}

TEST_F(IconPickTest, EachChoiceGetsItsAnswer) {
  const std::size_t limit = kMaxPickedFile;
  make_file(machine.win("exact.png"), std::string(limit, 'x'));
  make_file(machine.win("over.png"), std::string(limit + 1, 'x'));
  make_file(machine.win("locked.png"), "x");
  (void)standin::deny_access(machine.win("locked.png"));

  struct Case {
    standin::FileDialogAnswer choice;
    std::string error;  // empty: the file's bytes
  };
  const Case cases[] = {
      {machine.win("exact.png"), ""},
      {machine.win("over.png"), "too big"},
      {std::nullopt, "cancel"},
      {machine.win("locked.png"), "<read error>"},
  };
  top_ = 0;  // the vask window is not known yet: no owner
  for (const auto& c : cases) {
    standin::script_file_dialog(c.choice);
    const Reply r = call("icon_custom_pick");
    if (c.error.empty())
      EXPECT_EQ(pick_bytes_of(r).size(), limit);
    else if (c.error == "<read error>")
      EXPECT_NE(error_of(r).find("access denied"), std::string::npos) << error_of(r);
    else
      EXPECT_EQ(error_of(r), c.error);
  }
  for (const auto& seen : standin::file_dialogs_shown()) EXPECT_EQ(seen.owner, 0);
}

}  // namespace
}  // namespace velmoth
