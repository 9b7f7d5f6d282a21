// base/text: what each conversion and case rule makes of valid and of broken text.
#include "base/text.hpp"

#include <gtest/gtest.h>

#include "base/full_case.hpp"

namespace velmoth {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

std::string fffd(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kFffd;
  return out;
}

TEST(Utf8, ValidationAndReplacementAgreeWithEveryConversion) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string replaced;  // to_valid_utf8
  };
  const Case cases[] = {
      {"plain", true, "plain"},
      {"\xC3\xA9", true, "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), true, std::string("a\0b", 3)},
      {"\xC0\xAF", false, fffd(2)},          // overlong: C0 is never a lead byte
      {"\xE0\x80\x80", false, fffd(3)},      // overlong three-byte form
      {"\xED\xA0\x80", false, fffd(3)},      // an encoded surrogate
      {"\xF4\x90\x80\x80", false, fffd(4)},  // past U+10FFFF
      {"\xE2\x82", false, fffd(1)},          // cut short: one part, one U+FFFD
      {"\xE2\x82"
       "a",
       false, kFffd + "a"},
      {"\x80", false, fffd(1)},  // a stray continuation byte
      {"\xFF"
       "ok",
       false, kFffd + "ok"},
      {"a\xF0\x9F\x98", false, "a" + kFffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(to_valid_utf8(c.bytes), c.replaced) << c.bytes;
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.bytes)));
    // Every reading replaces the same parts.
    EXPECT_EQ(from_utf16_lossy(to_utf16(c.bytes)), c.replaced) << c.bytes;
    EXPECT_EQ(from_utf32(to_utf32(c.bytes)), c.replaced) << c.bytes;
  }
  EXPECT_EQ(to_utf16("\xF0\x9F\x98\x80"), u"\xD83D\xDE00");
  EXPECT_EQ(to_utf32("\xF0\x9F\x98\x80"
                     "a"),
            U"\x1F600"
            "a");
}

TEST(Utf16, UnpairedSurrogatesAreReplacedOrRefused) {
  struct Case {
    std::u16string units;
    std::string lossy;
    bool strict_ok;
  };
  const Case cases[] = {
      {u"\xD83D\xDE00", "\xF0\x9F\x98\x80", true},
      {u"\x00E9", "\xC3\xA9", true},
      {u"", "", true},
      {u"a\xD800", "a" + kFffd, false},  // high surrogate at the end
      {u"\xDC00"
       "b",
       kFffd + "b", false},               // low surrogate alone
      {u"\xDE00\xD83D", fffd(2), false},  // a pair in the wrong order
  };
  for (const auto& c : cases) {
    EXPECT_EQ(from_utf16_lossy(c.units), c.lossy);
    const auto strict = from_utf16_strict(c.units);
    EXPECT_EQ(strict.has_value(), c.strict_ok);
    if (strict) {
      EXPECT_EQ(*strict, c.lossy);
    }
  }
  EXPECT_EQ(from_utf32(U"\xD800"), kFffd);
  EXPECT_EQ(from_utf32(std::u32string(1, char32_t{0x110000})), kFffd);
}

TEST(AsciiCase, OnlyAsciiLettersChange) {
  EXPECT_EQ(ascii_lower("QUIT /Create \xC3\x84"), "quit /create \xC3\x84");  // "Ä" stays
  EXPECT_EQ(ascii_upper('c'), 'C');
  EXPECT_EQ(ascii_upper('1'), '1');
  EXPECT_TRUE(equals_ignoring_ascii_case("ReStArT", "restart"));
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x84", "\xC3\xA4"));  // "Ä" is not "ä" here
  EXPECT_FALSE(equals_ignoring_ascii_case("quit", "quits"));
  EXPECT_TRUE(ends_with_ignoring_ascii_case("C:\\App\\RUN.Exe", ".exe"));
  EXPECT_FALSE(ends_with_ignoring_ascii_case("exe", ".exe"));
}

