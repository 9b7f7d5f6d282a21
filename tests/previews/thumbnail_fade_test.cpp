// The thumbnails' opacity fades: the steps each fade takes, and a newer fade (or layout)
// stopping an older one at its next step. The sleeps are a recording stand-in.
#include "apps/thumbnail_fade.hpp"

#include <gtest/gtest.h>

#include "preview_fixture.hpp"

namespace velmoth {
namespace {

namespace control = platform::desk::control;

class Fading : public test::PreviewTest {
 protected:
  void SetUp() override {
    PreviewTest::SetUp();
    source_ = open_windows(1)[0];
    auto t = platform::dwm_register_thumbnail(window_, source_);
    ASSERT_TRUE(t);
    thumb_ = *t;
  }
  std::uint8_t shown_opacity() { return control::thumbnails().at(0).opacity; }

  platform::Hwnd source_ = 0;
  platform::Hthumbnail thumb_ = 0;
  ThumbFade fade_;
};

TEST_F(Fading, EachFadeStepsItsOpacityToTheEnd) {
  struct Case {
    std::uint8_t from, to;
    std::uint32_t delay, duration;
    std::vector<std::uint32_t> sleeps;
    std::vector<int> opacities;  // after each step
  } cases[] = {
      {0, 255, 90, 120, {90, 20, 20, 20, 20, 20, 20}, {43, 85, 128, 170, 213, 255}},
      {255, 0, 0, 60, {20, 20, 20}, {170, 85, 0}},
      {200, 20, 0, 10, {10}, {20}},
      {0, 255, 0, 50, {25, 25}, {128, 255}},
  };
  for (const Case& c : cases) {
    // What a sleep sees is the opacity of the step before it; the first step's sleep follows
    // the delay's (when there is one).
    std::vector<std::uint32_t> sleeps;
    std::vector<int> seen;
    fade_thumbnails(fade_, {thumb_}, c.from, c.to, c.delay, c.duration, [&](std::uint32_t ms) {
      sleeps.push_back(ms);
      if (sleeps.size() > (c.delay > 0 ? 2u : 1u)) seen.push_back(shown_opacity());
    });
    seen.push_back(shown_opacity());
    EXPECT_EQ(sleeps, c.sleeps) << c.duration;
    EXPECT_EQ(seen, c.opacities) << c.duration;
    EXPECT_EQ(fade_.opacity.load(), c.to);
  }
}

TEST_F(Fading, ANewerFadeStopsTheOlderOneBeforeItsNextChange) {
  int calls = 0;
  fade_thumbnails(fade_, {thumb_}, 0, 255, 100, 120, [&](std::uint32_t) {
    // While the first fade waits for its delay, the card is hidden: a fade-out takes over.
    if (calls++ == 0) fade_thumbnails(fade_, {thumb_}, 0, 0, 0, 10, [](std::uint32_t) {});
  });
  EXPECT_EQ(calls, 2);  // its delay and one step, then it saw the newer fade
  EXPECT_EQ(shown_opacity(), 0);
  EXPECT_EQ(fade_.opacity.load(), 0);

  // A layout (or an empty fade) takes the generation too.
  std::vector<std::uint8_t> seen;
  fade_thumbnails(fade_, {thumb_}, 0, 255, 0, 120, [&](std::uint32_t) {
    seen.push_back(fade_.opacity.load());
    if (seen.size() == 3) fade_thumbnails(fade_, {}, 0, 0, 0, 0, [](std::uint32_t) {});
  });
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{0, 43, 85}));
  EXPECT_EQ(shown_opacity(), 85);
}

TEST_F(Fading, HidingDuringAFadeInFadesOutFromWhereItGot) {
  const auto windows = open_windows(2);
  show(windows);
  clock_.advance(kPreviewHoverMs);
  previews_->ready(previews_->preview_id(), 0);
  previews_->fade().opacity.store(128);  // as a fade-in stopped half way
  std::vector<int> seen;
  clock_.on_sleep = [&] {
    for (const auto& t : control::thumbnails())
      if (t.source == windows[0]) seen.push_back(t.opacity);
  };
  previews_->hide(true);
  clock_.advance(0);
  EXPECT_EQ(seen, (std::vector<int>{255, 85, 43}));  // 128 -> 85 -> 43 -> 0
  EXPECT_EQ(previews_->fade().opacity.load(), 0);
  EXPECT_EQ(control::thumbnails().size(), 1u);  // only the fixture's own thumbnail is left
}

}  // namespace
}  // namespace velmoth
