// The shelf on disk: listing, the bytes held, item paths, creating items, and the sweep.
#include <filesystem>

#include "platform/standin/files_control.hpp"
#include "shelf/shelf_sweep.hpp"
#include "shelf_fixture.hpp"

namespace velmoth::test {
namespace {

// Works on the store's functions directly instead of through window commands. Tests lay out item
// folders with put_item, then rename, damage or link them on disk to get states the store would
// not produce itself, and check what the listing, path lookup, record writing, creation and sweep
// make of them. The current time is passed to the sweep as a number, so ends are tested to the
// millisecond without waiting.
class ShelfStoreTest : public ShelfTest {};

TEST_F(ShelfStoreTest, AListingHoldsOnlyFoldersWhoseRecordNamesThemNewestFirst) {
  // The sizes are powers of two, so the sum shows which items were counted: 1 + 2 + 4 + 8 = 15
  // leaves out abc (16) and 40-0 (32).
  put_item("10-0", 1, 16);
  put_item("20-1", 2, 32);
  put_item("20-2", 4, 32);
  put_item("30-0", 8, 48, false, 50);  // used: hidden, still counted
  put_item("abc", 16, 64);
  std::filesystem::rename(shelf_host("abc"), shelf_host("ABC"));  // its record says abc
  put_item("40-0", 32, 64);
  std::filesystem::rename(shelf_host("40-0"), shelf_host("40-0.part"));
  std::filesystem::create_directories(shelf_host("photos"));
  write_host(shelf_host("stray.txt"), "x");
  std::filesystem::create_directories(shelf_host("50-0"));
  write_host(shelf_host("50-0/.meta.json"), "not json");
  // Through the link the record can be read, but it names 10-0 and not 10-1, so the item is not
  // listed twice.
  std::filesystem::create_directory_symlink(shelf_host("10-0"), shelf_host("10-1"));
  // The entries were made and renamed directly on disk, so the index is loaded after them.
  shelf::shelf_index_load(shelf::shelf_dir());

  std::vector<std::string> ids;
  for (const auto& item : shelf::shelf_scan(shelf::shelf_dir())) ids.push_back(item.id);
  // 20-1 and 20-2 were added at the same time; the higher id comes first.
  EXPECT_EQ(ids, (std::vector<std::string>{"30-0", "20-2", "20-1", "10-0"}));
  EXPECT_EQ(shelf::shelf_bytes(shelf::shelf_dir()), 15u);
  EXPECT_TRUE(shelf::shelf_scan("C:\\no\\such\\shelf").empty());

  const auto state = shelf::shelf_list_state(shelf::shelf_dir());
  // The used item 30-0 drops out of the visible list, yet its 8 bytes stay in held until its
  // folder is deleted.
  ASSERT_EQ(state.items.size(), 3u);
  EXPECT_EQ(state.held, 15u);
  EXPECT_EQ(state.items[0].ends, 32 + 36'000'000);
  EXPECT_EQ(state.items[0].app, kNotepad);
}

TEST_F(ShelfStoreTest, AnItemPathNeverLeavesItsFolder) {
  put_item("1-0", 1, 1, false, std::nullopt, "x.txt");
  EXPECT_EQ(shelf::shelf_item_path(shelf::shelf_dir(), "1-0"), shelf::shelf_dir() + "\\1-0\\x.txt");
  // Refused for its characters, before any folder is looked up; 9-9 below is a valid id without a
  // folder.
  EXPECT_EQ(shelf::shelf_item_path(shelf::shelf_dir(), "..\\1-0"), std::nullopt);
  EXPECT_EQ(shelf::shelf_item_path(shelf::shelf_dir(), "9-9"), std::nullopt);
  // A record edited by hand to name something outside its folder gives no path.
  std::filesystem::create_directories(shelf_host("2-0"));
  for (const char* bad : {"..", ".", "..\\..\\secret.txt", "../secret.txt", ""}) {
    // Written straight to disk, because creating an item would turn these names into safe ones.
    write_host(shelf_host("2-0/.meta.json"),
               shelf::shelf_meta_text({"2-0", bad, 1, 1, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(shelf::shelf_item_path(shelf::shelf_dir(), "2-0"), std::nullopt) << bad;
  }
}

TEST_F(ShelfStoreTest, ARecordIsReplacedWholeOrNotAtAll) {
  const auto item = put_item("1-0", 1, 1);
  const std::string folder = shelf::item_folder(shelf::shelf_dir(), "1-0");
  auto pinned = item;
  pinned.pinned = true;
  // The new record reaches .meta.json by a rename, so a failure at that step must leave the old
  // record readable.
  const auto fault = platform::standin::fail_next_rename_onto(folder + "\\.meta.json");
  EXPECT_FALSE(shelf::shelf_write_meta(folder, pinned));
  platform::standin::remove_file_fault(fault);
  EXPECT_EQ(shelf::shelf_read_meta(folder), item);
  ASSERT_TRUE(shelf::shelf_write_meta(folder, pinned));
  EXPECT_EQ(shelf::shelf_read_meta(folder), pinned);
  EXPECT_EQ(read_host(shelf_host("1-0/.meta.json")), shelf::shelf_meta_text(pinned));
}

TEST_F(ShelfStoreTest, ACreationThatFailsLeavesNothing) {
  const std::string dir = shelf::shelf_dir();
  // The callback does the actual copying: it gets the target's Windows path and returns the bytes
  // written. The name is made safe first, so con.txt arrives as _con.txt.
  auto made = shelf::shelf_create_item(dir, "C:\\x\\con.txt", [](const std::string& target) {
    write_host(platform::to_host_path(target), "hello");
    return platform::FileResult<std::uint64_t>(5);
  });
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->item.name, "_con.txt");
  EXPECT_EQ(read_host(platform::to_host_path(made->file)), "hello");
  EXPECT_EQ(shelf::shelf_scan(dir), std::vector<shelf::Item>{made->item});

  // When the callback fails, the folder made for the item is removed again, so only the first
  // item's folder remains.
  auto failed = shelf::shelf_create_item(dir, "b.txt", [](const std::string&) {
    return platform::FileResult<std::uint64_t>(
        std::unexpected(platform::FileError{platform::FileErrorKind::SharingViolation, "in use"}));
  });
  EXPECT_FALSE(failed);
  EXPECT_EQ(item_folders(), std::vector<std::string>{made->item.id});
}

// The sweep over a shelf of every kind of entry.
TEST_F(ShelfStoreTest, TheSweepDeletesWhatEndedAndWhatIsBrokenAndNothingElse) {
  const std::int64_t now = 100'000'000;
  put_item("1-0", 1, now - 36'000'000);                  // ended now
  put_item("2-0", 1, now - 1000, false, now - 300'000);  // used five minutes ago
  put_item("3-0", 1, 0, true);                           // pinned, however old
  put_item("4-0", 1, now - 35'999'800);                  // ends 200 ms ahead
  put_item("abc", 1, 0);
  std::filesystem::rename(shelf_host("abc"), shelf_host("ABC"));  // ended, never listed
  put_item("5-0", 1, now);
  std::filesystem::rename(shelf_host("5-0"), shelf_host("5-0.part"));
  std::filesystem::create_directories(shelf_host("6-0"));  // a valid id without a record
  std::filesystem::create_directories(shelf_host("photos"));
  write_host(shelf_host("7-0"), "a stray file named like an item");

  // The result is the next end still to come: 4-0 ends at now - 35,999,800 + 36,000,000 = now +
  // 200. With false as the last argument the unfinished 5-0.part is left alone; the next call
  // passes true and removes it.
  EXPECT_EQ(shelf::shelf_sweep(shelf::shelf_dir(), now, false), now + 200);
  EXPECT_EQ(item_folders(), (std::vector<std::string>{"3-0", "4-0", "5-0.part", "7-0", "photos"}));
  // One millisecond before its end 4-0 is still kept; an end equal to now, as in the call after
  // this, counts as reached.
  EXPECT_EQ(shelf::shelf_sweep(shelf::shelf_dir(), now + 199, true), now + 200);
  EXPECT_EQ(item_folders(), (std::vector<std::string>{"3-0", "4-0", "7-0", "photos"}));
  // Only the pinned 3-0 is left as an item, and it has no end, so there is no next time to return.
  EXPECT_EQ(shelf::shelf_sweep(shelf::shelf_dir(), now + 200, false), std::nullopt);
  EXPECT_EQ(item_folders(), (std::vector<std::string>{"3-0", "7-0", "photos"}));

  // The loop's delays: an end 200 ms ahead waits the shortest second.
  EXPECT_EQ(shelf::sweep_delay_ms(now + 200, now), 1000);
  // The delay is held between one second and 30 minutes: an end already past gives 1000, an end a
  // day ahead gives 1,800,000, and so does having no end at all.
  EXPECT_EQ(shelf::sweep_delay_ms(now - 5, now), 1000);
  EXPECT_EQ(shelf::sweep_delay_ms(now + 5000, now), 5000);
  EXPECT_EQ(shelf::sweep_delay_ms(now + 86'400'000, now), 1'800'000);
  EXPECT_EQ(shelf::sweep_delay_ms(std::nullopt, now), 1'800'000);
}

}  // namespace
}  // namespace velmoth::test
