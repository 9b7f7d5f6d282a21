// The card's arithmetic: thumbnail boxes, rows, the card's height limit, page-to-physical
// rounding, and, through the service on a desk, the whole card and its place beside the dock
// for 1, 3 and 9 windows at scale 1.0 and 1.5 on a bottom, left and right dock.
#include "apps/preview_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "preview_fixture.hpp"

namespace velmoth {
namespace {

using platform::Rect;
using platform::ThumbnailSize;

// The smaller of the two ratios sets the scale: 1920 x 1080 is limited by 112 / 1920, and 1080
// times that is 63. For 4000 x 10 the height would come to 0.28, but a side stays at least 1. A
// missing or zero-sized source takes the full 112 x 70.
TEST(PreviewLayout, ThumbnailBoxesFitTheSourceInto112By70) {
  struct Case {
    std::optional<ThumbnailSize> source;
    ThumbBox box;
  } cases[] = {
      {ThumbnailSize{1920, 1080}, {112, 63}},
      {ThumbnailSize{500, 1000}, {35, 70}},
      {ThumbnailSize{1280, 800}, {112, 70}},
      {ThumbnailSize{4000, 10}, {112, 1}},
      {std::nullopt, {112, 70}},
      {ThumbnailSize{0, 500}, {112, 70}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(thumb_box(c.source), c.box)
        << (c.source ? c.source->cx : -1) << "x" << (c.source ? c.source->cy : -1);
}

// Rows start at 4 and 4 more follow the last. In the first case the head takes 20 and each file
// 28, reaching 80; the gap of 8 puts the action at 88, and 88 + 28 + 4 gives 120.
TEST(PreviewLayout, RowsStackWithOneGapBeforeTheFirstActionAfterListedItems) {
  const auto rows = [](std::initializer_list<const char*> kinds) {
    Json out = Json::array();
    // A null kind builds a row with no `k` at all, the input for the missing-kind case.
    for (const char* k : kinds) out.push_back(k ? Json{{"k", k}, {"t", "x"}} : Json{{"t", "no kind"}});
    return out;
  };
  struct Case {
    const char* what;
    Json rows;
    std::vector<double> tops;
    double full;
  } cases[] = {
      {"pinned and an action", rows({"head", "file", "file", "act"}), {4, 24, 52, 88}, 120},
      {"actions alone: no gap", rows({"act", "act"}), {4, 32}, 64},
      {"a row without a kind is an action", rows({"ai", nullptr, "act"}), {4, 40, 68}, 100},
      {"no rows", Json::array(), {}, 0},
      {"not a list", Json("rows"), {}, 0},
      {"twelve rows: nine kept",
       rows({"file", "file", "file", "file", "file", "file", "file", "file", "file", "file", "file", "file"}),
       {4, 32, 60, 88, 116, 144, 172, 200, 228},
       260},
  };
  // `full` is checked beside the tops because it alone shows the space after the last row: nine
  // files end at 256, and the height is 260.
  for (const Case& c : cases) {
    const RowsLayout got = layout_rows(c.rows);
    std::vector<double> tops;
    for (const RowPlace& r : got.rows) tops.push_back(r.y);
    EXPECT_EQ(tops, c.tops) << c.what;
    EXPECT_EQ(got.full, c.full) << c.what;
  }
  EXPECT_EQ(layout_rows(rows({"head", "file"})).rows[0].h, 20);
  EXPECT_EQ(layout_rows(rows({"head", "file"})).rows[1].h, 28);
}

TEST(PreviewLayout, TheListShowsWhatFitsUnderTheTallestCard) {
  struct Case {
    // Heights are physical and limits are page pixels. 301 / 1.5 is 200.67, less 12 and rounded
    // down is 188; 1032 / 1.5 is 688, so the cap of 420 applies. A work height of 0 also gives the
    // cap.
    std::int32_t work_height;
    double scale;
    double max_height;
  } heights[] = {{0, 1.0, 420}, {1032, 1.5, 420}, {300, 1.0, 288}, {301, 1.5, 188}};
  for (const auto& c : heights)
    EXPECT_EQ(max_card_height(c.work_height, c.scale), c.max_height) << c.work_height;

  const ThumbBox one[] = {{112, 63}};
  Json nine = Json::array();
  for (int i = 0; i < 9; ++i) nine.push_back(Json{{"k", "file"}});
  const RowsLayout rows = layout_rows(nine);  // 260 high
  struct Fit {
    double max_height;
    double list;
  } fits[] = {{420, 260}, {200, 83}, {120, 36}};
  // The strip of thumbnails takes 117 and the list gets the rest, up to its full 260: 200 - 117
  // leaves 83. At 120 only 3 would be left, so the list keeps its minimum of 36 and the card, at
  // 153, is taller than the limit.
  for (const Fit& f : fits) {
    const CardLayout card = layout_card(one, rows, f.max_height);
    EXPECT_EQ(card.list, f.list) << f.max_height;
    EXPECT_EQ(card.width, 232);
    EXPECT_EQ(card.height(), 117 + f.list);
  }
  const CardLayout rows_only = layout_card({}, rows, 420);
  EXPECT_EQ(rows_only.width, 232);
  EXPECT_EQ(rows_only.strip, 0);
  EXPECT_EQ(rows_only.height(), 260);
}

// Edges are rounded, not sizes: the bottom at 1.5 is (66 + 63) * 1.5 = 193.5, giving 194. With y
// -0.5 and height 1 the edges become -1 and 1, though the rounded height alone would be 1. NaN
// becomes 0, and a value too large stops at the 32-bit maximum.
TEST(PreviewLayout, PagePixelsBecomePhysicalByRoundingHalvesAwayFromZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    PageRect page;
    double scale;
    Rect physical;
  } cases[] = {
      {{36, 66, 112, 63}, 1.0, {36, 66, 148, 129}},
      {{36, 66, 112, 63}, 1.5, {54, 99, 222, 194}},
      {{0.5, -0.5, 1, 1}, 1.0, {1, -1, 2, 1}},
      {{nan, 0, 10, 10}, 1.0, {0, 0, 0, 10}},
      {{0, 0, 1e12, 10}, 1.0, {0, 0, std::numeric_limits<std::int32_t>::max(), 10}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(to_physical(c.page, c.scale), c.physical) << c.page.x << " at " << c.scale;
}

// The match is exact and case-sensitive; other text, `top` included, and no text share code 0 with
// `bottom`.
TEST(PreviewLayout, EdgeTextGivesTheEdgeCode) {
  struct Case {
    std::optional<std::string> text;
    std::uint8_t code;
  } cases[] = {{"left", 1}, {"right", 2}, {"bottom", 0}, {"top", 0}, {"Left", 0}, {std::nullopt, 0}};
  for (const Case& c : cases) EXPECT_EQ(edge_from_text(c.text), c.code) << c.text.value_or("(none)");
}

// The whole card through the service: 1920 x 1080 sources give 112 x 63 boxes, T 79, S 117. The
// desk's Explorer holds a 48-pixel taskbar, so the work area ends at 1032.
class PreviewCard : public test::PreviewTest {};

TEST_F(PreviewCard, CardAndPlacementForEachDockEdgeScaleAndWindowCount) {
  const Json menu_rows = Json{{"app", Json{{"name", "Editor"}}},
                              {"exe", "C:\\Apps\\editor.exe"},
                              {"rows", Json::array({Json{{"k", "head"}, {"t", "Pinned"}},
                                                    Json{{"k", "file"}, {"t", "a.txt"}, {"a", "C:\\a.txt"}},
                                                    Json{{"k", "file"}, {"t", "b.txt"}, {"a", "C:\\b.txt"}},
                                                    Json{{"k", "act"}, {"t", "New window"}}})}};
  struct Case {
    const char* edge;
    double scale;
    int windows;
    bool menu;
    // The anchor is in page pixels from the dock's top left corner. At 1.5 on the bottom dock, 960
    // becomes 1440, and a window 276 wide centred on it starts at 1302.
    double anchor_x, anchor_y;
    // Slots are 120 wide with 4 between them and 4 at each end, so three need 376. Nine windows
    // give 500, the width of four slots, and a menu widens a single-window card to 232.
    double card_w, card_h;
    std::array<std::int32_t, 4> window;  // x, y, w, h in physical pixels
    // The anchor again, now from the card's corner in page pixels. In the first row 1010 + 35 is
    // 1045, and 1045 - 881 - 28 gives 136.
    double origin_x, origin_y;
  } cases[] = {
      {"bottom", 1.0, 1, false, 960, 35, 128, 117, {868, 881, 184, 173}, 64, 136},
      {"bottom", 1.5, 1, false, 960, 35, 128, 117, {1302, 805, 276, 260}, 64, 144},
      {"bottom", 1.0, 3, false, 960, 35, 376, 117, {744, 881, 432, 173}, 188, 136},
      {"bottom", 1.0, 9, false, 960, 35, 500, 117, {682, 881, 556, 173}, 250, 136},
      {"bottom", 1.0, 3, false, 1900, 35, 376, 117, {1508, 881, 432, 173}, 364, 136},  // kept 8 px inside
      {"bottom", 1.5, 1, true, 960, 35, 232, 237, {1224, 625, 432, 440}, 116, 264},
      {"left", 1.0, 3, false, 35, 540, 376, 117, {-22, 454, 432, 173}, 29, 58},
      {"left", 1.5, 1, false, 35, 540, 128, 117, {-33, 680, 276, 260}, 44 / 1.5, 88 / 1.5},
      {"right", 1.0, 3, false, 35, 100, 376, 117, {1510, 14, 432, 173}, 347, 58},
      {"right", 1.5, 9, false, 35, 100, 500, 117, {1119, 20, 834, 260}, 742 / 1.5, 88 / 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edge) + " x" + std::to_string(c.scale) + " " + std::to_string(c.windows) +
                 (c.menu ? " with rows" : ""));
    scale_ = c.scale;
    const Rect dock = std::string(c.edge) == "left"    ? Rect{0, 0, 70, 1080}
                      : std::string(c.edge) == "right" ? Rect{1850, 0, 1920, 1080}
                                                       : Rect{0, 1010, 1920, 1080};
    platform::set_window_pos(dock_, 0, dock.left, dock.top, dock.width(), dock.height(),
                             platform::kSWP_NOACTIVATE | platform::kSWP_NOZORDER);
    // The card of the previous case is still shown in the old service, and a shown card switches
    // without the hover delay; a new service starts each case from hidden.
    make_previews();
    take_events();
    const auto hwnds = open_windows(c.windows);
    show(hwnds, c.anchor_x, c.anchor_y, std::string(c.edge),
         c.menu ? std::optional(menu_rows) : std::nullopt);
    clock_.advance(kPreviewHoverMs);

    const auto state = previews_->state();
    ASSERT_TRUE(state && state->shown);
    EXPECT_EQ(state->window_rect, c.window);
    const Json payload = previews_->layout();
    EXPECT_EQ(payload["card"], (Json{{"x", 28}, {"y", 28}, {"w", c.card_w}, {"h", c.card_h}}));
    // The window leaves 28 page pixels around the card on each side, hence 56 more both ways.
    EXPECT_EQ(payload["win"], (Json{{"w", c.card_w + 56}, {"h", c.card_h + 56}}));
    // Compared with a tolerance, since dividing by 1.5 gives values such as 44 / 1.5 that a double
    // cannot hold exactly.
    EXPECT_NEAR(payload["origin"]["x"].get<double>(), c.origin_x, 1e-9);
    EXPECT_NEAR(payload["origin"]["y"].get<double>(), c.origin_y, 1e-9);
    const std::size_t kept = std::min<std::size_t>(c.windows, 4);
    ASSERT_EQ(payload["items"].size(), kept);
    for (std::size_t i = 0; i < kept; ++i) {
      // The first slot starts at 28 + 4, and each next one is a slot of 120 and a gap of 4 further
      // on.
      const double x = 32 + 124.0 * static_cast<double>(i);
      EXPECT_EQ(payload["items"][i]["slot"], (Json{{"x", x}, {"y", 32}, {"w", 120}, {"h", 109}})) << i;
      EXPECT_EQ(payload["items"][i]["thumb"], (Json{{"x", x + 4}, {"y", 66}, {"w", 112}, {"h", 63}})) << i;
      EXPECT_EQ(payload["items"][i]["hwnd"], hwnds[i]);
    }
    // The thumbnails sit at the thumb rectangles in physical pixels, hidden until the page is ready.
    const auto thumbs = platform::desk::control::thumbnails();
    ASSERT_EQ(thumbs.size(), kept);
    EXPECT_EQ(thumbs[0].rect, to_physical(PageRect{36, 66, 112, 63}, c.scale));
    EXPECT_FALSE(thumbs[0].visible);
    if (c.menu) {
      // This rectangle is measured from the card, not the window as the slots are: y 117 is just
      // below the strip.
      EXPECT_EQ(payload["menu"]["rect"], (Json{{"x", 0}, {"y", 117}, {"w", 232}, {"h", 120}}));
      EXPECT_EQ(payload["menu"]["full"], 120);
      EXPECT_EQ(payload["menu"]["app"], menu_rows["app"]);
      // Fields absent from the request arrive as null, and the row gains its place: 88 lies after
      // the gap of 8 that follows the two files.
      EXPECT_EQ(payload["menu"]["rows"][3], (Json{{"k", "act"},
                                                  {"t", "New window"},
                                                  {"a", nullptr},
                                                  {"d", nullptr},
                                                  {"isDir", nullptr},
                                                  {"ag", nullptr},
                                                  {"p", nullptr},
                                                  {"y", 88},
                                                  {"h", 28}}));
    } else {
      EXPECT_TRUE(payload["menu"].is_null());
    }
    // Closing the windows and clearing the thumbnails lets the next case count only its own.
    for (const auto h : hwnds) platform::desk::control::close_window(h);
    platform::desk::control::reset_thumbnails();
  }
}

}  // namespace
}  // namespace velmoth
