// The always-allow rules as the start reads them from approve-always.json, and the text test
// their subjects pass.
#include "signal/signal_state.hpp"

#include <gtest/gtest.h>

#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(CleanText, ControlAndInvisibleCharactersAndLength) {
  struct Case {
    std::string text;
    bool clean;
  };
  // Tab and LF pass but CR does not. The é rows show that the limit counts characters and not
  // bytes: 1000 of them take 2000 bytes and pass, 1001 fail. The row with an embedded zero gives
  // its length, as the literal would otherwise end at the zero.
  const Case cases[] = {
      {"git status", true},
      {"", true},
      {"a\tb\nc", true},
      {"a\rb", false},
      {std::string("a\0b", 3), false},
      {"a\x7f", false},
      {"a\xC2\x85", false},              // U+0085, a C1 control
      {"a\xC2\xA0", true},               // no-break space: visible enough
      {"a\xC2\xAD", false},              // soft hyphen
      {"a\xE2\x80\x8B", false},          // zero-width space
      {"a\xE2\x80\xAE", false},          // right-to-left override
      {"a\xEF\xBB\xBF", false},          // byte-order mark
      {"a\xEF\xB8\x8F", false},          // variation selector 16
      {"a\xF3\xA0\x80\x81", false},      // tag character U+E0001
      {"a\xE3\x85\xA4", false},          // Hangul filler
      {repeat("\xC3\xA9", 1000), true},  // 1,000 characters of two bytes each
      {repeat("\xC3\xA9", 1001), false},
      {"a\xFF", false},  // not UTF-8
  };
  // PrintToString escapes the text, since many rows differ only by characters that would not show
  // in the output.
  for (const auto& c : cases) EXPECT_EQ(is_clean_text(c.text), c.clean) << testing::PrintToString(c.text);
}

TEST(AlwaysRulesText, WholeListOrNothing) {
  // Field order is agent, cwd, tool, subject, the same order the array form of a record uses.
  const std::vector<AlwaysRule> one{{"", "C:\\w", "Bash", "ls"}};
  struct Case {
    const char* text;
    std::vector<AlwaysRule> rules;
  };
  // A record is either an object with the four names or an array of exactly four strings. Refused
  // text and a valid "[]" both give an empty list, so the result does not tell them apart. The row
  // ending in "x" has a good first record that is lost with the bad second one.
  const Case cases[] = {
      {R"([{"agent":"","cwd":"C:\\w","tool":"Bash","subject":"ls"}])", one},
      {R"([{"subject":"ls","x":1,"tool":"Bash","cwd":"C:\\w","agent":""}])",
       one},  // any order, extras skipped
      {R"([["","C:\\w","Bash","ls"]])", one},
      {"\xEF\xBB\xBF\xEF\xBB\xBF[[\"\",\"C:\\\\w\",\"Bash\",\"ls\"]]", one},  // leading marks cut
      {"[]", {}},
      {R"([{"agent":"","cwd":"C:\\w","tool":"Bash"}])", {}},                            // missing member
      {R"([{"agent":"","agent":"","cwd":"C:\\w","tool":"Bash","subject":"ls"}])", {}},  // repeated
      {R"([{"agent":null,"cwd":"C:\\w","tool":"Bash","subject":"ls"}])", {}},
      {R"([["","C:\\w","Bash"]])", {}},
      {R"([["","C:\\w","Bash","ls","x"]])", {}},
      {R"([["","C:\\w","Bash",1]])", {}},
      {R"([["","C:\\w","Bash","ls"],"x"])", {}},
      {R"({"agent":"","cwd":"C:\\w","tool":"Bash","subject":"ls"})", {}},
      {R"([["","C:\\w","Bash","ls"]] x)", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_always_rules(c.text), c.rules) << c.text;
}

class AlwaysRulesFile : public test::StandinTest {
 protected:
  std::vector<AlwaysRule> load(const Json& records) {
    test::write_host(machine.velmoth("approve-always.json"), dump_json(records));
    return load_always_rules(always_rules_path());
  }
  // Builds the array form, with the agent left empty.
  static Json rule(std::string cwd, std::string tool, std::string subject) {
    return Json::array({"", std::move(cwd), std::move(tool), std::move(subject)});
  }
};

TEST_F(AlwaysRulesFile, KeepsEveryWellFormedRuleInFileOrderAlsoOnesNoAskCanMeet) {
  const std::string cwd400 = repeat("\xC3\xA9", 400);
  // Each record is well formed, four strings, but some hold odd values: a 400-character cwd of 800
  // bytes, an empty cwd, and a subject ending in CR, which is_clean_text would refuse. None may be
  // dropped at this stage.
  auto kept = load(Json::array({
      rule("C:\\a", "Bash", "one"),
      rule("C:\\a", "Read", "two"),
      rule(cwd400, "Bash", "three"),
      rule("C:\\a", "Bash", "four\r"),
      rule("", "PowerShell", "five"),
  }));
  // The subjects are all different, so comparing them alone proves both that no rule is missing
  // and that the order is kept.
  std::vector<std::string> subjects;
  subjects.reserve(kept.size());
  for (const auto& r : kept) subjects.push_back(r.subject);
  EXPECT_EQ(subjects, (std::vector<std::string>{"one", "two", "three", "four\r", "five"}));
}

TEST_F(AlwaysRulesFile, OneRecordLackingItsSubjectEmptiesTheList) {
  // The first record is complete and would load by itself; it is there to show that the second
  // takes it down too.
  Json records = Json::array({Json{{"agent", ""}, {"cwd", "C:\\a"}, {"tool", "Bash"}, {"subject", "ls"}},
                              Json{{"agent", ""}, {"cwd", "C:\\a"}, {"tool", "Bash"}}});
  EXPECT_TRUE(load(records).empty());
}

TEST_F(AlwaysRulesFile, MissingOrUnreadableFileGivesNoRules) {
  // Has to run before the write below, while the file does not exist yet.
  EXPECT_TRUE(load_always_rules(always_rules_path()).empty());
  // Written as raw bytes and not through load, so that the lone 0xFF reaches the file without
  // passing a JSON writer.
  test::write_host(machine.velmoth("approve-always.json"), "[[\"\",\"C:\\\\a\",\"Bash\",\"\xFF\"]]");
  EXPECT_TRUE(load_always_rules(always_rules_path()).empty());  // not UTF-8
}

}  // namespace
}  // namespace velmoth
