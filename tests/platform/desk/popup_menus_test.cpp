// Pop-up menus as the user meets them on the desk: where TrackPopupMenuEx puts a menu, its
// windows and picture, and the pointer and keys that move through it, pick and close it.
#include <gmock/gmock.h>

#include <future>

#include "desk_fixture.hpp"
#include "platform/popup_menu.hpp"
#include "platform/standin/desk/picture.hpp"
#include "platform/standin/desk/popup_menu_control.hpp"
#include "platform/standin/desk/popup_menu_view.hpp"
#include "platform/standin/desk/user_input.hpp"

namespace velmoth::platform::desk {
namespace {

TEST(MenuPlace, TheFlagsAlignTheMenuAndItStaysOnTheWorkArea) {
  const Rect work{0, 0, 1920, 1032};
  struct Case {
    const char* what;
    Point at;
    std::uint32_t flags;
    Rect want;
  };
  const Case cases[] = {
      {"top left at the point", {100, 200}, 0, {100, 200, 300, 500}},
      {"right aligned", {500, 200}, kTPM_RIGHTALIGN, {300, 200, 500, 500}},
      {"centred both ways", {500, 400}, kTPM_CENTERALIGN | kTPM_VCENTERALIGN, {400, 250, 600, 550}},
      {"bottom aligned", {500, 900}, kTPM_BOTTOMALIGN, {500, 600, 700, 900}},
      {"past the right edge: left of the point", {1850, 200}, 0, {1650, 200, 1850, 500}},
      {"past the bottom: above the point", {100, 1000}, 0, {100, 700, 300, 1000}},
      {"right aligned past the left edge: right of the point",
       {50, 200},
       kTPM_RIGHTALIGN,
       {50, 200, 250, 500}},
      {"bottom aligned past the top: below the point", {100, 100}, kTPM_BOTTOMALIGN, {100, 100, 300, 400}},
  };
  for (const auto& c : cases) EXPECT_EQ(place_menu(200, 300, c.at, c.flags, work), c.want) << c.what;
  // A menu taller than the work area keeps its top on it.
  EXPECT_EQ(place_menu(200, 1200, {10, 500}, 0, work).top, 0);
  // A sub-menu opens on the right, overlapping its parent, and on the left where there is no room.
  EXPECT_EQ(place_sub_menu(200, 100, {100, 100, 300, 400}, {101, 150, 299, 180}, work).left, 296);
  EXPECT_EQ(place_sub_menu(200, 100, {1700, 100, 1900, 400}, {1701, 150, 1899, 180}, work).right, 1704);
  EXPECT_EQ(place_sub_menu(200, 100, {100, 800, 300, 1030}, {101, 1000, 299, 1030}, work).bottom, 1032);
}

TEST(MenuLabels, AccessKeysAndAccelerators) {
  EXPECT_EQ(menu_label("&Open").text, "Open");
  EXPECT_EQ(access_key(menu_label("Save &As")), 'a');
  EXPECT_EQ(menu_label("Fish && Chips").text, "Fish & Chips");
  EXPECT_EQ(menu_label("Fish && Chips").access, -1);
  const MenuLabel close = menu_label("&Close\tAlt+F4");
  EXPECT_EQ(close.text, "Close");
  EXPECT_EQ(close.accelerator, "Alt+F4");
}

// A menu opened on a thread of its own, as a program's main thread opens one.
class PopupMenus : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    owner_ = open("C:\\Apps\\owner.exe", "Owner", {0, 0, 1920, 1000});
  }
  void TearDown() override {
    (void)control::dismiss_popup_menu();
    DeskTest::TearDown();
  }
  // Settings, a separator, a greyed item, a sub-menu (Lock, Restart), "&Quit"; the answer.
  std::future<std::int32_t> show(Point at, std::uint32_t flags = kTPM_RETURNCMD) {
    const Hmenu menu = create_popup_menu(), sub = create_popup_menu();
    append_menu(sub, kMF_STRING, 21, u"Lock");
    append_menu(sub, kMF_STRING, 22, u"Restart");
    append_menu(menu, kMF_STRING | kMF_CHECKED, 1, u"Settings");
    append_menu(menu, kMF_SEPARATOR, 0, u"");
    append_menu(menu, kMF_GRAYED, 0, u"Signed in as me");
    append_menu(menu, kMF_POPUP, static_cast<std::uint64_t>(sub), u"Shut down");
    append_menu(menu, kMF_STRING, 5, u"&Quit");
    const Hwnd owner = owner_;
    auto answer = std::async(std::launch::async, [=] {
      const std::int32_t picked = track_popup_menu_ex(menu, flags, at.x, at.y, owner);
      destroy_menu(menu);
      return picked;
    });
    EXPECT_TRUE(control::wait_for_popup_menu().has_value());
    return answer;
  }
  static Point middle(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  static std::vector<Hwnd> menu_windows() {
    std::vector<Hwnd> out;
    for (const Hwnd h : control::z_order())
      if (get_class_name(h) == kMenuWindowClass && is_window_visible(h)) out.push_back(h);
    return out;
  }

  Hwnd owner_ = 0;
};

TEST_F(PopupMenus, KeysMoveOpenPickAndClose) {
  struct Case {
    std::vector<std::string> keys;
    std::int32_t answer;
  };
  const Case cases[] = {
      {{"down", "enter"}, 1},
      {{"up", "enter"}, 5},                      // round the end
      {{"down", "down", "enter", "escape"}, 0},  // a greyed item stays; Escape closes
      {{"down", "down", "down", "right", "down", "enter"}, 22},
      {{"end", "up", "enter", "escape", "escape"}, 0},  // Escape closes the sub-menu, then the menu
      {{"end", "up", "right", "left", "down", "enter"}, 5},
      {{"q"}, 5},                               // the access key picks
      {{"s", "s", "s", "enter", "enter"}, 21},  // first letters move between items
      {{"alt"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    auto answer = show({300, 300});
    for (const auto& key : c.keys) {
      const auto took = user_key(key, 0);
      ASSERT_TRUE(took.has_value()) << took.error();
      EXPECT_EQ(took->cls, kMenuWindowClass);
    }
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), c.answer);
    EXPECT_THAT(menu_windows(), testing::IsEmpty());
  }
}

TEST_F(PopupMenus, ThePointerHighlightsOpensAndPicks) {
  auto answer = show({300, 300}, kTPM_RETURNCMD | kTPM_RIGHTBUTTON);
  auto seen = control::open_popup_menu();
  ASSERT_TRUE(seen && seen->levels.size() == 1);
  EXPECT_EQ(seen->levels[0].rect.left, 300);
  EXPECT_EQ(seen->levels[0].rect.top, 300);
  EXPECT_EQ(menu_windows(), std::vector<Hwnd>{seen->levels[0].hwnd});

  // Hovering the sub-menu's item opens it beside the menu; the greyed item highlights but
  // cannot be picked; a release on a separator does nothing.
  ASSERT_TRUE(user_move(middle(seen->levels[0].items[3])).has_value());
  seen = control::open_popup_menu();
  ASSERT_EQ(seen->levels.size(), 2u);
  EXPECT_EQ(seen->levels[0].hover, 3);
  EXPECT_GT(seen->levels[1].rect.left, seen->levels[0].rect.left);
  EXPECT_EQ(menu_windows().size(), 2u);
  ASSERT_TRUE(user_click(middle(seen->levels[0].items[2]), 0, false).has_value());
  ASSERT_TRUE(user_click(middle(seen->levels[0].items[1]), 0, false).has_value());
  seen = control::open_popup_menu();
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->levels.size(), 1u) << "the sub-menu closed when the pointer left its item";
  EXPECT_EQ(seen->levels[0].hover, -1);

