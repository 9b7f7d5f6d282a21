// Sounds by alias as the stand-in records them: which call starts a loop, which ends it.
#include "platform/sound.hpp"

#include <gtest/gtest.h>

#include "platform/standin/sound_control.hpp"

namespace velmoth::platform {
namespace {

TEST(SoundTest, OnlyAnAsynchronousLoopKeepsPlayingUntilTheNextCall) {
  standin::clear_sound_calls();
  const struct {
    const char16_t* alias;
    std::uint32_t flags;
    std::optional<std::string> looping;
  } calls[] = {
      {u"Notification.Looping.Alarm", kSND_ALIAS | kSND_LOOP | kSND_ASYNC, "Notification.Looping.Alarm"},
      {u"SystemAsterisk", kSND_ALIAS | kSND_ASYNC, std::nullopt},  // another sound ends the loop
      {u"Notification.Looping.Call", kSND_ALIAS | kSND_LOOP | kSND_ASYNC, "Notification.Looping.Call"},
      {nullptr, 0, std::nullopt},                                             // the stop
      {u"Notification.Looping.Alarm", kSND_ALIAS | kSND_LOOP, std::nullopt},  // not asynchronous
  };
  for (const auto& c : calls) {
    EXPECT_TRUE(play_sound(c.alias, c.flags));
    EXPECT_EQ(standin::looping_sound(), c.looping);
  }
  const auto recorded = standin::sound_calls();
  ASSERT_EQ(recorded.size(), std::size(calls));
  EXPECT_EQ(recorded[1].alias, "SystemAsterisk");
  EXPECT_EQ(recorded[3].alias, std::nullopt);
  EXPECT_EQ(recorded[3].flags, 0u);
  EXPECT_LE(recorded[0].at_ms, recorded[4].at_ms);
  EXPECT_GT(recorded[0].at_ms, 1'700'000'000'000u);
}

}  // namespace
}  // namespace velmoth::platform
