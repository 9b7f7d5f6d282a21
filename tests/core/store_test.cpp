// The data folder choice and the JSON stores: damage recovery on read, the atomic save and its
// rollback, the time-stamped move aside.
#include "core/store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../support/hostile_files.hpp"
#include "../support/standin_fixture.hpp"
#include "core/data_folder.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/standin/files_control.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using velmoth::test::host_exists;
using velmoth::test::read_host;
using velmoth::test::write_host;

// No test writes a document with this key, so a load that returns it proves the fallback was taken
// and not a stored file.
const Json kDefault = Json{{"fresh", true}};
// Accepts only a JSON object and caps the text at 4096 bytes, so valid JSON such as [1,2] still
// counts as damaged.
const JsonCheck kObject = json_check(&Json::is_object, 4096);

// Tests plant and inspect files through host paths from machine.velmoth(), while the functions
// under test get the Windows-style path from data_file(). Both lead to the same file, and mixing
// them up would make the host checks look in the wrong place.
class StoreTest : public velmoth::test::StandinTest {
 protected:
  std::string file() const { return machine.velmoth("tasks.json"); }
  std::string log() const { return read_host(machine.velmoth("velmoth.log")); }
  Json load() const { return load_json("tasks.json", kObject, kDefault); }
};

struct LoadCase {
  const char* label;
  std::optional<std::string> bytes;  // nothing: no file
  Json expected;
  // A true value makes the loop read *bytes to compare the .bad copy, so such a row must also set
  // bytes.
  bool damaged;
};