TEST(UnicodeCase, SimpleLowerCaseAndFolding) {
  struct Case {
    std::string text, lower, folded;
  };
  const Case cases[] = {
      {"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC", "\xC3\xA4\xC3\xB6\xC3\xBC"},  // ÄÖÜ
      {"\xC4\xB0", "i", "\xC4\xB0"},             // İ: lower "i"; no simple fold, stays
      {"\xC3\x9F", "\xC3\x9F", "\xC3\x9F"},      // ß stays ß (never "ss")
      {"\xE1\xBA\x9E", "\xC3\x9F", "\xC3\x9F"},  // ẞ -> ß
      {"\xC5\xBF", "\xC5\xBF", "s"},             // ſ folds to s
      {"\xE2\x84\xAA", "k", "k"},                // the Kelvin sign
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83",
       "\xCF\x83\xCE\xB1\xCF\x83"},                                  // ΣΑΣ: no final ς
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "\xF0\x90\x90\xA8"},  // outside the BMP
      {"MiXeD.EXE", "mixed.exe", "mixed.exe"},
      {"A\xFF", "a" + kFffd, "a" + kFffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lower_case(c.text), c.lower) << c.text;
    EXPECT_EQ(fold_case(c.text), c.folded) << c.text;
  }
  EXPECT_TRUE(equals_ignoring_case("C:\\\xC3\x84RGER\\\xC3\x96L.EXE", "c:\\\xC3\xA4rger\\\xC3\xB6l.exe"));
  EXPECT_FALSE(equals_ignoring_case("STRASSE",
                                    "stra\xC3\x9F"
                                    "e"));
  EXPECT_FALSE(equals_ignoring_case("\xC4\xB0", "i"));
}

TEST(UnicodeCase, TheFirstLetterTakesItsFullUpperCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"tunes", "Tunes"},
      {"\xC3\x9F"
       "ound",
       "SSound"},                                  // ß
      {"\xEF\xAC\x81lms", "FIlms"},                // ﬁ
      {"\xC5\x89", "\xCA\xBCN"},                   // ŉ -> ʼN
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"},  // é: the rest stays
      {"\xF0\x90\x90\xA8x", "\xF0\x90\x90\x80x"},  // outside the BMP
      {"1st", "1st"},
      {"", ""},
  };
  for (const auto& [text, upper] : cases) EXPECT_EQ(upper_first(text), upper) << text;
}

TEST(UnicodeClasses, LettersDigitsSpaceAndUpperCase) {
  struct Case {
    char32_t c;
    bool alphabetic, alphanumeric, space, upper;
  };
  const Case cases[] = {
      {U'a', true, true, false, false},     {U'Q', true, true, false, true},
      {U'7', false, true, false, false},    {U'_', false, false, false, false},
      {0x00E9, true, true, false, false},    // é
      {0x00C9, true, true, false, true},     // É
      {0x65E5, true, true, false, false},    // 日
      {0x0663, false, true, false, false},   // Arabic-Indic three
      {0x00B7, false, false, false, false},  // middle dot
      {0x3000, false, false, true, false},   // ideographic space
      {0x0085, false, false, true, false},   // next line
      {0x200B, false, false, false, false},  // zero-width space is no white space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_alphabetic(c.c), c.alphabetic) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_alphanumeric(c.c), c.alphanumeric) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_white_space(c.c), c.space) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_upper_case(c.c), c.upper) << std::hex << static_cast<unsigned>(c.c);
  }
  EXPECT_EQ(upper_case(char32_t{0x00E9}), char32_t{0x00C9});
  EXPECT_EQ(lower_case(char32_t{0x0130}), U'i');
}

TEST(Trim, WhiteSpaceOfAnyKindAtEitherEnd) {
  struct Case {
    std::string text, trimmed;
  };
  const Case cases[] = {
      {"\xE3\x80\x80 Ada\xC2\xA0\n", "Ada"},  // ideographic space, blank, no-break space
      {" Ada  Lovelace ", "Ada  Lovelace"},
      {" \t ", ""},
      {"", ""},
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space stays
      {" \xFF ", "\xFF"},                  // invalid bytes are kept, not trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(std::string_view(c.text)), c.trimmed) << c.text;
  EXPECT_EQ(trim_white_space(std::u32string_view(U"\x2003x y\x2029")), U"x y");
}

}  // namespace
}  // namespace velmoth
