// The dock's tray commands over a running tray host: the list (with its event), tips of hidden
// icons, pictures that decode, and clicks that post exactly the callback messages each
// protocol version expects.
#include "tray/tray_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <png.h>

#include "bar/bars_fixture.hpp"
#include "support/command_fixture.hpp"
#include "tray/tray_fixture.hpp"

// Cases name only the fields they set; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velmoth {
namespace {

namespace control = test::control;
using control::TrayIcon;

// Runs the dock's tray commands against a started tray host. Icons are added as other programs
// would add them, the host's lists arrive in fx.caught, and a click's messages are read back with
// posted(). The fake shell supplies the window handle and scale that clicks need to turn page
// positions into screen positions.
class TrayCommandTest : public test::CommandTest {
 protected:
  void SetUp() override {
    fx.start(machine);
    bars->shell = shell;
    change_handlers([this](CommandHandlers& h) { install_tray_commands(h, bars); });
  }
  // The host's outlets point into fx, so it has to stop before fx is destroyed.
  void TearDown() override { fx.stop(); }

  // The messages the owner window was posted since the last call, as (wParam, lParam).
  std::vector<std::pair<std::uint64_t, std::int64_t>> posted(platform::Hwnd owner, std::uint32_t callback) {
    // The whole log counts as seen after a call, including messages for other windows or
    // callbacks, so a later call for another owner does not get those skipped here.
    std::vector<std::pair<std::uint64_t, std::int64_t>> out;
    const auto all = control::foreign_messages();
    for (std::size_t i = seen_; i < all.size(); ++i)
      if (all[i].hwnd == owner && all[i].msg == callback) out.emplace_back(all[i].wparam, all[i].lparam);
    seen_ = all.size();
    return out;
  }

