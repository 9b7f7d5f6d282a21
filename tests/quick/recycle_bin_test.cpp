// The Recycle Bin tile's text from real files in the drives' bin folders: the summary and size
// words, the cached totals that only a changed bin folder refreshes, and emptying.
#include "quick/recycle_bin.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/paths.hpp"
#include "platform/standin/recycle_bin_control.hpp"
#include "quick_fixture.hpp"

namespace velmoth::test {
namespace {

namespace fs = std::filesystem;

class RecycleBinTest : public QuickTest {
 protected:
  void SetUp() override {
    QuickTest::SetUp();
    // The cached totals outlive a test, so without this a test could be answered with the totals
    // of the one before.
    reset_recycle_bin_cache();
  }
  void TearDown() override {
    // These switches are not part of the base fixture's resets, so they are turned off here even
    // if a test stopped halfway.
    platform::standin::fail_recycle_bin_query(false);
    platform::standin::fail_recycle_bin_empty(false);
    QuickTest::TearDown();
  }
  // An item of `bytes` (a sparse file) in the bin of drive `letter`.
  static void trash(char letter, const std::string& name, std::uintmax_t bytes) {
    const fs::path bin = platform::to_host_path(std::string(1, letter) + ":\\$Recycle.Bin");
    fs::create_directories(bin);
    { std::ofstream(bin / name).put('x'); }
    // The stream is closed at the end of its block, so its one byte is written before the size is
    // set. The file then reports the full size without that much data being written.
    fs::resize_file(bin / name, bytes);
  }
};

TEST_F(RecycleBinTest, SizesAreWrittenInPowersOfAThousandWithHalvesToEven) {
  // 1,500 is 1.5 KB and goes up to the even 2, while 2,500 is 2.5 KB and goes down to 2. The unit
  // is chosen before rounding, so 999,999 stays "1000 KB" and does not become 1 MB. From GB on
  // there is one decimal: 1.25 becomes 1.2.
  const std::pair<std::int64_t, const char*> cases[] = {{0, "0 B"},
                                                        {999, "999 B"},
                                                        {1'000, "1 KB"},
                                                        {1'500, "2 KB"},
                                                        {2'500, "2 KB"},
                                                        {999'999, "1000 KB"},
                                                        {1'499'999, "1 MB"},
                                                        {1'000'000'000, "1.0 GB"},
                                                        {1'250'000'000, "1.2 GB"},
                                                        {1'350'000'000, "1.4 GB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(byte_size_text(bytes), text) << bytes;
  // The count comes first and decides: with no items the text is "Empty" whatever the bytes say.
  EXPECT_EQ(recycle_bin_text({0, 4096}), "Empty");
  EXPECT_EQ(recycle_bin_text({1, 512}), "1 item, 512 B");
  EXPECT_EQ(recycle_bin_text({2, 1'499'999}), "2 items, 1 MB");
}

TEST_F(RecycleBinTest, TheTotalsAreAskedAgainOnlyWhenABinFolderChanged) {
  // The three sizes add up to exactly 1,000,000,000 over two drives, so the text is right only if
  // both bins are summed.
  trash('d', "$R1.txt", 600'000'000);
  trash('d', "$R2.iso", 399'999'000);
  trash('e', "$R3.png", 1'000);
  EXPECT_EQ(json_of(call("quick_bin")), "3 items, 1.0 GB");
  // Taken after the first reading, so the next one must leave the number as it is.
  const auto queries = platform::standin::recycle_bin_queries();
  EXPECT_EQ(json_of(call("quick_bin")), "3 items, 1.0 GB");
  EXPECT_EQ(platform::standin::recycle_bin_queries(), queries);
  // Ten more bytes do not change "1.0 GB"; the new item count and the one extra query show that
  // the totals were read again.
  trash('e', "$R4.png", 10);
  EXPECT_EQ(json_of(call("quick_bin")), "4 items, 1.0 GB");
  EXPECT_EQ(platform::standin::recycle_bin_queries(), queries + 1);
}

TEST_F(RecycleBinTest, EmptyingEmptiesEveryBinAndTheTextSaysEmpty) {
  trash('d', "$R1.txt", 100);
  trash('e', "$R2.txt", 100);
  EXPECT_EQ(json_of(call("quick_bin")), "2 items, 200 B");
  EXPECT_EQ(json_of(call("quick_bin_empty")), "Empty");
  // The bin folder itself must still exist, since is_empty fails on a missing path.
  EXPECT_TRUE(fs::is_empty(platform::to_host_path("D:\\$Recycle.Bin")));
  EXPECT_TRUE(fs::is_empty(platform::to_host_path("E:\\$Recycle.Bin")));
}

TEST_F(RecycleBinTest, NoBinFolderMeansEveryReadingAsksAndFailuresAnswerNull) {
  // Without a folder there is nothing whose change could be noticed, so nothing is served from the
  // cache and two readings cost two queries.
  const auto queries = platform::standin::recycle_bin_queries();
  EXPECT_EQ(json_of(call("quick_bin")), "Empty");
  EXPECT_EQ(json_of(call("quick_bin")), "Empty");
  EXPECT_EQ(platform::standin::recycle_bin_queries(), queries + 2);
  platform::standin::fail_recycle_bin_query(true);
  EXPECT_EQ(json_of(call("quick_bin")), nullptr);
  platform::standin::fail_recycle_bin_query(false);
  trash('d', "$R1.txt", 100);
  platform::standin::fail_recycle_bin_empty(true);
  EXPECT_EQ(json_of(call("quick_bin_empty")), nullptr);
  // The failed emptying answered null but removed nothing, and the next reading reports the item
  // that is still there.
  EXPECT_EQ(json_of(call("quick_bin")), "1 item, 100 B");
}

}  // namespace
}  // namespace velmoth::test
