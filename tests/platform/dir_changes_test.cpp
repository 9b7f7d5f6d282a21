// Folder change records as Windows writes them, from real changes of a host folder.
#include "platform/dir_changes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "media/downloads.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace platform;

// Makes real changes in a host folder and checks the change records that come back through an open
// folder handle. The fixture opens the handle before the test body touches the folder, so changes
// made ahead of the first read are still reported by it. The read() helper takes buffers from the
// handle and parses them into one list. Other tests use the handle directly for a cancelled read
// and a buffer that is too small, and the last one probes a held file.
class DirChangesTest : public test::StandinTest {
 protected:
  std::string host = machine.host("watched");
  DirHandle handle = 0;

  DirChangesTest() {
    std::filesystem::create_directories(host);
    std::filesystem::create_directories(machine.host("outside"));
    auto opened = open_folder_for_changes(to_windows_path(host));
    // A fatal gtest assertion cannot stand in a constructor, so a failed open is only recorded and
    // leaves handle at 0.
    EXPECT_TRUE(opened);
    if (opened) handle = *opened;
  }
  ~DirChangesTest() override { close_folder(handle); }

  // Every record of the changes made so far (several reads, until `want` records came).
  std::vector<ChangeRecord> read(std::size_t want, std::uint32_t filter = kFILE_NOTIFY_CHANGE_FILE_NAME) {
    std::vector<ChangeRecord> all;
    // Whole buffers are appended, so the list can end up longer than want. A failed read returns
    // what has come so far.
    while (all.size() < want) {
      auto bytes = read_directory_changes(handle, 65'536, false, filter);
      if (!bytes) break;
      for (auto& r : parse_change_records(*bytes)) all.push_back(r);
    }
    return all;
  }
};

TEST_F(DirChangesTest, RecordsForAddedRemovedRenamedAndMovedFiles) {
  std::ofstream(host + "/a.crdownload") << "x";
  std::filesystem::rename(host + "/a.crdownload", host + "/a.exe");
  // This write happens outside the watched folder and leaves no record; the move into the folder
  // then reads as an addition, and the move out of it as a removal.
  std::ofstream(machine.host("outside/in.txt")) << "x";
  std::filesystem::rename(machine.host("outside/in.txt"), host + "/in.txt");
  std::filesystem::rename(host + "/a.exe", machine.host("outside/a.exe"));
  std::filesystem::create_directories(host + "/folder");  // not a file name: left out
  std::ofstream(host + "/b.txt") << "x";
  std::filesystem::remove(host + "/b.txt");
  const std::vector<ChangeRecord> want = {
      {kFILE_ACTION_ADDED, "a.crdownload"},     {kFILE_ACTION_RENAMED_OLD_NAME, "a.crdownload"},
      {kFILE_ACTION_RENAMED_NEW_NAME, "a.exe"}, {kFILE_ACTION_ADDED, "in.txt"},
      {kFILE_ACTION_REMOVED, "a.exe"},          {kFILE_ACTION_ADDED, "b.txt"},
      {kFILE_ACTION_REMOVED, "b.txt"},
  };
  EXPECT_EQ(read(want.size()), want);
}

TEST_F(DirChangesTest, FolderNamesOnlyWhenAskedFor) {
  std::filesystem::create_directories(host + "/sub");
  std::ofstream(host + "/f") << "x";
  EXPECT_EQ(read(2, kFILE_NOTIFY_CHANGE_FILE_NAME | kFILE_NOTIFY_CHANGE_DIR_NAME),
            (std::vector<ChangeRecord>{{kFILE_ACTION_ADDED, "sub"}, {kFILE_ACTION_ADDED, "f"}}));
}

TEST_F(DirChangesTest, CancelEndsAWaitingReadAndAMissingFolderCannotBeOpened) {
  std::thread reader([&] {
    auto bytes = read_directory_changes(handle, 65'536, false, kFILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().code, kERROR_OPERATION_ABORTED);
  });
  cancel_folder_io(handle);
  reader.join();
  EXPECT_FALSE(open_folder_for_changes(to_windows_path(machine.host("nowhere"))));
}

TEST_F(DirChangesTest, RecordsThatDoNotFitAreLost) {
  for (int i = 0; i < 20; ++i) std::ofstream(host + "/file-with-a-long-name-" + std::to_string(i)) << "x";
  // A name like file-with-a-long-name-0 takes 46 bytes in UTF-16 beside a 12-byte header, so 64
  // bytes cannot hold twenty records. The read still succeeds, and its empty result is the sign of
  // lost changes.
  auto bytes = read_directory_changes(handle, 64, false, kFILE_NOTIFY_CHANGE_FILE_NAME);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->empty());
}

TEST_F(DirChangesTest, AnUnsharedOpenFailsWhileAnotherHolderHasTheFile) {
  const std::string path = to_windows_path(host + "/held.bin");
  {
    std::ofstream held(host + "/held.bin");
    held << "x" << std::flush;
    const auto probe = probe_open_unshared(path);
    ASSERT_FALSE(probe);
    EXPECT_EQ(probe.error().kind, FileErrorKind::SharingViolation);
  }
  // The stream closed at the end of the block, which lets the same probe succeed.
  EXPECT_TRUE(probe_open_unshared(path));
  EXPECT_EQ(probe_open_unshared(to_windows_path(host + "/none")).error().kind, FileErrorKind::NotFound);
}

}  // namespace
}  // namespace velmoth
