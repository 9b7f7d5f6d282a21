// What the relay and the status line make of their input: the events-log line and the usage
// record, member by member.
#include <gtest/gtest.h>

#include "agents/hook_relay.hpp"
#include "agents/statusline.hpp"

namespace velmoth {
namespace {

// Fixed input texts are turned into one output text each by relay_line and usage_text, and the
// result must match byte for byte, member order included. Both calls take the time as an argument,
// 7 here, so the expected text can hold it. A row whose expected text is nullptr requires
// std::nullopt, the sign that nothing is to be written.
TEST(RelayLine, CarriesOnlyMembersOfTheirType) {
  struct Case {
    const char* event;
    const char* input;
    const char* line;  // nullptr: nothing written
  };
  // The event comes from the argument: the SessionStart input does not name one. A session_id of 5
  // and a null cwd are dropped, while background_tasks becomes bg only when it is an array: three
  // elements give 3, an object gives no member.
  const Case cases[] = {
      {"Stop", R"({"session_id":"s","cwd":"C:\\w","hook_event_name":"Stop"})",
       R"({"event":"Stop","session_id":"s","cwd":"C:\\w","time":7})"},
      {"Notification",
       R"({"notification_type":"idle_prompt","transcript_path":"t","cwd":"c","session_id":"s","background_tasks":{}})",
       R"({"event":"Notification","session_id":"s","cwd":"c","transcript_path":"t","notification_type":"idle_prompt","time":7})"},
      {"SessionStart", R"({"session_id":5,"cwd":null,"background_tasks":[1,{},[]]})",
       R"({"event":"SessionStart","time":7,"bg":3})"},
      {"UserPromptSubmit", R"({"session_id":"\u00e9\n"})",
       "{\"event\":\"UserPromptSubmit\",\"session_id\":\"\xc3\xa9\\n\",\"time\":7}"},
      {"PostToolUse", R"({"session_id":"s"})", nullptr},
      {"", R"({"session_id":"s"})", nullptr},
      {"stop", R"({"session_id":"s"})", nullptr},
      {"Stop", "[]", nullptr},
      {"Stop", "{", nullptr},
      {"Stop", "", nullptr},
  };
  for (const auto& c : cases) {
    const auto line = relay_line(c.event, c.input, 7);
    if (c.line)
      EXPECT_EQ(line, std::optional<std::string>(c.line)) << c.input;
    else
      EXPECT_EQ(line, std::nullopt) << c.event << " " << c.input;
  }
}

TEST(UsageText, KeepsTheMembersInOrderAndOnlyWithAWindow) {
  struct Case {
    const char* input;
    const char* usage;  // nullptr: no file
  };
  // Either window, given as an object, is enough for a record; a five_hour of 7 is not. The model
  // falls back to id only when display_name is absent, so a null name stays null. A cost of 0 is
  // kept as 0.0, but -0.5 and the string "1" are left out.
  const Case cases[] = {
      {R"({"session_id":"s","model":{"display_name":"Opus"},"cost":{"total_cost_usd":3},"rate_limits":{"five_hour":{"used_percentage":10,"resets_at":99}}})",
       R"({"time":7,"session_id":"s","model":"Opus","cost_usd":3.0,"five_hour":{"used_percentage":10,"resets_at":99}})"},
      {R"({"model":{"id":"m"},"cost":{"total_cost_usd":-0.5},"rate_limits":{"seven_day":{"used_percentage":1}}})",
       R"({"time":7,"session_id":null,"model":"m","seven_day":{"used_percentage":1,"resets_at":null}})"},
      {R"({"session_id":[1],"model":{"display_name":null,"id":"m"},"cost":{"total_cost_usd":0},"rate_limits":{"seven_day":{},"five_hour":{}}})",
       R"({"time":7,"session_id":[1],"model":null,"cost_usd":0.0,"five_hour":{"used_percentage":null,"resets_at":null},"seven_day":{"used_percentage":null,"resets_at":null}})"},
      {R"({"cost":{"total_cost_usd":"1"},"rate_limits":{"five_hour":{}}})",
       R"({"time":7,"session_id":null,"model":null,"five_hour":{"used_percentage":null,"resets_at":null}})"},
      {R"({"rate_limits":{"five_hour":7}})", nullptr},
      {R"({"rate_limits":[]})", nullptr},
      {R"({"session_id":"s"})", nullptr},
      {"[{}]", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto usage = usage_text(c.input, 7);
    if (c.usage)
      EXPECT_EQ(usage, std::optional<std::string>(c.usage)) << c.input;
    else
      EXPECT_EQ(usage, std::nullopt) << c.input;
  }
}

}  // namespace
}  // namespace velmoth