  // The picture shows the highlighted item.
  ASSERT_TRUE(user_move(middle(seen->levels[0].items[4])).has_value());
  seen = control::open_popup_menu();
  const Image screen = compose_screen();
  const auto pixel = [&](Point p) {
    const std::uint8_t* px = &screen.rgba[(static_cast<std::size_t>(p.y) * screen.width + p.x) * 4];
    return std::array<int, 3>{px[0], px[1], px[2]};
  };
  const Rect hovered = seen->levels[0].items[4], plain = seen->levels[0].items[0];
  EXPECT_EQ(pixel({hovered.left + 8, hovered.top + 4}), (std::array<int, 3>{232, 232, 232}));
  EXPECT_EQ(pixel({plain.left + 8, plain.top + 4}), (std::array<int, 3>{249, 249, 249}));

  // The right button picks in a menu opened with TPM_RIGHTBUTTON.
  ASSERT_TRUE(user_click(middle(hovered), 1, false).has_value());
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answer.get(), 5);
  EXPECT_THAT(menu_windows(), testing::IsEmpty());

  // Without it only the left button picks; a press elsewhere closes the menu.
  answer = show({300, 300});
  seen = control::open_popup_menu();
  ASSERT_TRUE(user_click(middle(seen->levels[0].items[0]), 1, false).has_value());
  EXPECT_TRUE(control::open_popup_menu().has_value());
  const auto outside = user_click({1000, 800}, 0, false);
  ASSERT_TRUE(outside.has_value());
  EXPECT_EQ(outside->hwnd, 0);
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answer.get(), 0);
  EXPECT_THAT(control::foreign_messages(),
              testing::Not(testing::Contains(testing::Field(&control::ForeignMessageView::msg, 0x0201u))));
}

}  // namespace
}  // namespace velmoth::platform::desk