  test::TrayHostFixture fx;
  std::shared_ptr<test::FakeBarShell> shell = std::make_shared<test::FakeBarShell>();
  std::shared_ptr<Bars> bars = std::make_shared<Bars>();
  std::size_t seen_ = 0;
};

// Reads only the PNG header and compares both sides with the size; the pixels are not decoded.
// libpng refuses an image whose version is not set first, and since the read is never finished,
// the image has to be freed here.
bool decodes_as_png(const Bytes& bytes, std::uint32_t size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  const bool ok = image.width == size && image.height == size;
  png_image_free(&image);
  return ok;
}

TEST_F(TrayCommandTest, ListTipAndIconAnswerForTheKeysTheDockHas) {
  const platform::Hwnd owner = control::open_tray_program("C:\\Apps\\my_app-beta.exe");
  control::tray_add(owner, TrayIcon{.uid = 1, .tip = "Shown"});
  control::tray_add(owner, TrayIcon{.uid = 2, .tip = "Hidden tip", .hidden = true});
  // Takes the list sent for the added icon, so that the next one caught is the one tray_list
  // brings.
  ASSERT_EQ(fx.caught.next_list().size(), 1u);

  const Json list = test::json_of(call("tray_list"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "My App Beta") << "no version resource: the file's words";
  EXPECT_EQ(fx.caught.next_list(), list) << "tray_list always brings a \"tray\" event";

  // A key is the owner's handle in hex, a colon and the uid in decimal: handle 0x1a2 with uid 2
  // gives "1a2:2". The hidden icon is left out of the list but still answers for its tip.
  const std::string hidden = fmt::format("{:x}:2", owner);
  EXPECT_EQ(test::json_of(call("tray_tip", {{"key", hidden}})), "Hidden tip");
  EXPECT_EQ(test::json_of(call("tray_tip", {{"key", "nope:1"}})), Json(nullptr));

  const Reply icon = call("tray_icon", {{"key", list[0]["key"]}});
  ASSERT_TRUE(std::holds_alternative<Bytes>(icon)) << test::error_of(icon);
  EXPECT_TRUE(decodes_as_png(std::get<Bytes>(icon), 32));
  // An unknown key is an error here, whereas tray_tip answers it with null.
  EXPECT_EQ(test::error_of(call("tray_icon", {{"key", "nope:1"}})), "no such icon");
  EXPECT_NE(test::error_of(call("tray_tip", {{"key", 5}})).find("key"), std::string::npos)
      << "an argument of another type";
}

TEST_F(TrayCommandTest, ClicksPostTheMessagesOfTheIconsVersion) {
  const platform::Hwnd dock = control::open_window({.exe = "C:\\velmoth.exe", .rect = {100, 50, 900, 150}});
  shell->handles["bar"] = dock;
  shell->scales["bar"] = 1.5;
  const platform::Hwnd owner = control::open_tray_program("C:\\Apps\\clicky.exe");
  control::tray_add(owner, TrayIcon{.uid = 3, .callback = 0x8001, .version = 3});
  control::tray_add(owner, TrayIcon{.uid = 4, .callback = 0x8001, .version = 4});
  control::tray_add(owner, TrayIcon{.uid = 5, .callback = 0x10});  // below WM_USER: no callback

  // For version 4, lParam holds the mouse message in its low word and the icon's uid, here 4, in
  // its high word.
  const auto v4 = [](std::uint32_t m) { return static_cast<std::int64_t>(m | (4u << 16)); };
  // The window's corner is at (100, 50). x 10.4 at 1.5 must come out as 15, not 16, and y 20 as
  // 30, so wParam packs 115 in the low word and 80 in the high word.
  const std::uint64_t at = (100 + 15) | ((50 + 30) << 16);  // (10, 20) page pixels at 1.5
  struct Case {
    std::uint32_t uid;
    const char* button;
    std::vector<std::pair<std::uint64_t, std::int64_t>> posted;
  };
  // Version 3 gets the uid in wParam and the bare message in lParam. Version 4 gets the position
  // instead, and a third message after a single left or right click but not after a double one.
  // The middle button and the icon without a usable callback post nothing, yet the command still
  // answers null.
  const Case cases[] = {
      {3, "left", {{3, 0x201}, {3, 0x202}}},
      {3, "right", {{3, 0x204}, {3, 0x205}}},
      {3, "double", {{3, 0x203}, {3, 0x202}}},
      {4, "left", {{at, v4(0x201)}, {at, v4(0x202)}, {at, v4(0x400)}}},
      {4, "right", {{at, v4(0x204)}, {at, v4(0x205)}, {at, v4(0x7B)}}},
      {4, "double", {{at, v4(0x203)}, {at, v4(0x202)}}},
      {4, "middle", {}},
      {5, "left", {}},
  };
  // Moves past whatever was posted before the first click.
  posted(owner, 0x8001);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.uid) + " " + c.button);
    const Json args = {
        {"key", fmt::format("{:x}:{}", owner, c.uid)}, {"button", c.button}, {"x", 10.4}, {"y", 20}};
    EXPECT_EQ(test::json_of(call("tray_click", args)), Json(nullptr));
    EXPECT_EQ(posted(owner, 0x8001), c.posted);
  }
}

TEST_F(TrayCommandTest, AClickClearsAttentionAlsoWithoutACallback) {
  const platform::Hwnd owner = control::open_tray_program("C:\\Apps\\quiet.exe");
  control::tray_add(owner, TrayIcon{.uid = 1, .callback = 0});
  // The balloon text is what raises the attention flag.
  control::tray_modify(owner, 1, "", 0, {}, "Look here");
  Json list = fx.caught.next_list();
  // The add and the balloon may arrive as two lists or as one. A first list without attention is
  // the add's alone, so the next is taken.
  if (list.size() == 1 && list[0]["attn"] == false) list = fx.caught.next_list();  // the add's own list
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(list[0]["attn"], true);
  call("tray_click", {{"key", list[0]["key"]}, {"button", "left"}, {"x", 0}, {"y", 0}});
  // The click must send a new list even though no message could be posted; next_list gives null if
  // none comes in time.
  list = fx.caught.next_list();
  EXPECT_EQ(list[0]["attn"], false);
}

}  // namespace
}  // namespace velmoth
