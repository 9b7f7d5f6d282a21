/*
 * Replays the stored fuzz seeds, whole and cut short, through the readers' property check.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fuzz/usage_readers_property.hpp"

namespace velmoth {
namespace {

TEST(UsageReadersFuzzSeeds, HoldTheReadersProperties) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VELMOTH_SOURCE_DIR) +
                                                               "/tests/fuzz/usage_readers_seeds")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The bound is inclusive: a seed of 3 bytes gives 4 inputs, from empty to whole.
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
      EXPECT_EQ(fuzz::usage_readers_property_failure(std::string_view(text).substr(0, cut)), "")
          << entry.path();
    ++files;
  }
  // An emptied seed folder would otherwise pass unchecked.
  EXPECT_GE(files, 5);
}

}  // namespace
}  // namespace velmoth
