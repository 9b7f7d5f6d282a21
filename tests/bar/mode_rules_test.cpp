// The mode-rules switch and the app in front that it starts from.
#include <gtest/gtest.h>

#include "support/command_fixture.hpp"

namespace velmoth {
namespace {

using test::json_of;

class ModeRulesTest : public test::CommandTest {};

TEST_F(ModeRulesTest, TurningOnReportsTheAppInFrontAndOffForgetsIt) {
  hooks().bar.foreground_app = [] { return std::optional<std::string>("code.exe"); };
  EXPECT_EQ(json_of(call("set_mode_rules", {{"on", true}})), Json("code.exe"));
  EXPECT_EQ(mode_rules->last_app, "code.exe");
  // The hook still names code.exe here, so the null reply and the emptied last_app come from
  // switching off, not from an empty foreground.
  EXPECT_EQ(json_of(call("set_mode_rules", {{"on", false}})), Json(nullptr));
  EXPECT_FALSE(mode_rules->on.load());
  EXPECT_EQ(mode_rules->last_app, "");
  hooks().bar.foreground_app = [] { return std::optional<std::string>(); };
  EXPECT_EQ(json_of(call("set_mode_rules", {{"on", true}})), Json(nullptr)) << "nothing in front";
  // Null answers both switching off and switching on with no app in front, so only the flag shows
  // that the rules are on.
  EXPECT_TRUE(mode_rules->on.load());
}

}  // namespace
}  // namespace velmoth
