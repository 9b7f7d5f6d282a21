// The JSON readers' nesting bound, the id peek for texts that cannot be read, and the replay of
// the fuzz target's seeds through its properties.
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fuzz/json_property.hpp"

namespace velmoth {
namespace {

std::string nested(int depth, char open = '[', char close = ']') {
  return std::string(static_cast<std::size_t>(depth), open) +
         std::string(static_cast<std::size_t>(depth), close);
}

std::string nested_objects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(static_cast<std::size_t>(depth), '}');
  return text;
}

TEST(JsonDepth, BothReadersTakeTheLimitAndRefuseOneLevelPastIt) {
  using Reader = std::expected<Json, std::string> (*)(std::string_view);
  for (Reader read : {&parse_json_strict, &parse_json}) {
    EXPECT_TRUE(read(nested(kJsonMaxDepth)));
    EXPECT_TRUE(read(nested_objects(kJsonMaxDepth)));
    EXPECT_TRUE(read("{\"x\":" + nested(kJsonMaxDepth - 1) + "}"));
    // Stack-overflow sizes on the way in, all refused with the same clear reason.
    for (const std::string& text :
         {nested(kJsonMaxDepth + 1), nested_objects(kJsonMaxDepth + 1),
          "{\"x\":" + nested(kJsonMaxDepth) + "}", nested(30'000), nested_objects(100'000),
          "[1," + nested(100'000) + ",{\"a\":1,\"a\":2}]"}) {
      auto r = read(text);
      ASSERT_FALSE(r) << text.substr(0, 40);
      EXPECT_EQ(r.error(), "nesting deeper than 512 levels");
    }
  }
}

TEST(JsonDepth, ADeepTextThatIsAlsoBrokenIsStillRefused) {
  EXPECT_FALSE(parse_json(std::string(100'000, '[')));
  EXPECT_FALSE(parse_json_strict(std::string(100'000, '{')));
}

TEST(PeekIntegerMember, FindsTheTopLevelMemberBeforeWhateverStopsTheReading) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> id;
  } cases[] = {
      {R"({"id":7,"cmd":"x"})", 7},
      {R"({"cmd":"x","args":{"id":3},"id":9})", 9},  // nested ids are not it
      {R"({"id":-4})", -4},
      {"{\"id\":5,\"args\":" + nested(200'000) + "}", 5},      // deep after the id
      {"{\"id\":6,\"args\":" + std::string(100'000, '['), 6},  // broken after the id
      {R"({"id":8,"s":"\ud800"})", 8},                         // unreadable string after it
      {R"({"cmd":"x","args":[[[)", std::nullopt},              // broken before any id
      {R"({"id":"7"})", std::nullopt},
      {R"({"id":1.5})", std::nullopt},
      {R"([{"id":7}])", std::nullopt},
      {R"({"id":99999999999999999999})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(peek_integer_member(c.text, "id"), c.id) << c.text.substr(0, 60);
}

TEST(JsonFuzzSeeds, HoldTheReadersProperties) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VELMOTH_SOURCE_DIR "/tests/fuzz/json_seeds")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(fuzz::json_property_failure(text), "") << entry.path();
    ++files;
  }
  EXPECT_GE(files, 10);
}

}  // namespace
}  // namespace velmoth
