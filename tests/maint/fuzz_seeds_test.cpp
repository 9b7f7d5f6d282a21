// The committed fuzz seeds of the diagnostics, replayed through the fuzz targets' properties,
// whole and cut at every length.
#include <gtest/gtest.h>

#include <filesystem>

#include "../fuzz/release_check_property.hpp"
#include "../fuzz/report_mask_property.hpp"
#include "support/minisign_tool.hpp"

namespace velmoth {
namespace {

template <typename Property>
void replay(const char* folder, Property property) {
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VELMOTH_SOURCE_DIR) + folder)) {
    const std::string text = test::read_whole(entry.path().string());
    ++seeds;
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
      EXPECT_EQ(property(std::string_view(text).substr(0, cut)), "") << entry.path() << " cut at " << cut;
  }
  EXPECT_GT(seeds, 0);
}

TEST(FuzzSeeds, ReportMask) { replay("/tests/fuzz/report_mask_seeds", fuzz::report_mask_property_failure); }
TEST(FuzzSeeds, ReleaseCheck) {
  replay("/tests/fuzz/release_check_seeds", fuzz::release_check_property_failure);
}

TEST(FuzzSeeds, TheFuzzKeyIsTheDefaultKey) { EXPECT_EQ(fuzz::kFuzzPublicKey, test::minisign_public_key()); }

}  // namespace
}  // namespace velmoth
