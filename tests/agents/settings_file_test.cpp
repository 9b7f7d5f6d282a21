// The settings-file layer on real files: what it reads, what it refuses, and the bytes it writes.
#include "agents/settings_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/env.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

class SettingsFileTest : public test::StandinTest {
 protected:
  std::string put(const std::string& text) {
    test::write_host(machine.host("settings.json"), text);
    return machine.win("settings.json");
  }
  std::string bytes() { return test::read_host(machine.host("settings.json")); }
};

// A file in the writer's own style comes back byte for byte, whatever its indent unit, line
// ends, final line feed and byte-order mark; numbers that a double holds come back from their
// value, the others with their own text.
TEST_F(SettingsFileTest, WritesBackInTheFilesOwnLayout) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: the same bytes
  };
  const Case cases[] = {
      {"{\r\n\t\"a\": [\r\n\t\t1,\r\n\t\t{}\r\n\t],\r\n\t\"b\": \"\xc3\xa9\\\"\"\r\n}", nullptr},
      {"{\n    \"a\": {\n        \"b\": []\n    }\n}\n", nullptr},
      {"\xEF\xBB\xBF{\n  \"x\": true\n}\n", "{\n  \"x\": true\n}\n"},
      {"{\"a\":1,\"b\":[null]}", "{\n  \"a\": 1,\n  \"b\": [\n    null\n  ]\n}"},
      {"{\n  \"big\": 123456789012345678901234,\n  \"neg\": -123456789012345678901234\n}", nullptr},
      {"{\n  \"long\": 0.10000000000000000000001,\n  \"u\": 18446744073709551615\n}", nullptr},
      {"{\n  \"a\": 1.50,\n  \"b\": 1e3,\n  \"c\": -0.25E1\n}",
       "{\n  \"a\": 1.5,\n  \"b\": 1000.0,\n  \"c\": -2.5\n}"},
  };
  for (const auto& c : cases) {
    const std::string path = put(c.text);
    auto file = read_claude_settings(path);
    ASSERT_TRUE(file.has_value()) << c.text << ": " << file.error();
    ASSERT_TRUE(write_claude_settings(path, *file).has_value()) << c.text;
    EXPECT_EQ(bytes(), c.written ? c.written : c.text);
  }
}

TEST_F(SettingsFileTest, RefusesWhatIsNotStrictJson) {
  const std::string kNotPlain =
      "Claude Code's settings.json is not plain JSON (a comment or a typo?), so Larkspan left it alone. Fix "
      "it, "
      "then try again.";
  for (const char* text : {"{\n  // mine\n  \"a\": 1\n}", "{\"a\": 1,}", "{\"a\": 1, \"a\": 2}", "", "{} {}",
                           "{\"a\": 1e400}"}) {
    auto file = read_claude_settings(put(text));
    ASSERT_FALSE(file.has_value()) << text;
    EXPECT_EQ(file.error(), kNotPlain) << text;
    EXPECT_EQ(for_codex(file.error()).substr(0, 33), "Codex's hooks.json is not plain J");
  }
}

TEST_F(SettingsFileTest, MissingFileReadsAsAnEmptyObjectAndOtherFailuresAreNamed) {
  auto missing = read_claude_settings(machine.win("none.json"));
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->value, Json::object());
  EXPECT_FALSE(missing->exists);
  EXPECT_EQ(missing->indent, "  ");

  std::filesystem::create_directories(machine.host("folder.json"));
  test::write_host(machine.host("latin1.json"), "{\"a\": \"caf\xe9\"}");
  for (const char* name : {"folder.json", "latin1.json"}) {
    auto failed = read_claude_settings(machine.win(name));
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with("Could not read Claude Code's settings.json: ")) << failed.error();
  }
}

TEST_F(SettingsFileTest, AtomicWriteGoesThroughAPidNamedTemporaryAndCleansUpAfterAFailedMove) {
  const std::string target = machine.win("sub/dir/claude-usage.json");
  ASSERT_TRUE(write_file_atomic(target, "{}").has_value());  // the folders are made
  EXPECT_EQ(test::read_host(machine.host("sub/dir/claude-usage.json")), "{}");

  std::filesystem::create_directories(machine.host("sub/taken.json/inside"));  // a folder: the move fails
  auto failed = write_file_atomic(machine.win("sub/taken.json"), "{}");
  EXPECT_FALSE(failed.has_value());
  for (const auto& entry : std::filesystem::directory_iterator(machine.host("sub")))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// A settings file that is a link (into a dotfiles folder) stays one: the new bytes replace the
// file it leads to when that is a regular file in the user's folder; any other target is
// refused and nothing is written anywhere.
TEST_F(SettingsFileTest, ALinkStaysALinkAndOnlyAFileInTheUserFolderIsWrittenThroughIt) {
  namespace fs = std::filesystem;
  platform::set_env("USERPROFILE", machine.win("home"));
  const std::string before = "{\n  \"a\": 1\n}\n";
  for (const char* file : {"home/dotfiles/claude.json", "outside/claude.json"})
    test::write_host(machine.host(file), before);
  fs::create_directories(machine.host("home/.claude"));
  fs::create_directories(machine.host("home/dotfiles/folder.json"));
  ASSERT_EQ(::mkfifo(machine.host("home/dotfiles/pipe.json").c_str(), 0600), 0);
  struct Case {
    const char* target;
    const char* refusal;  // nullptr: written through the link
  };
  const Case cases[] = {
      {"home/dotfiles/claude.json", nullptr},
      {"outside/claude.json", "its link leads outside the user's folder: "},
      {"home/dotfiles/folder.json", "its link does not lead to a file: "},
      {"home/dotfiles/pipe.json", "its link does not lead to a file: "},
      {"home/dotfiles/missing.json", "its link does not lead to a file: "},
  };
  const std::string link = machine.host("home/.claude/settings.json");
  for (const auto& c : cases) {
    const std::string target = machine.host(c.target);
    if (fs::is_regular_file(target)) test::write_host(target, before);
    fs::remove(link);
    fs::create_symlink(target, link);
    auto file = parse_settings_file(before).value();
    file.value["b"] = 2;

    const auto written = write_claude_settings(machine.win("home/.claude/settings.json"), file);
    EXPECT_TRUE(fs::is_symlink(link)) << c.target;
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(link, ec), target);
    if (!c.refusal) {
      EXPECT_TRUE(written.has_value()) << c.target << ": " << written.error();
      EXPECT_EQ(test::read_host(target), "{\n  \"a\": 1,\n  \"b\": 2\n}\n");
    } else {
      ASSERT_FALSE(written.has_value()) << c.target;
      EXPECT_TRUE(written.error().starts_with(std::string("Could not write Claude Code's settings.json: ") +
                                              c.refusal))
          << written.error();
      if (fs::is_regular_file(target)) {
        EXPECT_EQ(test::read_host(target), before);
      }
      EXPECT_FALSE(fs::exists(machine.host("home/dotfiles/missing.json")));
    }
    for (const char* folder : {"home/.claude", "home/dotfiles", "outside"})
      for (const auto& entry : fs::directory_iterator(machine.host(folder)))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

}  // namespace
}  // namespace velmoth
