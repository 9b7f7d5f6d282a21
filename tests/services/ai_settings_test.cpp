/*
 * Checks the two AI switches through their direct functions and through the ai_settings and
 * set_ai_settings commands, with ai.json in the test's data folder as the shared state. A case
 * writes raw bytes there, asks both ways, then compares the answers and what is left on disk. The
 * plain read leaves a damaged file alone, while the loader moves it to ai.json.bad. Setting a
 * switch rewrites the file, and for Claude it also raises a wake for the usage thread.
 */
#include "services/ai_settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/ai_commands.hpp"
#include "support/command_fixture.hpp"

namespace velmoth {
namespace {

class AiSettingsTest : public test::CommandTest {
 protected:
  AiSettingsTest() {
    change_handlers([](CommandHandlers& h) { install_ai_commands(h); });
  }
  // Binary mode keeps the bytes as given, so the cases with \r\n or a form feed reach the reader
  // unchanged. The folder is made first because opening an ofstream creates no directories.
  void put(const std::string& text) {
    std::filesystem::create_directories(data(""));
    std::ofstream(data("ai.json"), std::ios::binary) << text;
  }
  std::string file(const std::string& name) {
    std::ifstream in(data(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string log() { return file("velmoth.log"); }
};

TEST_F(AiSettingsTest, AFreshDataFolderAnswersBothOff) {
  EXPECT_EQ(dump_json(test::json_of(call("ai_settings"))), R"({"claude":false,"codex":false})");
  EXPECT_EQ(load_ai_settings(), (AiSettings{false, false}));
}

TEST_F(AiSettingsTest, ReadsWhatTheFileHolds) {
  // An object is read by name and unknown members are skipped; an array is read by position,
  // Claude first and Codex second. Whatever is absent is off, so [true] gives {true, false}.
  const struct {
    const char* text;
    AiSettings want;
  } cases[] = {
      {R"({"claude":true})", {true, false}},
      {R"({"codex":true,"other":[1,{"x":2}],"claude":false})", {false, true}},
      {"[true,false]", {true, false}},
      {"[false,true]", {false, true}},
      {"[true]", {true, false}},
      {"[]", {false, false}},
      {" \t\r\n{\"claude\":true}\n", {true, false}},
  };
  for (const auto& c : cases) {
    put(c.text);
    EXPECT_EQ(read_ai_settings_file(), c.want) << c.text;
    EXPECT_EQ(load_ai_settings(), c.want) << c.text;
    EXPECT_EQ(test::json_of(call("ai_settings")), Json({{"claude", c.want.claude}, {"codex", c.want.codex}}));
  }
}

TEST_F(AiSettingsTest, ADamagedFileIsSetAsideByTheLoaderAndLeftByThePlainRead) {
  // Each text breaks one rule: a repeated key, a third array element, a value that is no boolean,
  // a bare top-level value, a form feed after the object (not JSON whitespace), or a cut-off
  // object.
  const char* damaged[] = {R"({"claude":true,"claude":true})",
                           "[true,true,true]",
                           R"({"claude":"yes"})",
                           "[1]",
                           "true",
                           "{\"claude\":true}\x0c",
                           "{"};
  for (const char* text : damaged) {
    put(text);
    // The plain read has to go first, since the loader moves the file away and a later read would
    // find nothing.
    EXPECT_EQ(read_ai_settings_file(), (AiSettings{})) << text;
    EXPECT_TRUE(std::filesystem::exists(data("ai.json"))) << text;
    EXPECT_EQ(load_ai_settings(), (AiSettings{})) << text;
    EXPECT_FALSE(std::filesystem::exists(data("ai.json"))) << text;
    EXPECT_EQ(file("ai.json.bad"), text);
  }
  EXPECT_NE(log().find("ai.json: damaged or unreadable, copy kept as .bad, started fresh"),
            std::string::npos);
}

TEST_F(AiSettingsTest, AByteOrderMarkReadsTheSameThroughBothReadersAndTheFileStays) {
  // Two marks in a row are skipped, not just one.
  put("\xEF\xBB\xBF\xEF\xBB\xBF{\"claude\":true,\"codex\":true}");
  EXPECT_EQ(test::json_of(call("ai_settings")), Json({{"claude", true}, {"codex", true}}));
  EXPECT_EQ(load_ai_settings(), (AiSettings{true, true}));
  EXPECT_TRUE(std::filesystem::exists(data("ai.json")));
  EXPECT_FALSE(std::filesystem::exists(data("ai.json.bad")));
}

TEST_F(AiSettingsTest, SetWritesThePrettyFormAndKeepsTheOtherSwitch) {
  EXPECT_EQ(test::json_of(call("set_ai_settings", {{"key", "codex"}, {"on", true}})), Json(nullptr));
  EXPECT_EQ(file("ai.json"), "{\n  \"claude\": false,\n  \"codex\": true\n}");
  // The next write turns the array form into the object form, and Claude's true, known only by its
  // position, has to survive that.
  put("[true]");
  EXPECT_EQ(test::json_of(call("set_ai_settings", {{"key", "codex"}, {"on", true}})), Json(nullptr));
  EXPECT_EQ(file("ai.json"), "{\n  \"claude\": true,\n  \"codex\": true\n}");
  EXPECT_EQ(test::json_of(call("set_ai_settings", {{"key", "claude"}, {"on", false}})), Json(nullptr));
  EXPECT_EQ(file("ai.json"), "{\n  \"claude\": false,\n  \"codex\": true\n}");
}

TEST_F(AiSettingsTest, AnUnknownKeyIsRefusedAndNothingIsWritten) {
  for (const char* key : {"Claude", "github", ""}) {
    EXPECT_EQ(test::error_of(call("set_ai_settings", {{"key", key}, {"on", true}})), "Unknown AI setting");
    EXPECT_FALSE(std::filesystem::exists(data("ai.json")));
  }
  EXPECT_NE(test::error_of(call("set_ai_settings", {{"key", "codex"}})), "<not an error>");
}

// A wake left from before is taken first; otherwise the check after the Codex call could see it
// and fail.
TEST_F(AiSettingsTest, TheClaudeSwitchWakesTheUsageThreadAndCodexDoesNot) {
  (void)claude_usage_wake().take_refresh();
  call("set_ai_settings", {{"key", "codex"}, {"on", true}});
  EXPECT_FALSE(claude_usage_wake().take_refresh());
  call("set_ai_settings", {{"key", "claude"}, {"on", true}});
  EXPECT_TRUE(claude_usage_wake().take_refresh());
  claude_usage_wake().park();  // the wake was kept for the next wait: this returns at once
}

// Setting one switch rewrites both, so without a lock two of these 40 threads could interleave and
// write back a stale false.
TEST_F(AiSettingsTest, WritersUnderTheLockNeverUndoEachOther) {
  std::vector<std::thread> writers;
  for (int round = 0; round < 20; ++round) {
    writers.emplace_back([] { (void)set_ai_setting("claude", true); });
    writers.emplace_back([] { (void)set_ai_setting("codex", true); });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(load_ai_settings(), (AiSettings{true, true}));
}

TEST_F(AiSettingsTest, HomeJsonSkipsByteOrderMarksAndAnswersErrors) {
  std::filesystem::create_directories(machine.host("home/.gemini"));
  // The variable has to be set before init_environment runs, so that the home lookup lands in the
  // test's own folder.
  platform::set_env("USERPROFILE", machine.host("home"));
  platform::init_environment();
  std::ofstream(machine.host("home/.gemini/a.json"), std::ios::binary) << "\xEF\xBB\xBF{\"k\":1}";
  std::ofstream(machine.host("home/.gemini/b.json"), std::ios::binary) << "{nope";
  EXPECT_EQ(read_home_json(".gemini\\a.json").value(), Json({{"k", 1}}));
  EXPECT_FALSE(read_home_json(".gemini\\b.json").has_value());
  EXPECT_FALSE(read_home_json(".gemini\\missing.json").has_value());
}

}  // namespace
}  // namespace velmoth
