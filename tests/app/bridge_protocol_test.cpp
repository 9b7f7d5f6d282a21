// Page calls that cannot be read as they came: lone surrogate escapes, and the refusals that
// still name the id to answer; the replay of the call parser's fuzz seeds.
#include "app/bridge_protocol.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fuzz/page_call_property.hpp"

namespace velmoth {
namespace {

TEST(PageCall, LoneSurrogateEscapesReadAsReplacementCharacters) {
  struct Case {
    const char* escaped;  // the string member as JSON.stringify writes it
    const char* read;
  } cases[] = {
      {R"("\ud800")", "\xEF\xBF\xBD"},
      {R"("a\udc00b")",
       "a\xEF\xBF\xBD"
       "b"},
      {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80"},  // the second high half has its pair
      {R"("\udbff\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\\ud800")", "\\ud800"},  // an escaped backslash, not an escape
      {R"("\"\ud800")", "\"\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    auto call =
        parse_page_call("bar", std::string(R"({"id":3,"cmd":"test_echo","args":{"s":)") + c.escaped + "}}");
    ASSERT_TRUE(call) << c.escaped << ": " << call.error().text;
    EXPECT_EQ(std::get<Json>(call->request.body)["s"], c.read) << c.escaped;
  }
  auto key = parse_page_call("bar", R"({"id":4,"cmd":"x","args":{"\ud800":1}})");
  ASSERT_TRUE(key);
  EXPECT_TRUE(std::get<Json>(key->request.body).contains("\xEF\xBF\xBD"));
}

TEST(PageCall, AnUnreadableCallStillNamesTheIdToAnswer) {
  const std::string kDeep = std::string(30'000, '[') + std::string(30'000, ']');
  struct Case {
    std::string text;
    std::optional<std::int64_t> id;
    const char* error;  // nullptr: the reader's own words after "invalid call: "
  } cases[] = {
      {R"({"id":5,"cmd":"rec_chunk","bytes":"**"})", 5, "invalid call: `bytes` is not base64"},
      {"{\"id\":8,\"cmd\":\"test_echo\",\"args\":" + kDeep + "}", 8,
       "invalid call: nesting deeper than 512 levels"},
      {R"({"id":9,"cmd":"x","args":{"a":1,)", 9, nullptr},
      {R"({"id":10,"cmd":"x","args":{"s":"\x"}})", 10, nullptr},
      {"{\"cmd\":\"test_echo\",\"args\":" + kDeep + ",\"id\":11}", 11,
       "invalid call: nesting deeper than 512 levels"},
      {R"({"id":-2,"cmd":"x","args":[)", std::nullopt, "not a call"},
      {"not json", std::nullopt, "not a call"},
  };
  for (const auto& c : cases) {
    auto call = parse_page_call("bar", c.text);
    ASSERT_FALSE(call) << c.text.substr(0, 60);
    EXPECT_EQ(call.error().id, c.id) << c.text.substr(0, 60);
    if (c.error)
      EXPECT_EQ(call.error().text, c.error);
    else
      EXPECT_TRUE(call.error().text.starts_with("invalid call: ")) << call.error().text;
  }
}

TEST(PageCallFuzzSeeds, HoldTheParsersProperties) {
  int files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(VELMOTH_SOURCE_DIR) + "/tests/fuzz/page_call_seeds")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(fuzz::page_call_property_failure(text), "") << entry.path();
    ++files;
  }
  EXPECT_GE(files, 10);
}

}  // namespace
}  // namespace velmoth