TEST_F(StoreTest, LoadJsonReadsOrKeepsADamagedCopy) {
  const std::string bom = "\xEF\xBB\xBF";
  // The last row is a well-formed object of 5008 bytes (6 before the run of x, 5000 in it, 2
  // after), so the size bound is its only ground for refusal. The other damaged rows are far below
  // 4096 and fail for their content.
  const LoadCase cases[] = {
      {"missing", std::nullopt, kDefault, false},
      {"valid", R"({"a":1})", Json{{"a", 1}}, false},
      {"several byte-order marks, then valid", bom + bom + bom + R"({"a":2})", Json{{"a", 2}}, false},
      {"only byte-order marks", bom + bom, kDefault, true},
      {"empty", "", kDefault, true},
      {"not UTF-8", "{\"a\":\"\xFF\xFE\"}", kDefault, true},
      {"not JSON", "{\"a\":", kDefault, true},
      {"duplicate keys", R"({"a":1,"a":2})", kDefault, true},
      {"fails the store's test", "[1,2]", kDefault, true},
      {"past the store's size bound", R"({"a":")" + std::string(5000, 'x') + R"("})", kDefault, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the .bad copy and the log of the row before. Otherwise an undamaged row would find
    // them and fail, and a damaged row could pass on an old log line.
    std::filesystem::remove_all(machine.velmoth());
    if (c.bytes) write_host(file(), *c.bytes);
    int notices = 0;
    // The callback must run once for a damaged file and not at all for a missing or good one. A
    // missing file is a normal first start, not damage.
    EXPECT_EQ(load_json("tasks.json", kObject, kDefault, [&] { ++notices; }), c.expected);
    EXPECT_EQ(notices, c.damaged ? 1 : 0);
    if (c.damaged) {
      EXPECT_FALSE(host_exists(file()));
      EXPECT_EQ(read_host(file() + ".bad"), *c.bytes);  // never deleted, kept byte for byte
      EXPECT_THAT(log(), HasSubstr(" tasks.json: damaged or unreadable, copy kept as .bad, started fresh\n"));
    } else {
      EXPECT_FALSE(host_exists(file() + ".bad"));
      EXPECT_FALSE(host_exists(machine.velmoth("velmoth.log")));  // nothing logged
      if (c.bytes) {
        EXPECT_EQ(read_host(file()), *c.bytes);
      }
    }
    // The list holds files that could not be moved. Here the move to .bad worked, so even a
    // damaged row leaves it empty.
    EXPECT_TRUE(damaged_files().empty());
  }
}

TEST_F(StoreTest, LoadJsonDeletesTheTemporaryFileOfAnInterruptedSave) {
  write_host(file(), R"({"a":1})");
  // Cut off in mid-document, as a save that stopped while writing would leave it. The load must
  // take its value from tasks.json and drop this remnant.
  write_host(file() + ".tmp", R"({"a":)");
  EXPECT_EQ(load(), (Json{{"a", 1}}));
  EXPECT_FALSE(host_exists(file() + ".tmp"));
}

TEST_F(StoreTest, AFileHeldOpenBrieflyIsReadOnARetry) {
  write_host(file(), R"({"a":1})");
  // The hold ends by itself after 300 ms, so the load has to keep trying for longer than that.
  // Giving up early would return kDefault instead of the stored object.
  platform::standin::hold_open_without_sharing(data_file("tasks.json"), 300ms);
  EXPECT_EQ(load(), (Json{{"a", 1}}));
  EXPECT_FALSE(host_exists(file() + ".bad"));
  EXPECT_TRUE(damaged_files().empty());
}

TEST_F(StoreTest, AFileHeldOpenTooLongIsListedAndMovedByTheNextSave) {
  write_host(file(), R"({"old":1})");
  // Without a duration the hold lasts until remove_file_fault(hold), so it outlasts the retries of
  // both loads below.
  const auto hold = platform::standin::hold_open_without_sharing(data_file("tasks.json"));
  EXPECT_EQ(load(), kDefault);
  EXPECT_EQ(read_host(file()), R"({"old":1})");  // left in place
  EXPECT_THAT(damaged_files(), testing::ElementsAre(data_file("tasks.json")));
  EXPECT_THAT(log(),
              HasSubstr(" tasks.json: damaged or unreadable, left in place: the next save moves it to .bad "
                        "first, started fresh\n"));

  // A second damaged read does not list it twice.
  EXPECT_EQ(load(), kDefault);
  EXPECT_EQ(damaged_files().size(), 1u);

  // The hold has to go before the save, because the save first renames the old file to .bad and
  // that fails while the file is held.
  platform::standin::remove_file_fault(hold);
  ASSERT_TRUE(save_json(data_file("tasks.json"), R"({"new":1})"));
  // The old bytes end up in .bad and the new ones in tasks.json, and the successful save takes the
  // path off the list.
  EXPECT_EQ(read_host(file() + ".bad"), R"({"old":1})");
  EXPECT_EQ(read_host(file()), R"({"new":1})");
  EXPECT_TRUE(damaged_files().empty());
}

TEST_F(StoreTest, SaveWritesAtomicallyAndCreatesTheFolders) {
  const std::string path = data_file("sub\\deeper\\shot.png");
  // The length is given because the bytes include a NUL: built from the bare literal, the string
  // would stop after 4 of the 6 bytes. It also shows that save_json stores bytes as they are,
  // without requiring JSON.
  ASSERT_TRUE(save_json(path, std::string("\x89PNG\0\x01", 6)));
  EXPECT_EQ(read_host(machine.velmoth("sub/deeper/shot.png")), std::string("\x89PNG\0\x01", 6));
  // The first save had to create both folders; this one has to replace a file that already exists.
  ASSERT_TRUE(save_json(path, "second"));
  EXPECT_EQ(read_host(machine.velmoth("sub/deeper/shot.png")), "second");
  EXPECT_FALSE(host_exists(machine.velmoth("sub/deeper/shot.png.tmp")));
}

TEST_F(StoreTest, WhatIsNotARegularFileIsDamagedAtOnceAndKeptAside) {
  // A pipe is not waited on, the device and the large file are not read whole, and none is
  // retried as if another program held it: each is moved aside as it is.
  for (const auto& kind : test::kPlantedKinds) {
    SCOPED_TRACE(kind.name);
    std::filesystem::remove_all(machine.velmoth());
    test::plant(file(), kind.what);
    int notices = 0;
    EXPECT_EQ(load_json("tasks.json", kObject, kDefault, [&] { ++notices; }), kDefault);
    EXPECT_EQ(notices, 1);
    // symlink_status looks at the entry itself, so a link whose target is missing still counts as
    // present. A check that follows links would report it as gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file())));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file() + ".bad")));
    EXPECT_TRUE(damaged_files().empty());
    // Once the odd entry is moved aside, its name is free again for an ordinary save and load.
    ASSERT_TRUE(save_json(data_file("tasks.json"), R"({"new":1})"));
    EXPECT_EQ(load(), (Json{{"new", 1}}));
  }
}

TEST_F(StoreTest, ASaveNeverWritesThroughALink) {
  write_host(machine.host("outside/kept"), "theirs");
  // Creating a symlink does not create its parent folder, and the first link is planted before any
  // save could have made it.
  std::filesystem::create_directories(machine.velmoth());
  const struct {
    const char* label;
    std::string at;      // where the link is planted
    std::string target;  // what it leads to
  } cases[] = {
      {"at the temporary name", file() + ".tmp", machine.host("outside/kept")},
      {"dangling at the temporary name", file() + ".tmp", machine.host("outside/new")},
      {"at the file", file(), machine.host("outside/kept")},
      {"dangling at the file", file(), machine.host("outside/new")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Frees the name for the rows that plant their link at the file itself, since create_symlink
    // fails on an existing entry. The temporary name needs no such step: the row before has
    // checked that it is gone.
    std::filesystem::remove(file());
    std::filesystem::create_symlink(c.target, c.at);
    ASSERT_TRUE(save_json(data_file("tasks.json"), R"({"mine":1})"));
    EXPECT_FALSE(std::filesystem::is_symlink(file())) << "the link is replaced";
    EXPECT_EQ(read_host(file()), R"({"mine":1})");
    EXPECT_FALSE(host_exists(file() + ".tmp"));
    // Writing through the link would have changed this file, so its old content shows that the
    // save replaced the link and left the target alone.
    EXPECT_EQ(read_host(machine.host("outside/kept")), "theirs");
    EXPECT_FALSE(host_exists(machine.host("outside/new"))) << "a dangling link's target was made";
  }
}

// A file that load_json listed as damaged while it was held open, plus an older .bad copy.
class ListedDamagedTest : public StoreTest {
 protected:
  // The load must run while the file is held. Otherwise it would move the file to .bad at once,
  // replace the older copy there and leave the list empty, and the tests below would start from
  // the wrong state.
  void SetUp() override {
    write_host(file(), "{damaged");
    write_host(file() + ".bad", "older bad copy");
    hold_ = platform::standin::hold_open_without_sharing(data_file("tasks.json"));
    EXPECT_EQ(load(), kDefault);
    ASSERT_EQ(damaged_files().size(), 1u);
  }
  // Still active when a test body starts; a test that needs the file to be movable removes it
  // first.
  platform::standin::FaultId hold_ = 0;
};

// The hold from SetUp stays on, so moving the damaged file aside fails and the save stops there
// with that error. The path stays listed, which lets a later save try the move again.
TEST_F(ListedDamagedTest, SaveFailsWithoutWritingWhileTheDamagedFileCannotBeMoved) {
  auto saved = save_json(data_file("tasks.json"), R"({"new":1})");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, platform::FileErrorKind::SharingViolation);
  EXPECT_FALSE(host_exists(file() + ".tmp"));
  EXPECT_EQ(read_host(file()), "{damaged");
  EXPECT_EQ(read_host(file() + ".bad"), "older bad copy");
  EXPECT_EQ(damaged_files().size(), 1u);
}

TEST_F(ListedDamagedTest, AFailedFinalRenameBringsTheDamagedFileBack) {
  platform::standin::remove_file_fault(hold_);
  // The fault is tied to the target name and works once. The move to .bad has another target and
  // succeeds, the final rename onto tasks.json fails, and the rename that brings the damaged file
  // back goes through because the fault is spent.
  platform::standin::fail_next_rename_onto(data_file("tasks.json"));
  auto saved = save_json(data_file("tasks.json"), R"({"new":1})");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, platform::FileErrorKind::AccessDenied);
  EXPECT_FALSE(host_exists(file() + ".tmp"));
  EXPECT_EQ(read_host(file()), "{damaged");  // back in place, still listed
  // The older copy is gone: the move aside replaced it, and the rollback then took the damaged
  // file back out of .bad.
  EXPECT_FALSE(host_exists(file() + ".bad"));
  EXPECT_EQ(damaged_files().size(), 1u);

  ASSERT_TRUE(save_json(data_file("tasks.json"), R"({"new":2})"));  // the next save succeeds
  EXPECT_EQ(read_host(file() + ".bad"), "{damaged");
  EXPECT_EQ(read_host(file()), R"({"new":2})");
  EXPECT_TRUE(damaged_files().empty());
}

