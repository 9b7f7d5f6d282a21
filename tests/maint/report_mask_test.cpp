// The masking of report lines: what each rule leaves of a line a user's log could hold.
#include "maint/report_mask.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"

namespace velmoth {
namespace {

// The last part supplies the user's names: "Ann" and "Marie" are masked wherever they occur, while
// the two-letter "Lo" is left alone.
constexpr std::string_view kProfile = "C:\\Users\\Ann Marie Lo";

TEST(ReportMask, Lines) {
  struct Case {
    const char* line;
    const char* masked;
  };
  // A path or title may contain blanks, so the rest of the line goes with it: "x.exe now" loses
  // "now". An api_key= value ends at the next blank. Long words count as keys only with digits
  // among them: the 26 mixed characters are hidden, the 28 plain letters stay. Names match inside
  // words, so "annex" becomes "<user>ex".
  const Case cases[] = {
      {"1 open (https://example.com/a?b=c) done", "1 open <url> done"},
      {"1 feed=https://cal.example/x.ics ok", "1 <url> ok"},
      {"1 from <ann@example.com> sent", "1 from <email> sent"},
      {"1 from @handle.x sent", "1 from @handle.x sent"},
      {"1 saved api_key=123 for later", "1 saved api_key=<hidden> for later"},
      {"1 event title=Weekly sync with Bob", "1 event title=<hidden>"},
      {"1 login password: hunter2 again", "1 login password: <hidden>"},
      {"1 sent Bearer abc.def more words", "1 sent bearer <key>"},
      {"1 token a1b2c3d4e5f6g7h8i9j0k1l2m3 kept", "1 token <key> kept"},
      {"1 word abcdefghijklmnopqrstuvwxyzab kept", "1 word abcdefghijklmnopqrstuvwxyzab kept"},
      {"1 key sk-abcdefgh12 and ghp_0123456789", "1 key <key> and <key>"},
      {"1 ran C:\\Program Files\\App\\x.exe now", "1 ran <path>"},
      {"1 share \\\\server\\files here", "1 share <path>"},
      {"1 in c:\\users\\ann marie lo\\Desktop\\a.txt", "1 in <path>"},
      {"1 in C:/USERS/ann marie lo/x", "1 in <path>"},
      {"1 window \"Budget 2026.xlsx - Excel\" closed", "1 window \"<text>\" closed"},
      {"1 window \"unbalanced title and more", "1 window \"<text>"},
      {"1 code `rm -rf` done", "1 code `<text>` done"},
      {"1 it's 'single' quotes", "1 it's 'single' quotes"},
      {"1 shelf drop: secret plans.docx not opened in time", "1 shelf drop: <file> not opened in time"},
      {"1 bar WAKES 12 who.tray=3 who.feed=2  end", "1 bar WAKES 12  end"},
      {"1 greeting for marie and Lo and ANN", "1 greeting for <user> and Lo and <user>"},
      {"1 annex of annie", "1 <user>ex of <user>ie"},
      {"1  two  blanks ", "1  two  blanks "},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_log_line(c.line, kProfile), c.masked) << c.line;
}

TEST(ReportMask, CutTo300CharactersAfterMasking) {
  // 1000 characters without a digit, so no rule hides them and only the cut shows.
  const std::string long_line = "1 " + std::string(998, 'a');
  EXPECT_EQ(mask_log_line(long_line, ""), long_line.substr(0, 300));
  std::string accents = "1 ";
  for (int i = 0; i < 400; ++i) accents += "\xc3\xa9";
  std::string kept = "1 ";
  // Each letter takes two bytes, so 2 + 298 characters are 598 bytes: the cut counts characters
  // and never splits one.
  for (int i = 0; i < 298; ++i) kept += "\xc3\xa9";
  EXPECT_EQ(mask_log_line(accents, ""), kept);
}

TEST(ReportMask, KeysAndPercents) {
  EXPECT_EQ(trim_token("(<https://x>)"), "https://x");
  EXPECT_EQ(key_class("Subject"), KeyClass::text);
  EXPECT_EQ(key_class("X-Api-Token"), KeyClass::secret);
  // The whole key has to match: "titles" is not "title", though case is ignored.
  EXPECT_EQ(key_class("titles"), KeyClass::ordinary);
  // Encoding goes byte by byte, so one two-byte letter becomes %C3%A4.
  EXPECT_EQ(percent_encode("a b&c=\xc3\xa4"), "a%20b%26c%3D%C3%A4");
  EXPECT_EQ(percent_encode("Az09-_.~"), "Az09-_.~");
}

}  // namespace
}  // namespace velmoth
