// The preview service's life: the hover delay, generations that drop superseded requests,
// switching, keeping and hiding, the full-screen rule, the page's ready call that shows and
// fades in the thumbnails, and the refresh after a window closed. Waits run on a virtual clock.
#include <gtest/gtest.h>

#include "preview_fixture.hpp"

namespace velmoth {
namespace {

using platform::Hwnd;
namespace control = platform::desk::control;

class Previewing : public test::PreviewTest {
 protected:
  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.name);
    return out;
  }
  void show_now(const std::vector<Hwnd>& hwnds, double x = 960) {
    show(hwnds, x);
    clock_.advance(kPreviewHoverMs);
  }
};

TEST_F(Previewing, AShowSupersededBeforeItsDelayEndsNeverShowsTheOlderCard) {
  const auto first = open_windows(2);
  const auto second = open_windows(2);
  show(first, 400);
  clock_.advance(100);
  show(second, 800);
  clock_.advance(300);  // the first request's delay ends: stale
  EXPECT_TRUE(events().empty());
  clock_.advance(100);
  EXPECT_EQ(event_names(), std::vector<std::string>{"preview"});
  EXPECT_EQ(shown_windows(), second);
  EXPECT_EQ(answered_, 2);

  // A hide or a keep in between drops a pending show too.
  take_events();
  previews_->hide(true);
  clock_.advance(1000);
  for (auto* cancel : {+[](Previews& p) { p.hide(false); }, +[](Previews& p) { p.keep(); }}) {
    show(first);
    cancel(*previews_);
    clock_.advance(1000);
    EXPECT_EQ(shown_windows(), std::vector<Hwnd>{});
  }
}

TEST_F(Previewing, AShownPreviewSwitchesAtOnceAndIgnoresTheSameRequest) {
  const auto a = open_windows(2);
  const auto b = open_windows(3);
  show_now(a);
  const std::uint64_t first_id = previews_->preview_id();
  show(b, 700);  // no delay: the card switches
  EXPECT_EQ(shown_windows(), b);
  EXPECT_EQ(previews_->preview_id(), first_id + 1);
  show(b, 700);
  EXPECT_EQ(previews_->preview_id(), first_id + 1);
  EXPECT_EQ(events().size(), 2u);
  EXPECT_EQ(control::thumbnails().size(), 3u);  // the old card's thumbnails went
}

TEST_F(Previewing, ThePreviewWindowIsPlacedAndShownOnlyForACardThatWasHidden) {
  const auto a = open_windows(2);
  show_now(a);
  ASSERT_TRUE(platform::is_window_visible(window_));
  EXPECT_EQ(platform::get_window_rect(window_), (platform::Rect{806, 881, 806 + 308, 881 + 173}));
  // A switch leaves the window where it is until the page is ready.
  show(open_windows(3), 960);
  EXPECT_EQ(platform::get_window_rect(window_)->width(), 308);
  previews_->ready(previews_->preview_id(), 0);
  EXPECT_EQ(platform::get_window_rect(window_)->width(), 432);
}

TEST_F(Previewing, HidingWaitsForTheDelayUnlessKeptAndEndsWithTheWindowHidden) {
  const auto a = open_windows(2);
  show_now(a);
  previews_->ready(previews_->preview_id(), 90);
  take_events();

  previews_->hide(false);
  clock_.advance(200);
  previews_->keep();  // the pointer reached the card
  clock_.advance(1000);
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(previews_->state()->shown);

  previews_->hide(false);
  clock_.advance(kPreviewHideMs);
  EXPECT_EQ(event_names(), std::vector<std::string>{"preview-hide"});
  EXPECT_FALSE(previews_->state()->shown);
  EXPECT_TRUE(previews_->layout().is_null());
  EXPECT_TRUE(control::thumbnails().empty());
  EXPECT_EQ(previews_->fade().opacity.load(), 0);
  EXPECT_TRUE(platform::is_window_visible(window_));  // the page's exit runs first
  clock_.advance(kPreviewExitMs);
  EXPECT_FALSE(platform::is_window_visible(window_));

  // After a hide the next show waits for the hover delay again.
  take_events();
  show(a);
  EXPECT_TRUE(events().empty());
  clock_.advance(kPreviewHoverMs);
  EXPECT_EQ(shown_windows(), a);
}

TEST_F(Previewing, AShowDuringTheFadeOutKeepsTheWindow) {
  const auto a = open_windows(2);
  show_now(a);
  previews_->hide(true);
  clock_.advance(0);
  show_now(a);  // laid out again before the window would hide
  clock_.advance(kPreviewExitMs);
  EXPECT_TRUE(platform::is_window_visible(window_));
  EXPECT_TRUE(previews_->state()->shown);
}

// Before a native menu opens (on the main thread, whose modal loop then runs the menu) the card
// goes at once: nothing waits on the clock, and a show still waiting for its delay never comes.
TEST_F(Previewing, AMenuHidesTheCardAtOnceAndDropsAPendingShow) {
  const auto a = open_windows(2);
  show_now(a);
  previews_->ready(previews_->preview_id(), 0);
  take_events();
  previews_->hide_for_menu();
  EXPECT_EQ(event_names(), std::vector<std::string>{"preview-hide"});
  EXPECT_FALSE(platform::is_window_visible(window_));
  EXPECT_TRUE(control::thumbnails().empty());
  EXPECT_FALSE(previews_->state()->shown);
  EXPECT_TRUE(previews_->layout().is_null());

  take_events();
  show(a);  // the pointer rests on the button again as the menu opens
  previews_->hide_for_menu();
  clock_.advance(kPreviewHoverMs + kPreviewExitMs);
  EXPECT_EQ(event_names(), std::vector<std::string>{"preview-hide"});
  EXPECT_FALSE(platform::is_window_visible(window_));
}