TEST_F(ListedDamagedTest, ADamagedFileThatWentAwayDoesNotStopTheSave) {
  platform::standin::remove_file_fault(hold_);
  // The path is still listed although the file is gone. The save must treat that as nothing to
  // move, leave the older .bad copy alone and clear the entry.
  std::filesystem::remove(file());
  ASSERT_TRUE(save_json(data_file("tasks.json"), R"({"new":1})"));
  EXPECT_EQ(read_host(file()), R"({"new":1})");
  EXPECT_EQ(read_host(file() + ".bad"), "older bad copy");
  EXPECT_TRUE(damaged_files().empty());
}

TEST_F(StoreTest, AFailedWriteLeavesTheFileAsItWasAndTheNextReadCleansUp) {
  write_host(file(), R"({"a":1})");
  // The fault hits the write to the temporary file, so the save fails before any rename and
  // tasks.json is not touched.
  platform::standin::inject_file_fault(
      {data_file("tasks.json.tmp"), platform::standin::kFileOpWrite, platform::FileErrorKind::Other, 1, {}});
  EXPECT_FALSE(save_json(data_file("tasks.json"), R"({"a":2})"));
  EXPECT_EQ(read_host(file()), R"({"a":1})");
  // A failed write leaves its temporary file for the next load to delete, whereas a failed final
  // rename removes it within the save.
  EXPECT_TRUE(host_exists(file() + ".tmp"));
  EXPECT_EQ(load(), (Json{{"a", 1}}));
  EXPECT_FALSE(host_exists(file() + ".tmp"));
}

