// What osd-before.txt reads as after a crash, and the fuzz seeds replayed.
#include "media/osd_record.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fuzz/osd_record_property.hpp"

namespace velmoth {
namespace {

// Checks that a record is read only when its first two words are whole decimal numbers within
// signed 64 bits, then replays stored seeds against the reader's properties. Any white space may
// separate the words and later words are ignored, but a text of 303 characters is refused although
// it starts with two good numbers.
TEST(OsdRecord, TheFirstTwoWordsMustBeNumbers) {
  const std::pair<std::string, std::optional<OsdRecord>> cases[] = {
      {"65572 2097288", OsdRecord{65572, 2097288}},
      {"\n 1\t-2 anything after", OsdRecord{1, -2}},
      {"65572", std::nullopt},
      {"", std::nullopt},
      {"1 2x", std::nullopt},
      {"0x10 2", std::nullopt},
      {"9223372036854775808 1", std::nullopt},  // past the 64-bit range
      {"1 2" + std::string(300, ' '), std::nullopt},
  };
  for (const auto& [text, record] : cases) EXPECT_EQ(parse_osd_record(text), record) << text;
  EXPECT_EQ(write_osd_record({-5, 7}), "-5 7");
}

TEST(OsdRecordFuzzSeeds, HoldTheReadersProperties) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VELMOTH_SOURCE_DIR) +
                                                               "/tests/fuzz/osd_record_seeds")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each seed is tried at every length from empty to complete, as a write cut short could leave
    // it.
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
      EXPECT_EQ(fuzz::osd_record_property_failure(std::string_view(text).substr(0, cut)), "") << entry.path();
    ++files;
  }
  // Without this count an empty seed folder would let the test pass having checked nothing.
  EXPECT_GE(files, 3);
}

}  // namespace
}  // namespace velmoth
