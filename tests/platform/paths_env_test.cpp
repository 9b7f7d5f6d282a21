// Windows-form paths and the Windows view of the environment.
#include <gtest/gtest.h>

#include "../support/standin_fixture.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "platform/standin/machine.hpp"

namespace velmoth::platform {
namespace {

class PathsTest : public velmoth::test::StandinTest {};

TEST_F(PathsTest, MapsWindowsPathsToHostPathsAndBack) {
  const std::string m = machine_folder();
  struct Case {
    std::string win, host, back;  // back: the Windows form the host path returns to
  };
  const Case cases[] = {
      {"C:\\Users\\me\\x.json", "/Users/me/x.json", "C:\\Users\\me\\x.json"},
      {"c:/tmp/a b/c.txt", "/tmp/a b/c.txt", "C:\\tmp\\a b\\c.txt"},
      {"C:\\", "/", "C:\\"},
      {"\\usr\\bin", "/usr/bin", "C:\\usr\\bin"},
      {"\\\\?\\C:\\very\\long", "/very/long", "C:\\very\\long"},
      {"D:\\games\\x", m + "/drives/d/games/x", "D:\\games\\x"},
      {"d:", m + "/drives/d", "D:\\"},
      {"\\\\wsl.localhost\\Debian\\home\\u", m + "/unc/wsl.localhost/Debian/home/u",
       "\\\\wsl.localhost\\Debian\\home\\u"},
      {"\\\\?\\UNC\\srv\\share\\f", m + "/unc/srv/share/f", "\\\\srv\\share\\f"},
      {".\\VelMoth\\config.json", "./VelMoth/config.json", ".\\VelMoth\\config.json"},
      {"rel\\x", "rel/x", "rel\\x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.win);
    EXPECT_EQ(to_host_path(c.win), c.host);
    // Host paths inside the machine folder must be recognised before the general C: rule, or
    // D:\games\x would come back as a path on C:.
    EXPECT_EQ(to_windows_path(c.host), c.back);
  }
}

TEST(Paths, JoinParentAndFileName) {
  EXPECT_EQ(join_path("C:\\a", "b.json"), "C:\\a\\b.json");
  EXPECT_EQ(join_path("C:\\a\\", "b.json"), "C:\\a\\b.json");
  EXPECT_EQ(join_path(".", "VelMoth"), ".\\VelMoth");
  EXPECT_EQ(join_path("", "VelMoth"), "VelMoth");
  // A second path with its own drive replaces the first.
  EXPECT_EQ(join_path("C:\\a", "D:\\b"), "D:\\b");

  struct Case {
    const char* path;
    const char* parent;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\a\\b.json", "C:\\a", "b.json"},
      {"C:\\a\\", "C:\\", "a"},
      {"C:\\a", "C:\\", "a"},
      {"C:\\", "", ""},
      {"b.json", "", "b.json"},
      {"x\\b.json", "x", "b.json"},
      {"\\\\srv\\share\\f.txt", "\\\\srv\\share\\", "f.txt"},
      {"\\\\srv\\share\\", "", ""},
      {"C:\\a\\..", "C:\\a", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parent_path(c.path), c.parent);
    EXPECT_EQ(file_name(c.path), c.name);
  }
}

TEST(Paths, SamePathComparesComponents) {
  // The drive letter's case, the kind of slash and doubled separators do not count; line by line
  // below, neither do . components or a trailing separator, but the case of a component does.
  EXPECT_TRUE(same_path("C:\\a\\b.json", "c:/a//b.json"));
  EXPECT_TRUE(same_path("C:\\a\\.\\b.json", "C:\\a\\b.json\\"));
  EXPECT_TRUE(same_path("\\\\srv\\share", "\\\\srv\\share\\"));
  EXPECT_FALSE(same_path("C:\\a\\B.json", "C:\\a\\b.json"));
  EXPECT_FALSE(same_path("C:\\a\\b.json", "D:\\a\\b.json"));
  // A relative path is not completed from a current folder, so it differs from the absolute one.
  EXPECT_FALSE(same_path("C:\\a\\b.json", "a\\b.json"));
  EXPECT_FALSE(same_path("C:\\a\\b", "C:\\a\\b\\c"));
}

class EnvTest : public velmoth::test::StandinTest {
 protected:
  void SetUp() override {
    // An unset variable is saved as nullopt, so that TearDown can unset it again and not leave it
    // set to an empty text.
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR", "USER"})
      saved_.emplace_back(v, get_env(v));
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) value ? set_env(name, *value) : unset_env(name);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(EnvTest, FillsWindowsVariablesFromTheHostOnes) {
  const char* vars[] = {"USERPROFILE", "APPDATA",      "LOCALAPPDATA", "TEMP",
                        "USERNAME",    "ProgramFiles", "SystemRoot",   "ComSpec"};
  // init_environment keeps values that are already set, so these have to go first for the derived
  // ones to show.
  for (const char* v : vars) unset_env(v);
  set_env("HOME", "/home/lark");
  set_env("XDG_CONFIG_HOME", "/cfg");
  // One XDG variable is set and the other is not, which covers both sources: APPDATA takes /cfg,
  // and LOCALAPPDATA falls back to .local/share under HOME.
  unset_env("XDG_DATA_HOME");
  set_env("TMPDIR", "/var/tmp");
  set_env("USER", "lark");
  init_environment();
  const std::string m = to_windows_path(machine_folder());
  EXPECT_EQ(get_env("USERPROFILE"), "C:\\home\\lark");
  EXPECT_EQ(get_env("APPDATA"), "C:\\cfg");
  EXPECT_EQ(get_env("LOCALAPPDATA"), "C:\\home\\lark\\.local\\share");
  EXPECT_EQ(get_env("TEMP"), "C:\\var\\tmp");
  EXPECT_EQ(get_env("USERNAME"), "lark");
  EXPECT_EQ(get_env("ProgramFiles"), m + "\\Program Files");
  EXPECT_EQ(get_env("SystemRoot"), m + "\\Windows");
  EXPECT_EQ(get_env("ComSpec"), m + "\\Windows\\System32\\cmd.exe");
}

TEST_F(EnvTest, KeepsSetValuesButTurnsHostPathsIntoWindowsForm) {
  set_env("APPDATA", "/tmp/test-appdata");
  set_env("USERPROFILE", "C:\\Users\\someone");
  // USERNAME is not a path variable, so its leading slash must not cause a conversion.
  set_env("USERNAME", "/not/a/path/but/a/name");
  init_environment();
  EXPECT_EQ(get_env("APPDATA"), "C:\\tmp\\test-appdata");
  EXPECT_EQ(get_env("USERPROFILE"), "C:\\Users\\someone");
  EXPECT_EQ(get_env("USERNAME"), "/not/a/path/but/a/name");
  init_environment();  // a second run changes nothing
  EXPECT_EQ(get_env("APPDATA"), "C:\\tmp\\test-appdata");
}

TEST_F(EnvTest, TheMachineFolderFollowsLarkspanStandin) {
  const std::string folder = machine.host("other-machine");
  set_env("LARKSPAN_STANDIN", folder);
  // The variable changed after the fixture was set up, so machine_folder has to follow its present
  // value and not one remembered from earlier.
  EXPECT_EQ(machine_folder(), folder);
  EXPECT_TRUE(std::filesystem::is_directory(folder));  // created on first use
  EXPECT_TRUE(run_folder().starts_with(folder + "/run/"));
}

}  // namespace
}  // namespace velmoth::platform