TEST_F(StoreTest, AFailedRenameOfAnUnlistedFileKeepsThePreviousGoodFile) {
  write_host(file(), R"({"a":1})");
  platform::standin::fail_next_rename_onto(data_file("tasks.json"),
                                           platform::FileErrorKind::SharingViolation);
  auto saved = save_json(data_file("tasks.json"), R"({"a":2})");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, platform::FileErrorKind::SharingViolation);
  EXPECT_EQ(read_host(file()), R"({"a":1})");
  EXPECT_FALSE(host_exists(file() + ".tmp"));
  // The file was not listed as damaged, so the save had no reason to move it aside: there is no
  // rollback and no .bad copy.
  EXPECT_FALSE(host_exists(file() + ".bad"));
}

TEST_F(StoreTest, SaveFailsWhenItsFolderCannotBeMade) {
  // A regular file takes the folder's name, so the folder cannot be created and the save has to
  // report failure.
  write_host(machine.velmoth("blocker"), "a file where a folder should be");
  EXPECT_FALSE(save_json(data_file("blocker\\x.json"), "{}"));
}

// The .bad name carries no time stamp, so a store keeps only its latest damaged copy. Use
// move_aside where earlier copies must survive.
TEST_F(StoreTest, ASecondDamagedReadReplacesTheFirstBadCopy) {
  write_host(file(), "first damage");
  EXPECT_EQ(load(), kDefault);
  write_host(file(), "second damage");
  EXPECT_EQ(load(), kDefault);
  EXPECT_EQ(read_host(file() + ".bad"), "second damage");
}

// move_aside_at takes the time as an argument, so the test can force a clash: the second call with
// 1718000000000 finds the plain name taken and adds -1.
TEST_F(StoreTest, MoveAsideCountsUpWithinOneMillisecond) {
  const std::string path = data_file("config.json");
  write_host(machine.velmoth("config.json"), "one");
  EXPECT_EQ(move_aside_at(path, 1718000000000), data_file("config.json.1718000000000.bad"));
  write_host(machine.velmoth("config.json"), "two");
  EXPECT_EQ(move_aside_at(path, 1718000000000), data_file("config.json.1718000000000-1.bad"));
  EXPECT_EQ(read_host(machine.velmoth("config.json.1718000000000.bad")), "one");
  EXPECT_EQ(read_host(machine.velmoth("config.json.1718000000000-1.bad")), "two");
  EXPECT_FALSE(host_exists(machine.velmoth("config.json")));

  write_host(machine.velmoth("config.json"), "now");
  auto moved = move_aside(path);
  ASSERT_TRUE(moved);
  // MatchesRegex has to match the whole string, so exactly 13 digits and no -1 suffix are allowed;
  // the millisecond stamps used above have 13 digits too.
  EXPECT_THAT(*moved, testing::MatchesRegex(".*\\\\config\\.json\\.[0-9]{13}\\.bad"));
}

TEST_F(StoreTest, MoveAsideLeavesTheFileWhenEveryNameIsTaken) {
  write_host(machine.velmoth("top.json"), "{}");
  write_host(machine.velmoth("top.json.5.bad"), "taken");
  // Together with the plain name this takes 100 names, from 5.bad through 5-99.bad. After the last
  // one move_aside_at gives up with nullopt rather than replace a copy.
  for (int i = 1; i < 100; ++i)
    write_host(machine.velmoth("top.json.5-" + std::to_string(i) + ".bad"), "taken");
  EXPECT_EQ(move_aside_at(data_file("top.json"), 5), std::nullopt);
  EXPECT_EQ(read_host(machine.velmoth("top.json")), "{}");
  EXPECT_EQ(read_host(machine.velmoth("top.json.5-99.bad")), "taken");  // nothing replaced
  // A missing source gives the same nullopt, so the result alone does not tell the two cases
  // apart.
  EXPECT_EQ(move_aside_at(data_file("gone.json"), 5), std::nullopt);
}

