// base/js_string: quoting for scripts.
#include "base/js_string.hpp"

#include <gtest/gtest.h>

namespace velmoth {
namespace {

TEST(JsString, ReadsBackAsTheSameTextAndIsAlwaysValidUtf8) {
  EXPECT_EQ(js_string("a\"b\\c\n"), R"("a\"b\\c\n")");
  EXPECT_EQ(js_string(std::string("\x01", 1)), R"("\u0001")");
  EXPECT_EQ(js_string("\xC3\xA9"), "\"\xC3\xA9\"");
  // The byte FF never occurs in UTF-8, so U+FFFD (EF BF BD) takes its place while x and y stay.
  EXPECT_EQ(js_string("x\xFFy"), "\"x\xEF\xBF\xBDy\"");
}

}  // namespace
}  // namespace velmoth