TEST_F(Previewing, NothingToShowOrAFullScreenAppHidesAtOnce) {
  const auto a = open_windows(2);
  const Hwnd hidden = open_windows(1)[0];
  control::show(hidden, platform::kSW_HIDE);
  struct Case {
    const char* what;
    std::vector<Hwnd> hwnds;
    std::optional<Json> menu;
    bool full_screen;
  } cases[] = {
      {"no window left and no menu", {hidden, 0x7777}, std::nullopt, false},
      {"no window and a menu without rows",
       {},
       Json{{"app", Json::object()}, {"rows", Json::array()}},
       false},
      {"a full-screen app in front", a, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    full_screen_ = false;
    show_now(a);
    ASSERT_TRUE(previews_->state()->shown);
    take_events();
    full_screen_ = c.full_screen;
    show(c.hwnds, 960, 35, std::nullopt, c.menu);
    clock_.advance(0);
    EXPECT_EQ(event_names(), std::vector<std::string>{"preview-hide"});
    clock_.advance(kPreviewExitMs);
    EXPECT_FALSE(platform::is_window_visible(window_));
  }
}

TEST_F(Previewing, KeptWindowsAreTheVisibleOnesUpToFourAndMenusNeedRowsOrAnApp) {
  auto six = open_windows(6);
  control::show(six[0], platform::kSW_HIDE);
  show_now(six);
  EXPECT_EQ(shown_windows(), (std::vector<Hwnd>{six[1], six[2], six[3], six[4]}));

  // One window with an app but no rows: the card shows the window and an empty list.
  previews_->hide(true);
  clock_.advance(1000);
  show({six[1]}, 960, 35, std::nullopt, Json{{"app", Json{{"name", "Editor"}}}});
  clock_.advance(kPreviewHoverMs);
  const Json menu = previews_->layout()["menu"];
  EXPECT_EQ(menu["full"], 0);
  EXPECT_EQ(menu["rect"]["h"], 0);
  EXPECT_TRUE(menu["exe"].is_null());
  EXPECT_EQ(previews_->layout()["card"]["w"], 128);

  // A menu with an app that is not an object, beside a window, is dropped.
  show({six[1]}, 960, 35, std::nullopt, Json{{"app", "Editor"}});
  EXPECT_TRUE(previews_->layout()["menu"].is_null());
}

TEST_F(Previewing, ReadyShowsTheThumbnailsAndFadesThemInOnlyForTheCurrentCard) {
  const auto a = open_windows(2);
  show_now(a);
  const std::uint64_t id = previews_->preview_id();
  previews_->ready(id - 1, 0);  // a superseded payload
  for (const auto& t : control::thumbnails()) EXPECT_FALSE(t.visible);

  previews_->ready(id, 9000);
  for (const auto& t : control::thumbnails()) {
    EXPECT_TRUE(t.visible);
    EXPECT_EQ(t.opacity, 255);
  }
  EXPECT_EQ(previews_->fade().opacity.load(), 255);

  // The page's magnification moves them; extra rectangles are ignored, a stale id changes nothing.
  previews_->thumbs(id, {{30, 60, 140, 79}, {170, 66, 90, 50}, {1, 1, 1, 1}});
  auto thumbs = control::thumbnails();
  ASSERT_EQ(thumbs.size(), 2u);
  EXPECT_EQ(thumbs[0].rect, (platform::Rect{30, 60, 170, 139}));
  EXPECT_EQ(thumbs[1].rect, (platform::Rect{170, 66, 260, 116}));
  previews_->thumbs(id - 1, {{0, 0, 10, 10}});
  EXPECT_EQ(control::thumbnails()[0].rect, (platform::Rect{30, 60, 170, 139}));
}

TEST_F(Previewing, RefreshLaysOutAgainWhenAWindowWentAndHidesWhenNoneIsLeft) {
  const auto a = open_windows(3);
  show_now(a);
  take_events();
  previews_->refresh([] {});
  clock_.advance(kPreviewRefreshMs);
  EXPECT_TRUE(events().empty());  // nothing changed

  control::close_window(a[1]);
  previews_->refresh([] {});
  clock_.advance(kPreviewRefreshMs);
  EXPECT_EQ(shown_windows(), (std::vector<Hwnd>{a[0], a[2]}));
  EXPECT_EQ(control::thumbnails().size(), 2u);

  take_events();
  control::close_window(a[0]);
  control::close_window(a[2]);
  previews_->refresh([] {});
  clock_.advance(kPreviewRefreshMs);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"preview", "preview-hide"}));
  EXPECT_EQ(events()[0].payload["items"].size(), 0u);
}

TEST_F(Previewing, AFailedRegistrationKeepsTheSlotWithTheDefaultBox) {
  const auto a = open_windows(2, 500, 1000);
  control::fail_thumbnail_registration(true, a[0]);
  show_now(a);
  const Json items = previews_->layout()["items"];
  EXPECT_EQ(items[0]["thumb"]["w"], 112);
  EXPECT_EQ(items[0]["thumb"]["h"], 70);
  EXPECT_EQ(items[1]["thumb"]["w"], 35);
  EXPECT_EQ(items[1]["thumb"]["h"], 70);
  EXPECT_EQ(control::thumbnails().size(), 1u);
  EXPECT_EQ(previews_->state()->thumbs[0].handle, 0);
}

TEST_F(Previewing, AWindowThatCannotBeMadeShowsNothing) {
  window_made_error_ = "no browser";
  show_now(open_windows(2));
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(previews_->state().has_value());
  EXPECT_EQ(answered_, 1);
}

}  // namespace
}  // namespace velmoth
