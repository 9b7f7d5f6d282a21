// The JSON readers' nesting bound, the id peek for texts that cannot be read, and the replay of
// the fuzz target's seeds through its properties.
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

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
  for (Reader read : {+[](std::string_view t) { return parse_json_strict(t); },
                      +[](std::string_view t) { return parse_json(t); }}) {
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

// Objects of many keys: each member is appended, not looked up among the ones before it.
TEST(JsonLimits, ManyKeysReadInOrderAndEachKindRefusesPastItsBounds) {
  std::string text = "{";
  for (int i = 0; i < 100'000; ++i)
    text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  text += "}";
  for (bool strict : {true, false}) {
    auto read = strict ? parse_json_strict(text) : parse_json(text);
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->size(), 100'000u);
    EXPECT_EQ(read->begin().key(), "k0");
    EXPECT_EQ((*read)["k99999"], 99'999);
    EXPECT_EQ(std::prev(read->end()).key(), "k99999");
  }
  // The lenient reader lets a later duplicate's value replace the earlier one, in its place.
  EXPECT_EQ(dump_json(*parse_json(R"({"a":1,"b":{"x":1,"x":2},"a":3})")), R"({"a":3,"b":{"x":2}})");

  struct Case {
    std::string text;
    JsonLimits limits;
    const char* error;  // nullptr: read
  } cases[] = {
      {R"({"a":1,"b":2,"c":3})", {.max_members = 3}, nullptr},
      {R"({"a":1,"b":2,"c":3,"d":4})", {.max_members = 3}, "an object with more than 3 members"},
      {R"([{"a":{"b":1,"c":2,"d":3,"e":4}}])", {.max_members = 3}, "an object with more than 3 members"},
      {R"([1,2,3,4,5,6])", {.max_members = 3}, nullptr},  // arrays are not objects
      {R"({"a":"1234"})", {.max_bytes = 12}, nullptr},
      {R"({"a":"12345"})", {.max_bytes = 12}, "a text longer than 12 bytes"},
  };
  for (const auto& c : cases) {
    for (bool strict : {true, false}) {
      auto read = strict ? parse_json_strict(c.text, c.limits) : parse_json(c.text, c.limits);
      if (!c.error)
        EXPECT_TRUE(read) << c.text << ": " << read.error();
      else
        EXPECT_EQ(read ? std::string("read") : read.error(), c.error) << c.text;
    }
  }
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
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(VELMOTH_SOURCE_DIR) + "/tests/fuzz/json_seeds")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(fuzz::json_property_failure(text), "") << entry.path();
    ++files;
  }
  EXPECT_GE(files, 10);
}

}  // namespace
}  // namespace velmoth