TEST_F(StoreTest, RemoveDirTreeRemovesEverythingUnderTheFolder) {
  write_host(machine.velmoth("clip/a/b.bin"), "x");
  write_host(machine.velmoth("clip/c.bin"), "y");
  EXPECT_TRUE(remove_dir_tree(data_file("clip")));
  EXPECT_FALSE(host_exists(machine.velmoth("clip")));
  // The folder is already gone, and that is reported as false, not as success.
  EXPECT_FALSE(remove_dir_tree(data_file("clip")));
}

// ---- data folder ----

class DataFolderTest : public velmoth::test::StandinTest {
 protected:
  std::string roaming(const std::string& rel) const { return machine.host("AppData/Roaming/" + rel); }
};

// VelMoth wins once it holds config.json or .migrated as a regular file. Failing that, an existing
// Tovik folder is used, and without one the choice is VelMoth again. So two bare folders give
// Tovik, and a folder named config.json does not count as set up.
TEST_F(DataFolderTest, ChoosesTheNewFolderOnceItIsSetUp) {
  struct Case {
    const char* label;
    std::vector<std::string> files, folders;  // under APPDATA
    const char* chosen;
  };
  const Case cases[] = {
      {"nothing there", {}, {}, "VelMoth"},
      {"only the former folder", {}, {"Tovik"}, "Tovik"},
      {"new folder not set up yet", {}, {"VelMoth", "Tovik"}, "Tovik"},
      {"new folder has config.json", {"VelMoth/config.json"}, {"Tovik"}, "VelMoth"},
      {"new folder has .migrated", {"VelMoth/.migrated"}, {"Tovik"}, "VelMoth"},
      {"config.json is a folder", {}, {"VelMoth/config.json", "Tovik"}, "Tovik"},
      {".migrated is a folder", {}, {"VelMoth/.migrated", "Tovik"}, "Tovik"},
      {"former name is a file", {"Tovik"}, {}, "VelMoth"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Wipes the folders of the row before, which would otherwise take part in this choice.
    // choose_data_folder looks at the disk on each call, so one process can run all rows.
    std::filesystem::remove_all(roaming(""));
    std::filesystem::create_directories(roaming(""));
    for (const auto& f : c.files) write_host(roaming(f), "{}");
    for (const auto& d : c.folders) std::filesystem::create_directories(roaming(d));
    EXPECT_EQ(choose_data_folder(), platform::join_path(machine.win("AppData/Roaming"), c.chosen));
  }
}

TEST_F(DataFolderTest, IsChosenOnceAndDataFilesAreItsSiblings) {
  std::filesystem::create_directories(roaming("Tovik"));
  const std::string tovik = machine.win("AppData/Roaming/Tovik");
  // Sized before the threads start, so the references they capture stay valid and each thread
  // writes its own element.
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&s] { s = data_folder(); });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, tovik);

  // This marker would make a new choice pick VelMoth. data_folder() must keep its first answer, or
  // files of one run would be spread over two folders.
  write_host(roaming("VelMoth/.migrated"), "");  // a migration finishing later in the run
  EXPECT_EQ(data_folder(), tovik);
  EXPECT_EQ(config_path(), tovik + "\\config.json");
  EXPECT_EQ(data_file("notice.json"), tovik + "\\notice.json");
}

TEST_F(DataFolderTest, WithoutAppdataTheWorkingFolderStandsIn) {
  platform::unset_env("APPDATA");
  EXPECT_EQ(choose_data_folder(), ".\\VelMoth");
  // The fallback is a relative path, so it depends on the working folder; conversion to a host
  // path only turns the backslashes round.
  EXPECT_EQ(platform::to_host_path(data_file("tasks.json")), "./VelMoth/tasks.json");
}

TEST_F(DataFolderTest, HomeDirJoinsUserProfile) {
  platform::set_env("USERPROFILE", "C:\\Users\\me");
  EXPECT_EQ(home_dir(".codex\\auth.json"), "C:\\Users\\me\\.codex\\auth.json");
  platform::unset_env("USERPROFILE");
  // Without USERPROFILE the argument comes back unchanged, as a relative path with no leading
  // separator.
  EXPECT_EQ(home_dir(".claude"), ".claude");
}

}  // namespace
}  // namespace velmoth
