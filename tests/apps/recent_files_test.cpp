// The recent documents of the Recent folder's shortcuts, and how a path becomes a recent item.
#include "apps/recent_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "apps/jump_lists.hpp"
#include "apps_fixture.hpp"

namespace velmoth {
namespace {

using test::json_of;

// These tests build shortcuts in the Recent folder of the fixture's own machine, give them set
// ages, and read the answer back, mostly through the recent_files command. Since the answer is
// ordered by the shortcuts' write times, an age is given outright instead of relying on how fast
// the files were made. The path rules are tested apart from that, by calling make_item directly.
class RecentFilesTest : public test::AppsTest {
 protected:
  std::string docs(const std::string& name = "") const {
    return machine.win("Documents") + (name.empty() ? "" : "\\" + name);
  }
  // A shortcut in the Recent folder to `target`, written `age` seconds ago.
  void recent_link(const std::string& name, const std::string& target, int age) {
    // The age is set after the shortcut is written, because writing the file gives it a fresh
    // time.
    const std::string path = make_link(recent_folder() + "\\" + name, {target, "", "", ""});
    set_age(path, age);
  }
  static void set_age(const std::string& path, int age) {
    // The age counts back from now, so a larger number means an older shortcut.
    std::filesystem::last_write_time(
        platform::to_host_path(path),
        std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age));
  }
  std::vector<std::string> listed_paths(std::uint64_t limit = 30) {
    std::vector<std::string> out;
    for (const auto& item : json_of(call("recent_files", {{"limit", limit}}))) out.push_back(item["path"]);
    return out;
  }
};

TEST_F(RecentFilesTest, MakeItemKeepsWhatStillExistsOnFixedDrivesAndEverythingElse) {
  make_file(docs("notes.txt"), "x");
  std::filesystem::create_directories(platform::to_host_path(docs("Project")));
  struct Case {
    std::string path;
    bool folders;
    std::optional<RecentItem> expected;
  };
  // A folder comes back only when folders are allowed, as the two Project cases show. The third
  // field is just the last name of the parent path: \\server\share\plan\doc.txt gives "plan". A
  // drive root and an empty path give no item even with folders allowed.
  const Case cases[] = {
      {docs("notes.txt"), false, RecentItem{"notes.txt", docs("notes.txt"), "Documents", false, false}},
      {docs("Project"), true, RecentItem{"Project", docs("Project"), "Documents", true, false}},
      {docs("Project"), false, std::nullopt},
      {docs("deleted.txt"), true, std::nullopt},
      // A drive that is not there (a removed stick) and a network share are not probed.
      {"E:\\stick\\slides.pptx", false,
       RecentItem{"slides.pptx", "E:\\stick\\slides.pptx", "stick", false, false}},
      {"\\\\server\\share\\plan\\doc.txt", false,
       RecentItem{"doc.txt", "\\\\server\\share\\plan\\doc.txt", "plan", false, false}},
      {"C:\\", true, std::nullopt},
      {"", true, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(make_item(c.path, c.folders), c.expected) << c.path;
  // The text is compared instead of the parsed value, so the order of the members counts too.
  EXPECT_EQ(recent_item_json(*make_item(docs("notes.txt"), false)).dump(),
            R"({"name":"notes.txt","path":)" + Json(docs("notes.txt")).dump() +
                R"(,"dir":"Documents","isDir":false,"winPin":false})");
}

TEST_F(RecentFilesTest, NewestShortcutsFirstOnePerPathWithoutFolders) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) make_file(docs(name), "x");
  std::filesystem::create_directories(platform::to_host_path(docs("Folder")));
  // By age the order is gone, Folder, b, B again, share, c, a. The missing file, the folder and
  // the second spelling of b.txt drop out, which leaves b, share, c, a. The upper-case .LNK still
  // counts as a shortcut.
  recent_link("a.txt.lnk", docs("a.txt"), 50);
  recent_link("b.txt.LNK", docs("b.txt"), 10);
  recent_link("B again.lnk", docs("B.TXT"), 20);  // the same path in other letters: the newer wins
  recent_link("Folder.lnk", docs("Folder"), 5);
  recent_link("gone.lnk", docs("gone.txt"), 1);
  recent_link("share.lnk", "\\\\server\\share\\report.docx", 30);
  recent_link("c.txt.lnk", docs("c.txt"), 40);
  make_file(recent_folder() + "\\lnk", "not a shortcut");
  make_file(recent_folder() + "\\.lnk", "no name before the extension");
  // This link is written last and keeps its fresh time, so if subfolders were read, a.txt would
  // move up from the end of the list.
  make_link(recent_folder() + "\\Sub\\deep.lnk", {docs("a.txt"), "", "", ""});

  const std::vector<std::string> expected = {docs("b.txt"), "\\\\server\\share\\report.docx", docs("c.txt"),
                                             docs("a.txt")};
  EXPECT_EQ(listed_paths(), expected);
  // The limit counts answers, not shortcuts: the two newest shortcuts are dropped, and two items
  // still come back.
  EXPECT_EQ(listed_paths(2), std::vector<std::string>(expected.begin(), expected.begin() + 2));
  EXPECT_EQ(json_of(call("recent_files", {{"limit", 0}})), Json::array());
}

TEST_F(RecentFilesTest, AtMostSixtyShortcutsAreRead) {
  // The ages run from 0 to 60 seconds, so doc60 is the oldest and is the one left out. The limit
  // of 500 is far above 60, so the cut comes from the cap on shortcuts read. Share paths are not
  // probed, so no documents have to exist.
  for (int i = 0; i < 61; ++i)
    recent_link("doc" + std::to_string(i) + ".lnk", "\\\\server\\s\\doc" + std::to_string(i), i);
  const auto paths = listed_paths(500);
  ASSERT_EQ(paths.size(), 60u);
  EXPECT_EQ(paths.front(), "\\\\server\\s\\doc0");
  EXPECT_EQ(paths.back(), "\\\\server\\s\\doc59");
}

TEST_F(RecentFilesTest, AShortcutIsReadAgainOnlyWhenItsFileChanged) {
  const std::string link = recent_folder() + "\\doc.lnk";
  recent_link("doc.lnk", "\\\\server\\s\\first.txt", 100);
  EXPECT_EQ(listed_paths(), std::vector<std::string>{"\\\\server\\s\\first.txt"});
  // Rewritten with its old time: the cached target stands.
  const auto written = std::filesystem::last_write_time(platform::to_host_path(link));
  make_link(link, {"\\\\server\\s\\second.txt", "", "", ""});
  std::filesystem::last_write_time(platform::to_host_path(link), written);
  EXPECT_EQ(listed_paths(), std::vector<std::string>{"\\\\server\\s\\first.txt"});
  // Only the write time changes here, and that is enough for the new target to be read.
  set_age(link, 5);
  EXPECT_EQ(listed_paths(), std::vector<std::string>{"\\\\server\\s\\second.txt"});
}

TEST_F(RecentFilesTest, ArgumentsAndAMissingFolder) {
  // This test has put no shortcut in the Recent folder, and the answer is an empty array, not an
  // error.
  EXPECT_EQ(json_of(call("recent_files", {{"limit", 5}})), Json::array());
  for (const Json& args : {Json::object(), Json{{"limit", -1}}, Json{{"limit", 1.5}}, Json{{"limit", "3"}}})
    EXPECT_FALSE(test::error_of(call("recent_files", args)).empty()) << args.dump();
}

}  // namespace
}  // namespace velmoth
